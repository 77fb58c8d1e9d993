// A bitmap header's fields that only their upper bytes tell apart from
// valid ones: each field is read whole, not just its lower half.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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
        {"height negative, run-length coded",
         {.bfSize = 102, .width = 4, .height = static_cast<std::int32_t>(0xFFFF0004u), .bits = 8, .compression = 1}},
        {"coding 65,536", {.bfSize = 102, .width = 4, .height = 4, .compression = 0x10000}},
        {"pixels past bfSize", {.bfSize = 102, .pixelsAt = 0x10000 | 54, .width = 4, .height = 4}},
    };
    for (const auto& c : rejected) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(DetectHeader(c.header, 200).has_value());
    }
    EXPECT_TRUE(DetectHeader({.bfSize = 102, .width = 4, .height = 4}, 200).has_value());
}

// A whole bitmap of 6 x 5 pixels whose information header is of `biSize`
// bytes (OS/2's 16-bit fields for 12), its palette (3-byte entries for 12)
// and its pixels, bfSize their sum with `after` after them.
struct Version {
    std::int32_t biSize;
    std::uint16_t bits = 24;
    std::int32_t height = 5;
    std::uint32_t compression = 0;
    std::uint16_t reserved = 0;
    std::uint32_t colourSpace = 0x73524742;  // "BGRs"
    std::int64_t profileAt = 0;              // from the information header; 0: after the pixels
    std::int64_t profileSize = 0;
    std::string after{};
};

std::string VersionBytes(const Version& v) {
    constexpr std::int32_t kWidth = 6;
    const std::size_t entry = v.biSize == 12 ? 3 : 4;
    const std::size_t palette = v.bits <= 8 ? entry << v.bits : 0;
    const std::size_t pixelsAt = 14 + static_cast<std::size_t>(v.biSize) + palette;
    const std::size_t pixels = (kWidth * v.bits + 31) / 32 * 4 * static_cast<std::size_t>(std::abs(v.height));
    const std::size_t bfSize = pixelsAt + pixels + v.after.size();
    ByteWriter w;
    w.Text("BM").U32(static_cast<std::uint32_t>(bfSize)).U16(v.reserved).U16(0).U32(static_cast<std::uint32_t>(pixelsAt));
    w.I32(v.biSize);
    if (v.biSize == 12) {
        w.U16(kWidth).U16(static_cast<std::uint16_t>(v.height)).U16(1).U16(v.bits);
    } else {
        w.I32(kWidth).I32(v.height).U16(1).U16(v.bits).U32(v.compression).U32(static_cast<std::uint32_t>(pixels));
        w.U32(2835).U32(2835).U32(0).U32(0);
        if (v.biSize >= 52 && v.biSize != 64) w.U32(0xFF0000).U32(0xFF00).U32(0xFF);
        if (v.biSize >= 56 && v.biSize != 64) w.U32(0xFF000000);
        if (v.biSize == 64) w.Fill(24);
        if (v.biSize >= 108) w.U32(v.colourSpace).Fill(36 + 12);
        if (v.biSize == 124) {
            const std::int64_t at = v.profileAt ? v.profileAt : static_cast<std::int64_t>(pixelsAt + pixels - 14);
            w.U32(4).U32(static_cast<std::uint32_t>(at)).U32(static_cast<std::uint32_t>(v.profileSize)).U32(0);
        }
    }
    w.Fill(palette, 0x40).Fill(pixels, 0x80);
    return w.Bytes() + v.after;
}

// The start of a colour profile of `size` bytes: its size, "acsp" at 36.
std::string Profile(std::uint32_t size, const char* signature = "acsp") {
    ByteWriter w;
    w.U32BE(size).Text("none").Fill(28).Text(signature);
    return w.Bytes() + std::string(size - 40, '\0');
}

