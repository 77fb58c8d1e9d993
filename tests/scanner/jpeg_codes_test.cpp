// The check of a scan's first codes, read by whole codes, against the same
// check reading them a bit at a time.
#include <gtest/gtest.h>

#include <random>

#include "scanner/detectors/jpeg_codes.h"
#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

// A table of codes mostly longer than 8 bits, with a value for each count;
// its values in another order for each `order`.
JpegHuffman LongCodes(std::uint8_t classAndId, int order = 0) {
    JpegHuffman t{classAndId, {0, 1, 0, 0, 0, 0, 0, 1, 2, 4, 8, 8, 16, 16, 32, 64}, {}};
    for (int i = 0; i < 152; ++i) t.values.push_back(static_cast<std::uint8_t>(i % 2 ? i : (i & 0xF0) | (i % 11)));
    std::rotate(t.values.begin(), t.values.begin() + 3 * order, t.values.end());
    return t;
}

// Tables, then stretches of data of every kind the check meets: a coder's
// blocks (sparse and dense, stuffed FF bytes, a restart marker, cut
// anywhere by a marker), random bytes, filler, and FF bytes at every place.
struct CodesSource {
    std::string bytes;
    std::int64_t dataStart = 0;
    scanner::JpegHuffmanSlots standard{};
    scanner::JpegHuffmanSlots longCodes{};
    scanner::JpegHuffmanSlots mixedCodes{};
};

CodesSource MakeSource() {
    CodesSource s;
    ByteWriter w;
    const auto tables = [&](const std::vector<JpegHuffman>& set, scanner::JpegHuffmanSlots& slots) {
        slots.fill(-1);
        for (const JpegHuffman& t : set) {
            slots[static_cast<std::size_t>(4 * (t.classAndId >> 4) + (t.classAndId & 15))] = static_cast<std::int64_t>(w.Size());
            w.U8(t.classAndId);
            for (std::uint8_t c : t.counts) w.U8(c);
            for (std::uint8_t v : t.values) w.U8(v);
        }
    };
    tables(JpegStandardHuffman(), s.standard);
    tables({LongCodes(0x00), LongCodes(0x10), LongCodes(0x01), LongCodes(0x11)}, s.longCodes);
    // The first table a check loads is built where the last one of the check
    // before was: one of few short codes where one of many was.
    std::vector<JpegHuffman> mixed = {LongCodes(0x00, 1), LongCodes(0x10, 2)};
    for (const JpegHuffman& t : JpegStandardHuffman())
        if ((t.classAndId & 15) == 1) mixed.push_back(t);
    tables(mixed, s.mixedCodes);
    s.dataStart = static_cast<std::int64_t>(w.Size());
    std::mt19937 rng(5);
    std::string data = JpegBaselineCodes(6, 4, false, 3) + JpegBaselineCodes(3, 4, false, 4, 0, true) +
                       JpegBaselineCodes(8, 4, false, 6, 2);
    for (int i = 0; i < 300; ++i) data += static_cast<char>(rng());
    data += std::string(300, '\0') + std::string("\xFF\x00\xFF\x00\xFF\xD9", 6) + std::string(70, '\x55');
    for (int i = 0; i < 200; ++i) data += static_cast<char>(rng() % 3 == 0 ? 0xFF : rng() % 4 == 0 ? 0x00 : rng());
    return s.bytes = w.Bytes() + data + "\xFF", s;
}

TEST(JpegCodes, ReadByWholeCodesAsBitByBitAtEveryStart) {
    const CodesSource s = MakeSource();
    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "source.bin", s.bytes);
    auto file = foundation::BinaryFile::Open(folder / "source.bin", foundation::BinaryFile::Mode::Read);
    scanner::SourceReader reader(*file);

    scanner::JpegFrame colour;
    colour.components.set(1).set(2).set(3);
    colour.sampling[1] = 0x22;
    colour.sampling[2] = colour.sampling[3] = 0x11;
    scanner::JpegFrame progressive = colour;
    progressive.process = scanner::JpegProcess::Progressive;
    scanner::JpegFrame deep = colour;
    deep.precision = 12;
    const std::uint8_t three[] = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    const std::uint8_t luma[] = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
    const std::uint8_t dcFirst[] = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 0, 0x01};
    // One AC table after two DC tables: its blocks start one way for one of them only.
    const std::uint8_t sharedAc[] = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x10, 3, 0x11, 0, 63, 0};
    struct Case {
        const char* name;
        const scanner::JpegFrame& frame;
        const std::uint8_t* header;
        const scanner::JpegHuffmanSlots& slots;
    };
    const Case cases[] = {
        {"three components", colour, three, s.standard},  {"one component", colour, luma, s.standard},
        {"progressive DC", progressive, dcFirst, s.standard}, {"12 bits", deep, three, s.standard},
        {"long codes", colour, three, s.longCodes},       {"long codes, one component", colour, luma, s.longCodes},
        {"an AC table shared", colour, sharedAc, s.standard}, {"long codes for one component", colour, three, s.mixedCodes},
    };
    // Tables met once (at the smallest caches each check builds its tables
    // again, unless they are one table), and met often.
    for (const bool once : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(once ? "tables met once" : "tables met often");
            const WalkCaches caches(once);
            std::int64_t broken = 0, whole = 0, filler = 0;
            for (std::int64_t at = s.dataStart; at <= static_cast<std::int64_t>(s.bytes.size()); ++at) {
                const scanner::JpegCodesCheck fast = scanner::CheckJpegCodes(reader, at, c.frame, c.header, c.slots);
                const scanner::JpegCodesCheck slow = scanner::CheckJpegCodesBitByBit(reader, at, c.frame, c.header, c.slots);
                ASSERT_EQ(fast.brokenAt, slow.brokenAt) << "data at " << at;
                ASSERT_EQ(fast.filler, slow.filler) << "data at " << at;
                (slow.brokenAt >= 0 ? broken : whole) += 1;
                filler += slow.filler ? 1 : 0;
            }
            // The starts cover codes that break and codes that hold.
            EXPECT_GT(broken, 0);
            EXPECT_GT(whole, 0);
            if (c.header != dcFirst && &c.slots == &s.standard) {
                EXPECT_GT(filler, 0);
            }
        }
    }
}

}  // namespace
}  // namespace cvc::scantest
