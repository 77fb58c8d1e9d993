#include "scanner/registration.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "foundation/code_page.h"
#include "foundation/texts.h"

namespace cvc::scanner {

std::string NameStem(const std::filesystem::path& source) {
    // Findings are written as files and named in lines: a letter the code
    // page lacks is spelt, never a '?' that a shell takes for a wildcard.
    std::string stem = foundation::ReadableCp1252Name(source.filename().string());
    for (char& ch : stem)
        if (ch == '.') ch = '_';
    if (stem.empty() || stem.back() != '_') stem += '_';
    return stem;
}

namespace digits {
namespace {
// "00" to "99".
constexpr std::array<char, 200> kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// 0, then 10 to the 1st to 19th: the least value of each length past one digit.
constexpr std::array<std::uint64_t, 20> kLeast = [] {
    std::array<std::uint64_t, 20> least{};
    std::uint64_t power = 1;
    for (std::size_t i = 1; i < least.size(); ++i) least[i] = power *= 10;
    return least;
}();

// Inlined where a status line is written; the functions of the header call them too.
#define CVC_INLINE [[gnu::always_inline]] inline

CVC_INLINE int UnsignedLength(std::uint64_t value) {
    // 1233 / 4096 is just above log10(2): `guess` is the length of the least
    // value with as many bits, or one less.
    const int bits = 64 - std::countl_zero(value | 1);
    const int guess = (bits * 1233) >> 12;
    return guess + (value >= kLeast[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The digits of `value` end at `end`; returns where they start.
CVC_INLINE char* PutUnsigned(char* end, std::uint64_t value) {
    char* p = end;
    while (value >= 100) {
        const std::uint64_t pair = value % 100;
        value /= 100;
        p -= 2;
        std::memcpy(p, &kPairs[2 * pair], 2);
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, &kPairs[2 * value], 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return p;
}

// "00" to "FF".
constexpr std::array<char, 512> kHexPairs = [] {
    std::array<char, 512> pairs{};
    for (int i = 0; i < 256; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = "0123456789ABCDEF"[i >> 4];
        pairs[static_cast<std::size_t>(2 * i + 1)] = "0123456789ABCDEF"[i & 15];
    }
    return pairs;
}();

// The 8 upper-case hexadecimal digits of `value`.
CVC_INLINE void PutEightHex(char* out, std::uint32_t value) {
    std::memcpy(out, &kHexPairs[2 * (value >> 24)], 2);
    std::memcpy(out + 2, &kHexPairs[2 * (value >> 16 & 0xFF)], 2);
    std::memcpy(out + 4, &kHexPairs[2 * (value >> 8 & 0xFF)], 2);
    std::memcpy(out + 6, &kHexPairs[2 * (value & 0xFF)], 2);
}

// The same for two numbers at once: `value`'s at `out`, `next`'s at `nextOut`.
CVC_INLINE void PutEightHexTwice(char* out, std::uint32_t value, char* nextOut, std::uint32_t next) {
#if defined(__SSE2__) && defined(__x86_64__)
    // Each byte's two nibbles are set apart and made characters sixteen at a time.
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(
        std::uint64_t{__builtin_bswap32(next)} << 32 | __builtin_bswap32(value)));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
    const __m128i low = _mm_and_si128(bytes, nibble);
    const __m128i digits = _mm_unpacklo_epi8(high, low);
    // Letters lie 7 past '9' + 1.
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(digits, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    const __m128i text = _mm_add_epi8(_mm_add_epi8(digits, _mm_set1_epi8('0')), letters);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), text);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(nextOut), _mm_unpackhi_epi64(text, text));
#else
    PutEightHex(out, value);
    PutEightHex(nextOut, next);
#endif
}

CVC_INLINE int SignedLength(std::int64_t value) {
    if (value >= 0) return UnsignedLength(static_cast<std::uint64_t>(value));
    return 1 + UnsignedLength(0 - static_cast<std::uint64_t>(value));
}

CVC_INLINE int HexDigits(std::uint64_t value) {
    const std::uint64_t high = value >> 32;
    return high == 0 ? 8 : 8 + (64 - std::countl_zero(high) + 3) / 4;
}

CVC_INLINE void PutSigned(char* out, std::int64_t value, int length) {
    const bool negative = value < 0;
    if (negative) *out = '-';
    const auto magnitude = static_cast<std::uint64_t>(value);
    char* first = PutUnsigned(out + length, negative ? 0 - magnitude : magnitude);
    while (first > out + (negative ? 1 : 0)) *--first = '0';
}

CVC_INLINE void PutHexDigits(char* out, std::uint64_t value, int length) {
    if (length > 8) [[unlikely]] {
        char high[8];
        PutEightHex(high, static_cast<std::uint32_t>(value >> 32));
        const auto first = static_cast<std::size_t>(length - 8);
        std::memcpy(out, high + 8 - first, first);
        out += first;
    }
    PutEightHex(out, static_cast<std::uint32_t>(value));
}
}  // namespace

int DecimalLength(std::int64_t value) { return SignedLength(value); }
int HexLength(std::uint64_t value) { return HexDigits(value); }
void PutDecimal(char* out, std::int64_t value, int length) { PutSigned(out, value, length); }
void PutHex(char* out, std::uint64_t value, int length) { PutHexDigits(out, value, length); }
}  // namespace digits

namespace {
void AppendDecimal(std::string& out, std::int64_t value, int width) {
    const int length = std::max(width, digits::SignedLength(value));
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length));
    digits::PutSigned(out.data() + at, value, length);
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

bool FindingList::SameTexts(const Texts& t, const Finding& f) {
    return Same(t.stem, f.stem) && Same(t.extension, f.extension) && Same(t.iconKey, f.iconKey) &&
           Same(t.description, f.description);
}

std::uint32_t FindingList::FindTexts(const Finding& f) {
    std::size_t i = 0;
    while (i < texts_.size() && !SameTexts(texts_[i], f)) ++i;
    if (i == texts_.size()) texts_.push_back({f.stem, f.extension, f.iconKey, f.description});
    lastTexts_ = i;
    last_ = &texts_[i];
    return static_cast<std::uint32_t>(i);
}

// The very views kept, not only equal texts: mostly what a scan's findings
// share with the last one's.
bool FindingList::SameViews(const Texts& t, const Finding& f) {
    static_assert(sizeof(Texts) == 4 * sizeof(std::string_view));
    static_assert(offsetof(Finding, description) == offsetof(Finding, stem) + 3 * sizeof(std::string_view));
    return std::memcmp(&t, &f.stem, sizeof(Texts)) == 0;
}

[[gnu::noinline]] void FindingList::PushAnew(const Finding& f) {
    const std::uint32_t texts = last_ && SameViews(*last_, f) ? static_cast<std::uint32_t>(lastTexts_) : FindTexts(f);
    const std::size_t at = size_ & (kBlockLength - 1);
    if (at == 0) {
        blocks_.push_back(std::make_unique_for_overwrite<Kept[]>(kBlockLength));
        block_ = blocks_.back().get();
    }
    block_[at] = Kept{f.offset, f.size, f.number, f.kind, f.typeCode, texts};
    ++size_;
}

void FindingList::push_back(const Finding& f) {
    // A scan's findings share a few dozen sets of texts at most, mostly the last one's.
    const std::size_t at = size_ & (kBlockLength - 1);
    if (at == 0 || !last_ || !SameViews(*last_, f)) [[unlikely]]
        return PushAnew(f);
    block_[at] = Kept{f.offset, f.size, f.number, f.kind, f.typeCode, static_cast<std::uint32_t>(lastTexts_)};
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
    found_.stem = lastingStem_;
    for (std::size_t k = 0; k < kKindCount; ++k) {
        const std::string key(InfoOf(static_cast<ScanKind>(k)).descriptionKey);
        descriptions_[key] = Lasting(foundation::GetLanguageText(key));
    }
    for (const char* key : {"FILMP1", "FILMP2"}) descriptions_[key] = Lasting(foundation::GetLanguageText(key));
    for (std::size_t k = 0; k < kKindCount; ++k) {
        const KindInfo& info = InfoOf(static_cast<ScanKind>(k));
        kindTexts_[k] = {info.descriptionKey, descriptions_.find(info.descriptionKey)->second, info.iconKey};
    }
}

void Registry::LookUp(KindTexts& texts, std::string_view key) {
    texts.key = key;
    const auto text = descriptions_.find(key);
    texts.description = text != descriptions_.end() ? text->second : std::string_view();
}

// Most findings follow one of their kind: the line keeps its prefix and its
// words, the counter goes up by one in place, and the other numbers are
// written where the last ones were when they are as long.
CVC_INLINE bool Registry::WriteNumbers(std::string_view prefix, std::int64_t number, std::int64_t offset,
                                       std::int64_t size) {
    if (prefix.data() != linePrefix_.data() || prefix.size() != prefixLength_ || number - 1 != lineNumber_ ||
        ((static_cast<std::uint64_t>(offset) | static_cast<std::uint64_t>(size)) >> 32) != 0 ||
        size < sizeFrom_ || size >= sizeTo_)
        return false;
    char* const line = line_.data();
    char* digit = line + numberEnd_ - 1;
    while (*digit == '9') {
        // All nines: one digit more, which moves what follows.
        if (digit == line + prefixLength_) return false;
        *digit-- = '0';
    }
    ++*digit;
    lineNumber_ = number;
    char* p = line + numberEnd_ + 2;
    digits::PutEightHexTwice(p, static_cast<std::uint32_t>(offset), p + 9, static_cast<std::uint32_t>(size));
    // Files cut to one length, or records of one size, come in long runs.
    if (size != lineSize_) {
        digits::PutUnsigned(p + 20 + sizeLength_, static_cast<std::uint64_t>(size));
        lineSize_ = size;
    }
    return true;
}

CVC_INLINE const Finding& Registry::Found(const Detection& d, std::int64_t number, const KindTexts& texts) {
    found_.kind = d.kind;
    found_.typeCode = d.typeCode;
    found_.offset = d.start;
    found_.size = d.size;
    found_.number = number;
    found_.extension = d.extension;
    found_.iconKey = texts.iconKey;
    found_.description = texts.description;
    ++count_;
    totalBytes_ += d.size;
    return found_;
}

// What most findings take: no call, no text looked up.
const Finding& Registry::Register(const Detection& d) {
    const std::size_t kind = KindIndex(d.kind);
    const KindTexts& texts = kindTexts_[kind];
    const std::int64_t number = counters_[kind] + 1;
    if (d.descriptionKey.data() != texts.key.data() || d.descriptionKey.size() != texts.key.size() ||
        !WriteNumbers(d.statusPrefix, number, d.start, d.size)) [[unlikely]]
        return RegisterAnew(d);
    counters_[kind] = number;
    return Found(d, number, texts);
}

[[gnu::noinline]] const Finding& Registry::RegisterAnew(const Detection& d) {
    const std::size_t kind = KindIndex(d.kind);
    KindTexts& texts = kindTexts_[kind];
    if (!Same(d.descriptionKey, texts.key)) LookUp(texts, d.descriptionKey);
    // Equal texts may lie elsewhere: the next finding that brings this very
    // view is told apart by where it lies, without a look at its characters.
    texts.key = d.descriptionKey;
    const std::int64_t number = ++counters_[kind];
    WriteStatusLine(d.statusPrefix, number, d.start, d.size);
    return Found(d, number, texts);
}

// "<prefix><number>) <offset>:<size> - <size> <bytes>", offset and size in
// hexadecimal of 8 digits at least, as "%lld) %08llX:%08llX - %lld " writes them.
void Registry::WriteStatusLine(std::string_view prefix, std::int64_t number, std::int64_t offset,
                               std::int64_t size) {
    if (prefix.size() != prefixLength_ ||
        (prefixLength_ != 0 && std::memcmp(prefix.data(), line_.data(), prefixLength_) != 0)) {
        line_.assign(prefix);
        prefixLength_ = prefix.size();
    }
    linePrefix_ = prefix;
    const int numberLength = digits::SignedLength(number);
    const int offsetLength = digits::HexDigits(static_cast<std::uint64_t>(offset));
    const int sizeLength = digits::HexDigits(static_cast<std::uint64_t>(size));
    const int bytesLength = digits::SignedLength(size);
    line_.resize(prefixLength_ + static_cast<std::size_t>(numberLength + offsetLength + sizeLength + bytesLength) + 7 +
                 bytesWord_.size());
    char* p = line_.data() + prefixLength_;
    digits::PutSigned(p, number, numberLength);
    p += numberLength;
    std::memcpy(p, ") ", 2);
    p += 2;
    digits::PutHexDigits(p, static_cast<std::uint64_t>(offset), offsetLength);
    p += offsetLength;
    *p++ = ':';
    digits::PutHexDigits(p, static_cast<std::uint64_t>(size), sizeLength);
    p += sizeLength;
    std::memcpy(p, " - ", 3);
    p += 3;
    digits::PutSigned(p, size, bytesLength);
    p += bytesLength;
    *p++ = ' ';
    std::memcpy(p, bytesWord_.data(), bytesWord_.size());

    // What WriteNumbers needs to write the next one in place. It takes
    // numbers of 8 hexadecimal digits and sizes of as many decimal ones only.
    lineNumber_ = number > 0 ? number : INT64_MAX;
    numberEnd_ = prefixLength_ + static_cast<std::size_t>(numberLength);
    sizeLength_ = bytesLength;
    lineSize_ = size;
    const bool eight = offsetLength == 8 && sizeLength == 8 && size >= 0;
    sizeFrom_ = eight ? static_cast<std::int64_t>(digits::kLeast[static_cast<std::size_t>(bytesLength - 1)]) : 0;
    sizeTo_ = eight ? static_cast<std::int64_t>(digits::kLeast[static_cast<std::size_t>(bytesLength)]) : 0;
}

}  // namespace cvc::scanner
