// Windows bitmaps: "BM", bfSize, the 40-byte information header, the
// palette and the pixels.
#include <cstdint>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kBmpHeader = 54;
constexpr std::int64_t kBmpInfoHeader = 40;
constexpr std::int64_t kBmpChecked = 34;  // up to the end of the coding field
constexpr std::int64_t kBmpRead = 48;     // whole 16-byte pieces, past the image size
constexpr std::int64_t kBmpEndPadding = 16;  // some picture editors pad the file's end
constexpr std::uint32_t kBmpRgb = 0;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitFields = 3;
constexpr std::uint32_t kBmpJpeg = 4;
constexpr std::uint32_t kBmpPng = 5;
constexpr std::uint32_t kBmpAlphaBitFields = 6;

// The largest file a bitmap's header allows: the pixel data of its width,
// height and depth after the pixel data offset. Run-length coding may at
// worst spend two bytes on a pixel and two on each row's end; JPEG and PNG
// coded pixels are as long as the header's image size says.
std::int64_t LargestBitmap(std::int64_t pixelsAt, std::int64_t width, std::int64_t height, int bits,
                           std::uint32_t compression, std::uint32_t imageSize) {
    // Beyond any bfSize; keeps the products in range.
    constexpr std::int64_t kBeyond = std::int64_t{1} << 40;
    // height * (width * 4 + 8) > kBeyond, as height > kBeyond / (width * 4 + 8)
    // would say, without the division; both are below 2^31.
    if (static_cast<unsigned __int128>(height) * static_cast<std::uint64_t>(width * 4 + 8) >
        static_cast<unsigned __int128>(kBeyond))
        return kBeyond;
    const std::int64_t row = (width * bits + 31) / 32 * 4;
    switch (compression) {
        case kBmpRgb:
        case kBmpBitFields:
        case kBmpAlphaBitFields: return pixelsAt + row * height;
        case kBmpRle8:
        case kBmpRle4: return pixelsAt + (2 * width + 2) * height + 2;
        case kBmpJpeg:
        case kBmpPng: return pixelsAt + imageSize;
        default: return 0;
    }
}

// Run-length coding has its own depth (8 or 4 bits), bit fields 16 or 32
// bits; JPEG and PNG coded pixels are of any depth the header names.
bool CodedAsItsDepthAllows(std::uint16_t bits, std::uint32_t compression) {
    switch (compression) {
        case kBmpRgb: return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        case kBmpRle8: return bits == 8;
        case kBmpRle4: return bits == 4;
        case kBmpBitFields:
        case kBmpAlphaBitFields: return bits == 16 || bits == 32;
        case kBmpJpeg:
        case kBmpPng: return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        default: return false;
    }
}
}  // namespace

// A bitmap the source cuts short is kept, so the header must be one through
// and through: one plane of a real bit depth, coded as that depth may be,
// the pixel data after the headers, and no more bytes than its pixels can
// fill. The header's fields up to its coding are what checks it: the image
// size, resolutions and colour counts after them may hold any value, and
// the palette's entries and the pixels any bytes. A bitmap cut in any of
// them, followed by other files, would run over them by its stated size:
// the scan looks on from its coding, and the first file found there ends
// the bitmap; with none, it keeps bfSize.
std::optional<Detection> DetectBMP(DetectContext& c, std::int64_t s) {
    // The fields are put together from the 4-byte words they lie in: a
    // field read across two of the pieces the read just wrote would wait
    // for both writes. All but the depth start 2 bytes into a word.
    alignas(16) std::uint8_t h[kBmpRead];
    c.source.Read(s, h, sizeof h);
    const auto word = [&](std::int64_t at) { return Le32(h + at / 4 * 4); };
    const auto field = [&](std::int64_t at) { return (word(at) >> 16) | (word(at + 4) << 16); };
    const auto bfSize = static_cast<std::int32_t>(field(2));
    const std::uint32_t pixelsAt = field(10);
    const auto biSize = static_cast<std::int32_t>(field(14));
    const auto biWidth = static_cast<std::int32_t>(field(18));
    const auto biHeight = static_cast<std::int32_t>(field(22));
    if (bfSize <= 14 || biHeight <= 0 || biWidth <= 0 || biSize != kBmpInfoHeader) return std::nullopt;
    const auto planes = static_cast<std::uint16_t>(word(26) >> 16);
    const auto bits = static_cast<std::uint16_t>(word(28));
    const std::uint32_t compression = field(30);
    if (planes != 1 || !CodedAsItsDepthAllows(bits, compression)) return std::nullopt;
    if (pixelsAt < kBmpHeader || pixelsAt > static_cast<std::uint32_t>(bfSize)) return std::nullopt;
    if (bfSize > LargestBitmap(pixelsAt, biWidth, biHeight, bits, compression, field(34)) + kBmpEndPadding)
        return std::nullopt;
    // CutShort's finding (bfSize, at least the pixel data offset, is past the
    // checked fields), built in the place it is returned to: a copy of a
    // finding just written field by field would wait for the writes.
    static const KindInfo& info = InfoOf(ScanKind::Bmp);
    return std::optional<Detection>(std::in_place, Detection{.kind = ScanKind::Bmp,
                                                             .start = s,
                                                             .size = std::int64_t{bfSize},
                                                             .typeCode = info.typeCode,
                                                             .extension = info.extension,
                                                             .descriptionKey = info.descriptionKey,
                                                             .statusPrefix = info.statusPrefix,
                                                             .openEnded = true,
                                                             .vouched = s + kBmpChecked});
}

}  // namespace cvc::scanner