// Every version's header, on both sides of what it allows: each accepted
// as a whole file, and the nearest header that no writer makes refused
// ("BM" is common in programs).
TEST(BitmapHeaderFields, EachVersionsHeaderHoldsWhatItsWritersWrite) {
    constexpr std::uint32_t kEmbedded = 0x4D424544;
    const struct {
        const char* what;
        Version version;
        bool accepted;
    } cases[] = {
        {"OS/2 1.x, 24 bits", {.biSize = 12}, true},
        {"OS/2 1.x, 8 bits", {.biSize = 12, .bits = 8}, true},
        {"OS/2 1.x, 1 bit", {.biSize = 12, .bits = 1}, true},
        {"OS/2 1.x, 16 bits", {.biSize = 12, .bits = 16}, false},
        {"OS/2 1.x, 32 bits", {.biSize = 12, .bits = 32}, false},
        {"OS/2 1.x, no rows", {.biSize = 12, .height = 0}, false},
        {"Windows, reserved words not zero", {.biSize = 40, .reserved = 1}, true},
        {"Windows, top-down", {.biSize = 40, .height = -5}, true},
        {"Windows, top-down, reserved words not zero", {.biSize = 40, .height = -5, .reserved = 1}, false},
        {"Windows, top-down, run-length coded", {.biSize = 40, .bits = 8, .height = -5, .compression = 1}, false},
        {"masks, bit fields", {.biSize = 52, .bits = 16, .compression = 3}, true},
        {"masks and alpha, bit fields", {.biSize = 56, .bits = 32, .compression = 3}, true},
        {"OS/2 2.x, 8 bits", {.biSize = 64, .bits = 8}, true},
        {"OS/2 2.x, run-length coded", {.biSize = 64, .bits = 8, .compression = 1, .after = std::string(40, '\0')}, true},
        {"OS/2 2.x, Huffman coded", {.biSize = 64, .bits = 1, .compression = 3}, false},
        {"OS/2 2.x, 24-bit run-length coded", {.biSize = 64, .bits = 24, .compression = 4}, false},
        {"OS/2 2.x, top-down", {.biSize = 64, .height = -5}, false},
        {"colour space", {.biSize = 108}, true},
        {"colour space, alpha in bit fields, top-down", {.biSize = 108, .bits = 32, .height = -5, .compression = 3}, true},
        {"colour space, reserved words not zero", {.biSize = 108, .reserved = 0x4D42}, false},
        {"profile header, sRGB", {.biSize = 124}, true},
        {"profile header of 16 colours", {.biSize = 124, .bits = 4}, true},
        {"profile header, top-down", {.biSize = 124, .height = -5}, true},
        {"profile after the pixels", {.biSize = 124, .colourSpace = kEmbedded, .profileSize = 132, .after = Profile(132)}, true},
        {"profile named after the pixels", {.biSize = 124, .colourSpace = 0x4C494E4B, .profileSize = 12, .after = std::string("/p/sRGB.icc\0", 12)}, true},
        {"profile past bfSize", {.biSize = 124, .colourSpace = kEmbedded, .profileSize = 133, .after = Profile(132)}, false},
        {"profile in the header", {.biSize = 124, .colourSpace = kEmbedded, .profileAt = 100, .profileSize = 32, .after = Profile(132)}, false},
        {"no profile, 132 bytes after the pixels", {.biSize = 124, .after = Profile(132)}, false},
        {"Windows, a profile after the pixels", {.biSize = 40, .after = Profile(132)}, true},
        {"Windows, 132 bytes after the pixels", {.biSize = 40, .after = Profile(132, "xxxx")}, false},
        {"Windows, a profile longer than the bytes after the pixels", {.biSize = 40, .after = Profile(132).substr(0, 131)}, false},
        {"header of 16 bytes", {.biSize = 16}, false},
        {"header of 100 bytes", {.biSize = 100}, false},
        {"header of 128 bytes", {.biSize = 128}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bmp = VersionBytes(c.version);
        const auto d = DetectAt(bmp + std::string(64, '\x11'), scanner::DetectorId::Bmp, 0);
        ASSERT_EQ(d.has_value(), c.accepted);
        if (d) {
            EXPECT_EQ(d->size, static_cast<std::int64_t>(bmp.size()));
        }
    }
    // A height of -2^31 has no rows' count.
    std::string most = VersionBytes({.biSize = 40, .height = -5});
    most.replace(22, 4, std::string("\0\0\0\x80", 4));
    EXPECT_FALSE(DetectAt(most, scanner::DetectorId::Bmp, 0).has_value());
}

}  // namespace
}  // namespace cvc::scantest
