/*
 * Checks a format that stores offsets but no sizes, so the driver has to derive each size from the
 * next offset, or from the file length for the last entry. Awf() writes the directory and pads the
 * file to a chosen length, which makes that length part of the expected result. The first test
 * compares derived sizes and totals; the second feeds files whose count, records or offsets cannot
 * be right and expects ERR203 for each.
 */
#include <gtest/gtest.h>

#include "drivers/driver.h"
#include "expect_refusals.h"
#include "noise_bytes.h"
#include "open_fixture.h"
#include "testkit/byte_writer.h"

using namespace cvc::drivers;
using cvc::foundation::Icon;
using cvc::testkit::ByteWriter;
using cvc::testkit::TempFolder;

namespace {

// The directory, then filler up to `length` bytes.
ByteWriter Awf(const std::vector<std::pair<std::string, std::int32_t>>& items, std::size_t length) {
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(items.size()));
    // A record is 4 + 260 = 264 bytes, so three entries end at 4 + 792 = 796, below the first
    // offset of 1000 used in the test.
    for (const auto& [name, offset] : items) w.I32(offset).Fixed(name, 260);
    // The comparison guards the unsigned subtraction, which would wrap to a huge fill if the
    // directory were already longer than asked.
    if (w.Size() < length) w.Fill(length - w.Size(), 'q');
    return w;
}

OpenOutcome OpenBytes(const TempFolder& dir, const ByteWriter& w) { return OpenFixture("OpenAWF", dir, w, "q.awf"); }

}  // namespace

TEST(QvgdmAwf, SizesByDifference) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::int32_t>> items;
        std::size_t length;
        std::vector<std::int64_t> sizes;
    };
    // In the first case 1500 - 1000 = 500, 1800 - 1500 = 300, and the last entry takes 2000 - 1800
    // = 200. Equal offsets are allowed and give a size of 0. With no entries the file is just the
    // 4-byte count.
    const std::vector<Case> cases = {
        {"three entries", {{"q1.wav", 1000}, {"  q2.wav ", 1500}, {"q3.wav", 1800}}, 2000, {500, 300, 200}},
        {"one entry", {{"only", 300}}, 310, {10}},
        {"equal offsets", {{"a", 600}, {"b", 600}}, 700, {0, 100}},
        {"no entries", {}, 4, {}},
    };
    for (const auto& c : cases) {
        auto out = OpenBytes(dir, Awf(c.items, c.length));
        ASSERT_TRUE(out.ok()) << c.what;
        const auto& a = out.archive();
        std::vector<std::int64_t> sizes;
        std::int64_t total = 0;
        for (const auto& e : a.entries) {
            sizes.push_back(e.Size);
            total += e.Size;
        }
        EXPECT_EQ(sizes, c.sizes) << c.what;
        EXPECT_EQ(a.panelBytes, total) << c.what;
        EXPECT_EQ(a.FormatTag, "AWF");
        EXPECT_EQ(a.rootIconKey, "qvgdm");
    }
    // Uses the first case again, so that row must stay first. Its second name is stored with
    // blanks on both sides and comes back trimmed.
    auto three = OpenBytes(dir, Awf(cases[0].items, 2000));
    ASSERT_TRUE(three.ok());
    EXPECT_EQ(three.archive().entries[1].Name, "q2.wav");
    EXPECT_EQ(three.archive().entries[1].Offset, 1500);
    EXPECT_EQ(three.archive().panelBytes, 1000);
}

// Nothing marks the format: a file is taken only when it reads as one.
TEST(QvgdmAwf, RefusesWhatDoesNotFit) {
    // Three records need 796 bytes where the file has 604. Offsets falling from 700 to 600 would
    // give a size of -100, and 900 lies beyond a length of 800.
    std::vector<RefusalCase> cases = {
        {"three bytes", ByteWriter().U8(0).U8(0).U8(0).Bytes(), "ERR203", Icon::Warning, false},
        {"negative count", ByteWriter().I32(-1).Fill(600).Bytes(), "ERR203", Icon::Warning, false},
        {"records past the end", ByteWriter().I32(3).Fill(600).Bytes(), "ERR203", Icon::Warning, false},
        {"falling offsets", Awf({{"a", 700}, {"b", 600}}, 800).Bytes(), "ERR203", Icon::Warning, false},
        {"offset past the end", Awf({{"a", 900}}, 800).Bytes(), "ERR203", Icon::Warning, false},
        {"negative offset", Awf({{"a", -1}}, 800).Bytes(), "ERR203", Icon::Warning, false},
    };
    // In 1024 bytes at most three records fit, so a random count is nearly sure to be refused
    // before any offset is looked at.
    for (std::uint32_t seed = 1; seed <= 8; ++seed)
        cases.push_back({"noise", NoiseBytes(seed, 1024).Bytes(), "ERR203", Icon::Warning, false});
    ExpectRefusals("OpenAWF", "q.awf", cases);
}
