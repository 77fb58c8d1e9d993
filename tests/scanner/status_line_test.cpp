#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/texts.h"
#include "scanner/registration.h"

namespace cvc::scantest {
namespace {

using scanner::ScanKind;

std::string Printed(const char* format, auto... values) {
    char text[128];
    const int n = std::snprintf(text, sizeof text, format, values...);
    return std::string(text, static_cast<std::size_t>(n));
}

// The values where a digit is added or changes how it is written: the powers
// of 10 and 16 and their neighbours, the 32-bit edge, the ends of int64.
std::vector<std::int64_t> EdgeValues() {
    std::vector<std::int64_t> values = {0, 0xFFFFFFFF, 0x100000000, 0x123456789AB,
                                        std::numeric_limits<std::int64_t>::max()};
    for (std::uint64_t power = 1; power <= std::numeric_limits<std::uint64_t>::max() / 10; power *= 10)
        for (std::uint64_t v : {power - 1, power, power + 1}) values.push_back(static_cast<std::int64_t>(v));
    for (int shift = 0; shift < 63; shift += 4) {
        const std::int64_t power = std::int64_t{1} << shift;
        for (std::int64_t v : {power - 1, power, power + 1}) values.push_back(v);
    }
    for (std::int64_t v : {std::int64_t{0x0A}, std::int64_t{0xAF}, std::int64_t{0x9FA0B1C2}, std::int64_t{0xFEDCBA98}})
        values.push_back(v);
    return values;
}

// Decimal with and without zeros before it, and hexadecimal of 8 digits at
// least, against what printf writes, negatives too.
TEST(StatusLine, NumbersAreWrittenAsPrintfWritesThem) {
    std::vector<std::int64_t> values = EdgeValues();
    for (std::int64_t v : EdgeValues()) values.push_back(-v);
    values.push_back(std::numeric_limits<std::int64_t>::min());
    for (std::int64_t v : values) {
        SCOPED_TRACE(v);
        const std::string decimal = Printed("%" PRId64, v);
        ASSERT_EQ(scanner::digits::DecimalLength(v), static_cast<int>(decimal.size()));
        std::string written(decimal.size(), '?');
        scanner::digits::PutDecimal(written.data(), v, static_cast<int>(written.size()));
        EXPECT_EQ(written, decimal);
        EXPECT_EQ(scanner::FindingDigits(v), Printed("%04" PRId64, v));

        const auto u = static_cast<std::uint64_t>(v);
        const std::string hex = Printed("%08" PRIX64, u);
        ASSERT_EQ(scanner::digits::HexLength(u), static_cast<int>(hex.size()));
        written.assign(hex.size(), '?');
        scanner::digits::PutHex(written.data(), u, static_cast<int>(written.size()));
        EXPECT_EQ(written, hex);
    }
}

// The line keeps its prefix and words from one finding to the next and
// writes only the numbers when their lengths stay: every line must still be
// the one printf puts together, whether the prefix stays, changes to another
// of the same length, or comes as an equal text stored elsewhere, and
// whether the numbers grow or shrink.
TEST(StatusLine, EveryLineIsWholeWhateverTheLastOneWas) {
    const std::string mp3Copy = "MP3 (";
    const std::string keyCopy = "FILMP3";
    // Two kinds, two counters, one prefix.
    const std::string_view shared = "RIFF (";
    struct Shape {
        ScanKind kind;
        std::string_view prefix, key;
    };
    const Shape shapes[] = {
        {ScanKind::Mpeg, "MP3 (", "FILMP3"},  {ScanKind::Mpeg, mp3Copy, keyCopy}, {ScanKind::Mpeg, "MP2 (", "FILMP2"},
        {ScanKind::Mpeg, "MP1 (", "FILMP1"},  {ScanKind::Bik, "BIK (", "FILBIK"}, {ScanKind::Bmp, "BMP (", "FILBMP"},
        {ScanKind::Bmp, "A much longer one: (", "FILBMP"}, {ScanKind::Gif, "", "FILGIF"},
        {ScanKind::Avi, shared, "FILAVI"}, {ScanKind::Wave, shared, "FILWAV"},
    };
    const std::vector<std::int64_t> values = EdgeValues();
    // Sizes that add up within the registry's total.
    std::vector<std::int64_t> sizes;
    for (std::int64_t v : values)
        if (v < std::int64_t{1} << 48) sizes.push_back(v);
    const std::string bytes = foundation::GetLanguageText("STAT20");
    scanner::Registry registry("x_");
    std::array<std::int64_t, scanner::kKindCount> counters{};
    std::mt19937_64 rng(20);
    for (int i = 0; i < 4000; ++i) {
        // Runs of one shape and of like numbers, as a scan registers them,
        // now and then one of another shape, and AVI and WAVE in turn.
        std::size_t shape = static_cast<std::size_t>(i / 7) % std::size(shapes);
        if (i % 53 == 0) shape = (shape + 3) % std::size(shapes);
        if (shapes[shape].kind == ScanKind::Avi && i % 2) ++shape;
        const Shape& s = shapes[shape];
        const std::int64_t offset = i % 5 ? 0x1000 + i * 37 : values[rng() % values.size()];
        // Files cut to one length come in long runs: sizes that stay, then change.
        const std::int64_t size = i >= 2000 && i < 2600 ? (i % 5 == 0 ? 1001 : 1000)
                                  : i % 3               ? 29 + i % 50
                                                        : sizes[rng() % sizes.size()];
        scanner::Detection d = scanner::Found(s.kind, offset, size);
        d.statusPrefix = s.prefix;
        d.descriptionKey = s.key;
        const scanner::Finding f = registry.Register(d);
        const std::int64_t number = ++counters[scanner::KindIndex(s.kind)];
        SCOPED_TRACE(testing::Message() << i << ": " << offset << " " << size);
        EXPECT_EQ(f.number, number);
        EXPECT_EQ(f.description, foundation::GetLanguageText(std::string(s.key)));
        const std::string expected = std::string(s.prefix) +
                                     Printed("%" PRId64 ") %08" PRIX64 ":%08" PRIX64 " - %" PRId64 " ", number,
                                             static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(size),
                                             size) +
                                     bytes;
        ASSERT_EQ(registry.StatusLine(), expected);
    }
    EXPECT_EQ(registry.Count(), 4000);
}

}  // namespace
}  // namespace cvc::scantest
