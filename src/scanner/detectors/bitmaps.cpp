// Windows bitmaps: "BM", bfSize, an information header of one of the sizes
// its versions have (the 40-byte one, the larger ones of bit fields, colour
// spaces and profiles, OS/2's), the palette and the pixels.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kBmpFileHeader = 14;
constexpr std::int64_t kBmpInfoHeader = 40;
constexpr std::int64_t kBmpCoreHeader = 12;  // OS/2 1.x: 16-bit sizes, no coding field
constexpr std::int64_t kBmpOs2Header = 64;   // OS/2 2.x: the 40-byte fields, then its own
constexpr std::int64_t kBmpV5Header = 124;
constexpr std::int64_t kBmpChecked = 34;      // up to the end of the coding field
constexpr std::int64_t kBmpCoreChecked = 26;  // up to the end of the depth field
constexpr std::int64_t kBmpRead = 48;     // whole 16-byte pieces, past the image size
constexpr std::int64_t kBmpEndPadding = 16;  // some picture editors pad the file's end
constexpr std::uint32_t kBmpRgb = 0;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitFields = 3;
constexpr std::uint32_t kBmpJpeg = 4;
constexpr std::uint32_t kBmpPng = 5;
constexpr std::uint32_t kBmpAlphaBitFields = 6;
// A version 5 header's colour space: a profile stored in the file, or the
// name of one.
constexpr std::int64_t kBmpColourSpaceAt = kBmpFileHeader + 56;
constexpr std::int64_t kBmpProfileAt = kBmpFileHeader + 112;
constexpr std::uint32_t kBmpProfileEmbedded = 0x4D424544;  // "MBED"
constexpr std::uint32_t kBmpProfileLinked = 0x4C494E4B;    // "LINK"
// A colour profile's own header: its big-endian size, then "acsp" at 36.
constexpr std::int64_t kIccHeader = 128;
constexpr std::int64_t kIccSignatureAt = 36;

// The information headers of the bitmap versions that begin with the
// 40-byte one's fields: Windows' 40 bytes, with its colour masks (52, 56),
// colour space (108) and profile (124); OS/2 2.x's 64.
bool InformationHeaderSize(std::int32_t size) {
    return size == kBmpInfoHeader || size == 52 || size == 56 || size == kBmpOs2Header || size == 108 ||
           size == kBmpV5Header;
}

// A profile after the pixels of a bitmap whose header cannot point to it
// (ImageMagick's BMP3: of a picture that has one): a colour profile's
// header right at the pixels' end, whose size runs to bfSize.
bool ProfileRunsToTheEnd(SourceReader& src, std::int64_t at, std::int64_t end) {
    if (end - at < kIccHeader || !src.Within(at, kIccSignatureAt + 4)) return false;
    std::uint8_t p[kIccSignatureAt + 4];
    src.Read(at, p, sizeof p);
    return Be32(p) == static_cast<std::uint64_t>(end - at) && Be32(p + kIccSignatureAt) == 0x61637370;  // "acsp"
}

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
// the pixel data after the headers, and no more bytes than its pixels (and
// its colour profile) can fill. The header's fields up to its coding are
// what checks it: the image size, resolutions and colour counts after them
// may hold any value, and the palette's entries and the pixels any bytes. A
// bitmap cut in any of them, followed by other files, would run over them by
// its stated size: the scan looks on from its coding, and the first file
// found there ends the bitmap; with none, it keeps bfSize. A header other
// than the 40-byte one of rows stored bottom-up has its reserved words
// zero too, as every writer leaves them.
std::optional<Detection> DetectBMP(DetectContext& c, std::int64_t s) {
    // The fields are put together from the 4-byte words they lie in: a
    // field read across two of the pieces the read just wrote would wait
    // for both writes. Of the 40-byte header's, all but the depth start 2
    // bytes into a word.
    alignas(16) std::uint8_t h[kBmpRead];
    c.source.Read(s, h, sizeof h);
    const auto word = [&](std::int64_t at) { return Le32(h + at / 4 * 4); };
    const auto field = [&](std::int64_t at) { return (word(at) >> 16) | (word(at + 4) << 16); };
    const auto bfSize = static_cast<std::int32_t>(field(2));
    const std::uint32_t pixelsAt = field(10);
    const auto biSize = static_cast<std::int32_t>(field(14));
    if (bfSize <= kBmpFileHeader) return std::nullopt;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = kBmpRgb;
    std::int64_t checked = kBmpChecked;
    bool topDown = false;
    if (biSize == kBmpCoreHeader) {
        width = word(16) >> 16;
        height = word(20) & 0xFFFF;
        planes = static_cast<std::uint16_t>(word(20) >> 16);
        bits = static_cast<std::uint16_t>(word(24));
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return std::nullopt;
        checked = kBmpCoreChecked;
    } else {
        if (!InformationHeaderSize(biSize)) return std::nullopt;
        width = static_cast<std::int32_t>(field(18));
        height = static_cast<std::int32_t>(field(22));
        planes = static_cast<std::uint16_t>(word(26) >> 16);
        bits = static_cast<std::uint16_t>(word(28));
        compression = field(30);
        // Rows stored top-down, which only uncoded pixels may be (OS/2
        // stores its rows bottom-up).
        if (height < 0 && height > INT32_MIN && biSize != kBmpOs2Header &&
            (compression == kBmpRgb || compression == kBmpBitFields || compression == kBmpAlphaBitFields)) {
            height = -height;
            topDown = true;
        }
        // OS/2's own codings (Huffman, 24-bit run-length) share numbers with
        // bit fields and JPEG.
        if (biSize == kBmpOs2Header && compression > kBmpRle4) return std::nullopt;
    }
    if (width <= 0 || height <= 0) return std::nullopt;
    if (planes != 1 || !CodedAsItsDepthAllows(bits, compression)) return std::nullopt;
    if ((biSize != kBmpInfoHeader || topDown) && field(6) != 0) return std::nullopt;
    if (pixelsAt < kBmpFileHeader + static_cast<std::uint32_t>(biSize) || pixelsAt > static_cast<std::uint32_t>(bfSize))
        return std::nullopt;
    std::int64_t largest = LargestBitmap(pixelsAt, width, height, bits, compression, field(34));
    if (biSize == kBmpV5Header) {
        std::uint8_t v5[4];
        c.source.Read(s + kBmpColourSpaceAt, v5, sizeof v5);
        if (const std::uint32_t space = Le32(v5); space == kBmpProfileEmbedded || space == kBmpProfileLinked) {
            std::uint8_t p[8];
            c.source.Read(s + kBmpProfileAt, p, sizeof p);
            const std::int64_t at = kBmpFileHeader + std::int64_t{Le32(p)};
            const std::int64_t end = at + std::int64_t{Le32(p + 4)};
            if (at < kBmpFileHeader + kBmpV5Header || end > bfSize) return std::nullopt;
            largest = std::max(largest, end);
        }
    } else if (biSize == kBmpInfoHeader && bfSize > largest + kBmpEndPadding &&
               (compression == kBmpRgb || compression == kBmpBitFields || compression == kBmpAlphaBitFields) &&
               ProfileRunsToTheEnd(c.source, s + largest, s + bfSize)) {
        largest = bfSize;
    }
    if (bfSize > largest + kBmpEndPadding) return std::nullopt;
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
                                                             .vouched = s + checked});
}

}  // namespace cvc::scanner
