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
// Writes `value` at `out` with at least `width` digits (at most 24), zeros
// before: in decimal ("%0*lld") or in upper-case hexadecimal ("%0*llX").
// Returns the end. A scan that finds a file every few bytes registers
// hundreds of thousands: their lines are put together in a buffer, not a
// piece at a time.
template <unsigned kBase>
char* PutDigits(char* out, std::uint64_t value, int width) {
    char digits[24];
    char* const end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = "0123456789ABCDEF"[value % kBase];
        value /= kBase;
    } while (value != 0);
    while (end - p < width && p > digits) *--p = '0';
    while (p < end) *out++ = *p++;
    return out;
}

// The same for a signed decimal: 25 characters at most.
char* PutDecimal(char* out, std::int64_t value, int width = 0) {
    if (value >= 0) return PutDigits<10>(out, static_cast<std::uint64_t>(value), width);
    *out++ = '-';
    return PutDigits<10>(out, 0 - static_cast<std::uint64_t>(value), width - 1);
}

void AppendDecimal(std::string& out, std::int64_t value, int width) {
    char digits[25];
    out.append(digits, static_cast<std::size_t>(PutDecimal(digits, value, width) - digits));
}

char* Put(char* out, std::string_view text) {
    for (char ch : text) *out++ = ch;
    return out;
}

// Views of lasting texts are compared by where they lie first.
bool Same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.data() == b.data() || a == b);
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

std::uint32_t FindingList::TextsOf(const Finding& f) {
    const auto fits = [&](const Texts& t) {
        return Same(t.stem, f.stem) && Same(t.extension, f.extension) && Same(t.iconKey, f.iconKey) &&
               Same(t.description, f.description);
    };
    // A scan's findings share a few dozen sets of texts at most, mostly the last one's.
    if (lastTexts_ < texts_.size() && fits(texts_[lastTexts_])) return static_cast<std::uint32_t>(lastTexts_);
    std::size_t i = 0;
    while (i < texts_.size() && !fits(texts_[i])) ++i;
    if (i == texts_.size()) texts_.push_back({f.stem, f.extension, f.iconKey, f.description});
    lastTexts_ = i;
    return static_cast<std::uint32_t>(i);
}

void FindingList::push_back(const Finding& f) {
    const std::uint32_t texts = TextsOf(f);
    if ((size_ & (kBlockLength - 1)) == 0) blocks_.push_back(std::make_unique_for_overwrite<Kept[]>(kBlockLength));
    blocks_.back()[size_ & (kBlockLength - 1)] = Kept{f.offset, f.size, f.number, f.kind, f.typeCode, texts};
    ++size_;
}

Finding FindingList::operator[](std::size_t index) const {
    const Kept& k = blocks_[index >> kBlockShift][index & (kBlockLength - 1)];
    const Texts& t = texts_[k.texts];
    Finding f;
    f.kind = k.kind;
    f.typeCode = k.typeCode;
    f.offset = k.offset;
    f.size = k.size;
    f.number = k.number;
    f.stem = t.stem;
    f.extension = t.extension;
    f.iconKey = t.iconKey;
    f.description = t.description;
    return f;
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
    // Findings mostly come in runs of one kind.
    if (d.descriptionKey != lastKey_) {
        lastKey_ = d.descriptionKey;
        const auto text = descriptions_.find(d.descriptionKey);
        lastDescription_ = text != descriptions_.end() ? text->second : std::string_view();
    }
    f.description = lastDescription_;
    // "<prefix><number>) <offset>:<size> - <size> <bytes>", offset and size
    // in hexadecimal of 8 digits at least, as "%08llX" writes them.
    char numbers[4 * 25 + 8];
    char* p = PutDecimal(numbers, f.number);
    p = Put(p, ") ");
    p = PutDigits<16>(p, static_cast<std::uint64_t>(f.offset), 8);
    *p++ = ':';
    p = PutDigits<16>(p, static_cast<std::uint64_t>(f.size), 8);
    p = Put(p, " - ");
    p = PutDecimal(p, f.size);
    *p++ = ' ';
    line.assign(d.statusPrefix);
    line.append(numbers, static_cast<std::size_t>(p - numbers));
    line += bytesWord_;
    ++count_;
    totalBytes_ += d.size;
    return f;
}

}  // namespace cvc::scanner
