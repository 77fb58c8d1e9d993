#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scanner/registration.h"
#include "scanner/scan_engine.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

using scanner::Finding;
using scanner::ScanKind;

void ExpectSame(const Finding& a, const Finding& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.typeCode, b.typeCode);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.stem, b.stem);
    EXPECT_EQ(a.extension, b.extension);
    EXPECT_EQ(a.iconKey, b.iconKey);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.Name(), b.Name());
}

// The list keeps each set of texts once: findings whose texts differ in one
// view only, or are equal texts stored elsewhere, or empty, each come back
// as they were handed in, over several blocks and past 4 GiB.
TEST(FindingList, GivesBackEveryFindingAsHandedIn) {
    const std::string stemA = "Game_dat_";
    const std::string stemACopy = stemA;
    const std::string stemB = "Other_bin_";
    struct Texts {
        std::string_view stem, extension, iconKey, description;
    };
    const Texts texts[] = {
        {stemA, ".bmp", "bmp", "Image Bitmap (BMP)"},
        {stemA, ".bmp", "bmp", "Image Bitmap"},
        {stemACopy, ".bmp", "bmp", "Image Bitmap (BMP)"},
        {stemB, ".bmp", "bmp", "Image Bitmap (BMP)"},
        {stemA, ".fli", "anim", "Animation"},
        {stemA, ".flc", "anim", "Animation"},
        {stemA, ".flc", "snd", "Animation"},
        {"", "", "", ""},
    };
    std::mt19937_64 rng(85);
    std::vector<Finding> handed;
    scanner::FindingList list;
    EXPECT_TRUE(list.empty());
    for (int i = 0; i < 2600; ++i) {
        const Texts& t = texts[rng() % std::size(texts)];
        Finding f;
        f.kind = static_cast<ScanKind>(rng() % scanner::kKindCount);
        f.typeCode = static_cast<std::uint8_t>(rng());
        f.offset = static_cast<std::int64_t>(rng() >> 20);
        f.size = static_cast<std::int64_t>(rng() >> 24);
        f.number = i % 3 ? i : 10000 + i;
        f.stem = t.stem;
        f.extension = t.extension;
        f.iconKey = t.iconKey;
        f.description = t.description;
        handed.push_back(f);
        list.push_back(f);
    }
    ASSERT_EQ(list.size(), handed.size());
    EXPECT_FALSE(list.empty());
    for (std::size_t i = 0; i < handed.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(list[i], handed[i]);
    }
    std::size_t i = 0;
    for (const Finding& f : list) ExpectSame(f, handed[i++]);
    EXPECT_EQ(i, handed.size());
    // A scan's outcome is handed over by moving it.
    scanner::FindingList moved = std::move(list);
    EXPECT_EQ(moved.size(), handed.size());
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.begin() == list.end());
    ExpectSame(moved[handed.size() - 1], handed.back());
    list.push_back(handed[5]);
    ExpectSame(list[0], handed[5]);
}

// What the scan keeps is what it told the sink, finding by finding, with the
// texts of each kind and subtype (a FLIC's extension goes by its type).
TEST(FindingList, AScanKeepsWhatItToldTheSink) {
    testkit::TempFolder folder;
    std::mt19937_64 rng(86);
    std::string source = RandomBytes(rng, 300);
    for (int i = 0; i < 3; ++i)
        source += Bmp(300) + RandomBytes(rng, 200) + Flic(400, 0xAF11) + Bink(992, 'i') + Flic(500) +
                  RandomBytes(rng, 100);
    RecordingSink sink;
    const scanner::ScanOutcome outcome = ScanAllKinds(folder, source, sink);
    ASSERT_EQ(outcome.end, scanner::ScanEnd::Finished);
    ASSERT_EQ(outcome.findings.size(), 12u);
    ASSERT_EQ(sink.found.size(), outcome.findings.size());
    for (std::size_t i = 0; i < sink.found.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(outcome.findings[i], sink.found[i]);
    }
    EXPECT_EQ(outcome.findings[1].Name(), "Game_dat_0001.fli");
    EXPECT_EQ(outcome.findings[11].Name(), "Game_dat_0006.flc");
    EXPECT_EQ(outcome.findings[11].StemDigits(), "Game_dat_0006");
}

}  // namespace
}  // namespace cvc::scantest
