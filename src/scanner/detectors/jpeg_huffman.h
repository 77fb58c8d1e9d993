#pragma once
// The Huffman tables a JPEG walk decodes a scan's first codes with, built as
// decoders build them, with the lookups that take a code, a code and its
// value, or a run of whole codes at once.
#include <array>
#include <cstdint>
#include <memory>

#include "scanner/scan_source.h"

namespace cvc::scanner {

// The bits looked at once for a run of whole AC codes with their values.
constexpr int kGroupBits = 12;
// The bits looked at once for one whole code with its value bits.
constexpr int kStepBits = 11;
// A step's fields: the bits the code and its value take in the low 6 bits
// (the top one clear, so that a shift by the whole field shifts by them),
// the coefficients it steps over in the next 5 and kStepEnds for an
// end-of-block code; 0 for a code longer than kStepBits or not in the
// table, or whose value needs a closer look.
constexpr int kStepAdvanceShift = 6;
constexpr std::uint16_t kStepEnds = 1 << 11;
// A group's fields (see HuffmanTable::groups).
constexpr int kGroupAdvanceShift = 6;
constexpr std::uint16_t kGroupEnds = 1 << 12;
// A group for bits that hold no whole code: it steps over 63 coefficients,
// more than any block has left after its DC one, so that the check of the
// block's coefficients turns it down too.
constexpr std::uint16_t kNoGroup = 63 << kGroupAdvanceShift;

// The fields of an entry of HuffmanTable::fast, past its AC step.
constexpr int kFastDcShift = 12;
constexpr int kFastLengthShift = 17;
constexpr int kFastValueShift = 24;
static_assert(kStepEnds < 1 << kFastDcShift && 8 + 11 < 32, "the steps fit their fields");
inline int FastDcStep(std::uint32_t e) { return static_cast<int>(e >> kFastDcShift & 31); }
inline int FastLength(std::uint32_t e) { return static_cast<int>(e >> kFastLengthShift & 15); }
inline int FastValue(std::uint32_t e) { return static_cast<int>(e >> kFastValueShift); }

// A Huffman table as decoders hold it: for each code length, the range of
// its codes and where their values start.
struct HuffmanTable {
    std::array<int, 17> minCode{};
    std::array<int, 17> maxCode{};
    std::array<int, 17> firstValue{};
    std::array<std::uint8_t, 256> values{};
    // By the next 8 bits, the code they start with (see FastLength): its
    // length and value, and the step it makes read as an AC code, in the
    // low bits as acSteps below hold it, or as a DC code (FastDcStep). 0
    // for a longer code. Filled at once, for every table: most codes of a
    // table met once are stepped over so. The 8 entries past the 256 are
    // room for the build, which writes entries 8 at a time; no lookup
    // reaches them.
    static constexpr std::size_t kFastRoom = 8;
    std::array<std::uint32_t, 256 + kFastRoom> fast{};
    // By the next kStepBits bits: the step that the code they start with
    // makes, read as a DC code (its value a category of at most 11 bits) or
    // as an AC code (a value of at most 10 bits).
    std::array<std::uint16_t, 1 << kStepBits> dcSteps{};
    std::array<std::uint16_t, 1 << kStepBits> acSteps{};
    // By the next kGroupBits bits: the whole AC codes and values they hold,
    // read in turn up to an end-of-block code, a value past 10 bits or 62
    // coefficients; or, where the first code's value does not fit, that
    // code and its value alone. The bits they take in the low 6 bits (as a
    // step's), the coefficients they step over in the next 6, and
    // kGroupEnds when an end-of-block code ends them; kNoGroup when not even
    // the first code fits or its value is past 10 bits.
    std::array<std::uint16_t, 1 << kGroupBits> groups{};
    // Whether the steps and the groups are built: only for a table met
    // often (see LoadTable).
    bool grouped = false;
    // Which table this is among those built, from 1.
    std::uint64_t serial = 0;
    // For an AC table, by the next kGroupBits bits at the start of a block
    // whose DC table is the one numbered `startsFor` (0 for none): its DC
    // code and value, then the AC codes as its groups take them, in the
    // groups' fields (the DC coefficient counted in their advance); 0 where
    // the DC code is not whole in the bits, or its category is past 11
    // bits. Built for the first DC table the AC table is met with, once
    // both are grouped.
    std::array<std::uint16_t, 1 << kGroupBits> starts{};
    std::uint64_t startsFor = 0;
};

// The code of table `t` that the 16 bits `ahead` start with: its length in
// `l`, its value, or -1 for none.
inline int CodeAhead(const HuffmanTable& t, int ahead, int& l) {
    if (const std::uint32_t e = t.fast[static_cast<std::size_t>(ahead >> 8)]) {
        l = FastLength(e);
        return FastValue(e);
    }
    for (l = 9; l <= 16; ++l) {
        const int code = ahead >> (16 - l);
        if (code <= t.maxCode[l]) return t.values[static_cast<std::size_t>(t.firstValue[l] + code - t.minCode[l])];
    }
    return -1;
}

// The table whose class and identifier byte lies at `at`, as the walk
// checked it: 16 counts of at most 256 codes in all, then their values.
// Null when the source cuts it. The caller's until it lets it go: the
// thread's tables built lately keep it for later walks, and give it up
// without taking it back.
std::shared_ptr<HuffmanTable> LoadTable(SourceReader& src, std::int64_t at);

// Fills the starts of AC table `ac` for the blocks whose DC table is `dc`.
void BuildStarts(HuffmanTable& ac, const HuffmanTable& dc);

}  // namespace cvc::scanner
