#include "scanner/registration.h"

#include <cstdio>

#include "foundation/code_page.h"
#include "foundation/texts.h"

namespace cvc::scanner {

std::string NameStem(const std::filesystem::path& source) {
    std::string stem = foundation::Utf8ToCp1252(source.filename().string());
    for (char& ch : stem)
        if (ch == '.') ch = '_';
    if (stem.empty() || stem.back() != '_') stem += '_';
    return stem;
}

std::string FindingDigits(std::int64_t counter) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(counter));
    return buffer;
}

foundation::ArchiveEntry EntryOf(const Finding& finding) {
    foundation::ArchiveEntry e;
    e.Name = finding.name;
    e.Offset = finding.offset;
    e.Size = finding.size;
    return e;
}

Registry::Registry(std::string stem) : stem_(std::move(stem)), bytesWord_(foundation::GetLanguageText("STAT20")) {
    for (std::size_t k = 0; k < kKindCount; ++k) {
        const std::string key(InfoOf(static_cast<ScanKind>(k)).descriptionKey);
        descriptions_[key] = foundation::GetLanguageText(key);
    }
    for (const char* key : {"FILMP1", "FILMP2"}) descriptions_[key] = foundation::GetLanguageText(key);
}

Finding Registry::Register(const Detection& d) {
    Finding f;
    f.kind = d.kind;
    f.typeCode = d.typeCode;
    f.offset = d.start;
    f.size = d.size;
    f.number = ++counters_[KindIndex(d.kind)];
    f.stemDigits = stem_ + FindingDigits(f.number);
    f.name = f.stemDigits + std::string(d.extension);
    f.iconKey = std::string(InfoOf(d.kind).iconKey);
    auto text = descriptions_.find(d.descriptionKey);
    if (text != descriptions_.end()) f.description = text->second;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%lld) %08llX:%08llX - %lld ", static_cast<long long>(f.number),
                  static_cast<unsigned long long>(f.offset), static_cast<unsigned long long>(f.size),
                  static_cast<long long>(f.size));
    f.statusLine = std::string(d.statusPrefix) + numbers + bytesWord_;
    ++count_;
    totalBytes_ += d.size;
    return f;
}

}  // namespace cvc::scanner
