// A bitmap header's fields that only their upper bytes tell apart from
// valid ones: each field is read whole, not just its lower half.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "scanner/scan_fixtures.h"
#include "scanner/scan_test_util.h"

namespace cvc::scantest {
namespace {

struct Header {
    std::int32_t bfSize;
    std::uint32_t pixelsAt = 54;
    std::int32_t biSize = 40;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
};

std::string Bytes(const Header& h) {
    ByteWriter w;
    w.Text("BM").I32(h.bfSize).U16(0).U16(0).U32(h.pixelsAt).I32(h.biSize).I32(h.width).I32(h.height).U16(1);
    w.U16(h.bits).U32(h.compression).U32(0).Fill(16);
    return w.Bytes();
}

// The detector on the header at the start of a source of `length` bytes,
// the rest a hole in the file, so that large bitmaps stay small to write.
std::optional<scanner::Detection> DetectHeader(const Header& h, std::int64_t length) {
    testkit::TempFolder folder;
    const auto path = folder / "source.bin";
    testkit::WriteFileBytes(path, Bytes(h));
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(length));
    auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    scanner::SourceReader reader(*file);
    const scanner::MpegOptions mpeg;
    scanner::DetectContext context{reader, mpeg, nullptr};
    return scanner::Detect(scanner::DetectorId::Bmp, context, 0);
}

TEST(BitmapHeaderFields, UpperBytesOfEachFieldCount) {
    // Accepted only when the upper half of the width, height or pixel
    // offset is read; their lower halves give too few pixels for bfSize.
    const struct {
        const char* what;
        Header header;
    } accepted[] = {
        {"70,000 pixels wide", {.bfSize = 54 + 3 * 210000, .width = 70000, .height = 3}},
        {"65,537 rows", {.bfSize = 54 + 65537 * 4, .width = 1, .height = 65537}},
        {"pixels 65,590 bytes in", {.bfSize = 65590 + 48, .pixelsAt = 65590, .width = 4, .height = 4}},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.what);
        const auto d = DetectHeader(c.header, c.header.bfSize);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->start, 0);
        EXPECT_EQ(d->size, c.header.bfSize);
    }
    // Rejected only by the upper half: the lower one holds a valid value.
    const struct {
        const char* what;
        Header header;
    } rejected[] = {
        {"bfSize negative", {.bfSize = static_cast<std::int32_t>(0x80000000u | 102), .width = 4, .height = 4}},
        {"information header 65,576 bytes", {.bfSize = 102, .biSize = 0x10000 | 40, .width = 4, .height = 4}},
        {"width negative", {.bfSize = 102, .width = static_cast<std::int32_t>(0xFFFF0004u), .height = 4}},
        {"height negative", {.bfSize = 102, .width = 4, .height = static_cast<std::int32_t>(0xFFFF0004u)}},
        {"coding 65,536", {.bfSize = 102, .width = 4, .height = 4, .compression = 0x10000}},
        {"pixels past bfSize", {.bfSize = 102, .pixelsAt = 0x10000 | 54, .width = 4, .height = 4}},
    };
    for (const auto& c : rejected) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(DetectHeader(c.header, 200).has_value());
    }
    EXPECT_TRUE(DetectHeader({.bfSize = 102, .width = 4, .height = 4}, 200).has_value());
}

}  // namespace
}  // namespace cvc::scantest
