#include "scanner/registration.h"

#include <cstdio>
#include <mutex>
#include <set>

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

namespace {
// Appends `value` with at least `width` digits, zeros before: in decimal
// ("%0*lld") or in upper-case hexadecimal ("%0*llX"). A scan that finds a
// file every few bytes registers hundreds of thousands.
void AppendNumber(std::string& out, std::uint64_t value, int width, bool hex) {
    char digits[24];
    int n = 0;
    const unsigned base = hex ? 16 : 10;
    do {
        digits[n++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0);
    for (; n < width; --width) out += '0';
    while (n > 0) out += digits[--n];
}

void AppendDecimal(std::string& out, std::int64_t value, int width = 0) {
    if (value < 0) {
        out += '-';
        AppendNumber(out, 0 - static_cast<std::uint64_t>(value), width - 1, false);
        return;
    }
    AppendNumber(out, static_cast<std::uint64_t>(value), width, false);
}

// The one lasting copy of a text: findings keep views of what was the text
// of their kind when they were found, also after the language changes, and
// of their scan's stem. A few dozen texts per language, one stem per name of
// a scanned file.
std::string_view Lasting(std::string text) {
    static std::mutex guard;
    static std::set<std::string, std::less<>> texts;
    const std::lock_guard lock(guard);
    return *texts.insert(std::move(text)).first;
}
}  // namespace

std::string FindingDigits(std::int64_t counter) {
    std::string digits;
    AppendDecimal(digits, counter, 4);
    return digits;
}

void Finding::AppendStemDigits(std::string& out) const {
    out += stem;
    AppendDecimal(out, number, 4);
}

std::string Finding::StemDigits() const {
    std::string digits;
    digits.reserve(stem.size() + 8);
    AppendStemDigits(digits);
    return digits;
}

std::string Finding::Name() const {
    std::string name;
    name.reserve(stem.size() + 8 + extension.size());
    AppendStemDigits(name);
    name += extension;
    return name;
}

foundation::ArchiveEntry EntryOf(const Finding& finding) {
    foundation::ArchiveEntry e;
    e.Name = finding.Name();
    e.Offset = finding.offset;
    e.Size = finding.size;
    return e;
}

Registry::Registry(std::string stem)
    : stem_(std::move(stem)), lastingStem_(Lasting(stem_)), bytesWord_(foundation::GetLanguageText("STAT20")) {
    for (std::size_t k = 0; k < kKindCount; ++k) {
        const std::string key(InfoOf(static_cast<ScanKind>(k)).descriptionKey);
        descriptions_[key] = Lasting(foundation::GetLanguageText(key));
    }
    for (const char* key : {"FILMP1", "FILMP2"}) descriptions_[key] = Lasting(foundation::GetLanguageText(key));
}

Finding Registry::Register(const Detection& d, std::string& line) {
    Finding f;
    f.kind = d.kind;
    f.typeCode = d.typeCode;
    f.offset = d.start;
    f.size = d.size;
    f.number = ++counters_[KindIndex(d.kind)];
    f.stem = lastingStem_;
    f.extension = d.extension;
    f.iconKey = InfoOf(d.kind).iconKey;
    auto text = descriptions_.find(d.descriptionKey);
    if (text != descriptions_.end()) f.description = text->second;
    // "<prefix><number>) <offset>:<size> - <size> <bytes>", offset and size
    // in hexadecimal of 8 digits at least, as "%08llX" writes them.
    line.clear();
    line += d.statusPrefix;
    AppendDecimal(line, f.number);
    line += ") ";
    AppendNumber(line, static_cast<std::uint64_t>(f.offset), 8, true);
    line += ':';
    AppendNumber(line, static_cast<std::uint64_t>(f.size), 8, true);
    line += " - ";
    AppendDecimal(line, f.size);
    line += ' ';
    line += bytesWord_;
    ++count_;
    totalBytes_ += d.size;
    return f;
}

}  // namespace cvc::scanner
