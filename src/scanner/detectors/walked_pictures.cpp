// Pictures measured by walking them to their end marker: GIF by its blocks up
// to the trailer ";" (or to a byte after an image that opens no block), JFIF JPEG by its marker segments up to the end-of-image
// marker that follows entropy-coded data, PNG by its chunks up to "IEND". A
// walk that reaches the end of the source has found a file cut there.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kGifHeader = 13;
constexpr std::int64_t kGifDescriptor = 10;
constexpr std::int64_t kJfifHead = 11;
constexpr std::size_t kSearchPiece = 64 * 1024;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
constexpr std::uint32_t kPngMaxChunk = 0x7FFFFFFF;
constexpr std::uint32_t kPngHeaderChunk = 13;
constexpr std::int64_t kCheckPiece = 16 * 1024;
// Ranges this long or longer are checked through the memo's prefixes.
constexpr std::int64_t kPngIndexedRange = 4 * CheckPrefixes::kStep;
const std::uint32_t kEmptyCheck = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));

constexpr std::uint8_t kMarkerStart = 0xFF;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kTem = 0x01;

std::int64_t ColourTableBytes(std::uint8_t flags) { return 3LL << ((flags & 7) + 1); }
bool IsRestart(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }
bool IsLetter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

constexpr std::uint8_t kGifMinCodeSize = 1;
constexpr std::uint8_t kGifMaxMinCodeSize = 8;
constexpr int kLzwMaxWidth = 12;
constexpr int kLzwCodes = 1 << kLzwMaxWidth;
constexpr std::uint8_t kGraphicControl = 0xF9;

bool OpensGifBlock(std::uint8_t b) { return b == ',' || b == '!' || b == ';'; }

// A chain of data sub-blocks goes from each one to the next, up to its
// terminator (or the last one the source holds).
ChainLink SubBlockLink(SourceReader& src, std::int64_t q) {
    if (q >= src.Length()) return {};
    const std::uint8_t n = src.Byte(q);
    if (n == 0) return {};
    return {q + 1 + n};
}

// Skips a chain of data sub-blocks from q: where the bytes after its
// terminator start, -1 when the source ends first. Any bytes make such a
// chain up to their first zero byte, so that a comment holding GIF headers
// is walked again from each of them: the memo keeps the chains walked.
std::int64_t SkipSubBlocks(DetectContext& c, std::int64_t s, std::int64_t q) {
    SourceReader& src = c.source;
    const std::int64_t length = src.Length();
    ChainWalk walk(c.memo ? &c.memo->gifSubBlocks : nullptr, s);
    for (;;) {
        q = walk.Skip(q);
        const std::uint8_t n = q < length ? src.Byte(q) : 0;
        if (q >= length || n == 0) {
            walk.Rejected(q, [&](std::int64_t at) { return SubBlockLink(src, at); });
            return q < length ? q + 1 : -1;
        }
        walk.Pass(false);
        q += 1 + n;
    }
}

// The first sub-block of the extensions whose size is fixed.
bool ExtensionOpens(std::uint8_t label, std::uint8_t firstBlock) {
    switch (label) {
        case kGraphicControl: return firstBlock == 4;
        case 0xFF: return firstBlock == 11;  // application
        case 0x01: return firstBlock == 12;  // plain text
        default: return true;
    }
}

// Follows the codes of a frame's compressed data as a decoder would, without
// its pixels: every code must be the clear or end code, a colour, or a string
// of the table built so far (a first code after a clear a colour), and the
// strings must not add up to more pixels than the frame holds. The table
// keeps each string's length only.
class LzwCheck {
public:
    // Bytes that Feed may read past the data it is given.
    static constexpr std::size_t kSlack = 8;

    LzwCheck(int minCodeSize, std::int64_t pixels) : clear_(1 << minCodeSize), firstWidth_(minCodeSize + 1), limit_(pixels) {
        std::fill(length_, length_ + clear_, std::uint16_t{1});
        width_ = firstWidth_;
        next_ = clear_ + 2;
    }

    // False at the first code that cannot be in the frame's data; Bad() is
    // then the index of the byte that holds its last bit. Bytes after the
    // end code are the padding of its last sub-block. The kSlack bytes after
    // the n given must be readable (their values do not matter).
    bool Feed(const std::uint8_t* p, std::size_t n) {
        // This loop is the cost of every whole GIF the scan meets: the state
        // in locals, and while 8 bytes are left, the bits topped up to 56 or
        // more, enough for four codes, then four codes.
        std::uint64_t bits = bits_;
        int held = held_;
        int width = width_;
        int next = next_;
        int previous = previous_;  // the previous string's length, -1 after a clear
        std::int64_t pixels = pixels_;
        const int clear = clear_;
        const std::int64_t limit = limit_;
        unsigned mask = (1u << width) - 1;
        int growAt = 1 << width;
        std::size_t i = 0;
        bool ok = true;
        // One code; false at the end code or at a code that cannot be.
        const auto code = [&] {
            const int c = static_cast<int>(bits & mask);
            bits >>= width;
            held -= width;
            // Most codes: a colour or a string of the table (or the next one).
            if (previous >= 0 && static_cast<unsigned>(c - clear) > 1u && c <= next) {
                const int length = c == next ? previous + 1 : static_cast<int>(length_[c]);
                if (next < kLzwCodes) {
                    length_[next] = static_cast<std::uint16_t>(previous + 1);
                    if (++next == growAt && width < kLzwMaxWidth) {
                        ++width;
                        mask = (1u << width) - 1;
                        growAt = 1 << width;
                    }
                }
                previous = length;
                pixels += length;
                return ok = pixels <= limit;
            }
            if (c == clear) {
                width = firstWidth_;
                mask = (1u << width) - 1;
                growAt = 1 << width;
                next = clear + 2;
                previous = -1;
                return true;
            }
            if (c == clear + 1) {
                ended_ = true;
                return false;
            }
            // The first code after a clear is a colour; any other is beyond the table.
            if (previous >= 0 || c > clear) return ok = false;
            previous = 1;
            pixels += 1;
            return ok = pixels <= limit;
        };
        bool going = true;
        while (going && n - i >= sizeof(std::uint64_t)) {
            // The bytes above those counted come again at the same places.
            std::uint64_t word;
            std::memcpy(&word, p + i, sizeof word);
            bits |= word << held;
            const std::size_t take = static_cast<std::size_t>(63 - held) >> 3;
            i += take;
            held += static_cast<int>(8 * take);
            going = code() && code() && code() && code();
        }
        while (going) {
            if (held < width) {
                if (i >= n) break;
                const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(63 - held) >> 3, n - i);
                std::uint64_t word;
                std::memcpy(&word, p + i, sizeof word);
                bits |= (word & ((std::uint64_t{1} << (8 * take)) - 1)) << held;
                held += static_cast<int>(8 * take);
                i += take;
                continue;
            }
            going = code();
        }
        if (!ok) bad_ = static_cast<std::int64_t>((8 * i - static_cast<std::size_t>(held) - 1) / 8);
        bits_ = bits;
        held_ = held;
        width_ = width;
        next_ = next;
        previous_ = previous;
        pixels_ = pixels;
        return ok;
    }
    bool Ended() const { return ended_; }
    bool Full() const { return pixels_ == limit_; }
    std::int64_t Bad() const { return bad_; }

private:
    const int clear_;
    const int firstWidth_;
    const std::int64_t limit_;
    std::uint16_t length_[kLzwCodes] = {};
    std::uint64_t bits_ = 0;
    int held_ = 0;
    int width_ = 0;
    int next_ = 0;
    int previous_ = -1;
    std::int64_t pixels_ = 0;
    std::int64_t bad_ = -1;
    bool ended_ = false;
};

// The header checks of a GIF candidate, on its first 13 bytes. A screen of
// no pixels is what "GIF89a" followed by zeros gives, as a library holds the
// signature, and the walk would then count its code byte by byte up to the
// first ";".
bool GifHeader(const std::uint8_t* h) {
    if (std::memcmp(h, "GIF8", 4) != 0 || h[5] != 'a' || (h[4] != '7' && h[4] != '9')) return false;
    return !(h[10] & 0x08) && LeI16(h + 8) >= 1 && LeI16(h + 6) >= 1 && h[12] == 0;
}

// How a frame's data sub-blocks end: `next` after their terminator, or
// `stop`, where their data shows it is not the frame's (or the source ends).
// `whole` when they hold every pixel of the frame. `vouched`: what the walk
// vouches for of the frame when it is whole, or when it stops or ends short.
struct FrameEnd {
    std::int64_t next = -1;
    std::int64_t stop = -1;
    std::int64_t vouched = -1;
    bool whole = false;
};

// The sub-blocks from q on, after the image descriptor at `descriptor`.
// Codes that make sense are no proof that bytes are the frame's: after a
// cut, another file's bytes may read as codes for a long while (a run of one
// byte value gives the same codes again and again). Writers cut a frame's
// data into sub-blocks of one size, the last one shorter: a sub-block is
// confirmed by the next one having the size of the first (or being the
// terminator), which another file's bytes, read as a size, rarely give.
// Where the walk stops, or the data ends short of the frame's pixels, it
// vouches for the frame up to the first sub-block not confirmed (those after
// it may be another file's, whatever their sizes). A GIF header in a
// sub-block not vouched for so starts another picture and stops the walk:
// the walks of headers nested in such data each stop at the next one, and
// their work stays that of one walk over it.
FrameEnd WalkFrame(SourceReader& src, std::int64_t q, std::int64_t descriptor, int minCodeSize, std::int64_t pixels) {
    LzwCheck codes(minCodeSize, pixels);
    const std::int64_t length = src.Length();
    std::int64_t confirmed = descriptor;
    int first = -1;        // the first sub-block's size
    bool unbroken = true;  // every sub-block so far confirmed by the next
    constexpr std::size_t kRead = 256 + kGifHeader;  // a sub-block, the next size and a header across it
    std::uint8_t data[kRead + LzwCheck::kSlack] = {};
    for (;;) {
        if (q >= length) return {-1, length, confirmed, false};
        src.Read(q, data, static_cast<std::size_t>(std::min<std::int64_t>(kRead, length - q)));
        const std::uint8_t n = data[0];
        if (n == 0) {
            if (codes.Full()) return {q + 1, -1, q + 1, true};
            return {q + 1, -1, confirmed, false};
        }
        if (first < 0) first = n;
        else if (unbroken && n == first) confirmed = q;
        else unbroken = false;
        if (q + 1 + n > length) return {-1, length, confirmed, false};
        // Data after the end code's sub-block is no writer's.
        if (codes.Ended()) return {-1, q, confirmed, false};
        std::size_t fed = n;
        std::int64_t header = -1;
        if (!unbroken || q + 1 + n >= length || (data[1 + n] != first && data[1 + n] != 0)) {
            const std::uint8_t* end = data + 1 + n;
            for (const std::uint8_t* g = data; (g = static_cast<const std::uint8_t*>(std::memchr(g, 'G', static_cast<std::size_t>(end - g)))); ++g) {
                if (GifHeader(g)) {
                    header = q + (g - data);
                    fed = static_cast<std::size_t>(std::max<std::int64_t>(0, header - q - 1));
                    break;
                }
            }
        }
        if (!codes.Feed(data + 1, fed)) return {-1, q + 1 + codes.Bad(), confirmed, false};
        if (header >= 0) return {-1, header, confirmed, false};
        q += 1 + n;
    }
}

// The first byte from q on that opens a GIF block, or the end of the source.
// Every walk that meets such bytes before its first image reads on up to
// that byte, so the last run of them is remembered.
std::int64_t SkipStrayBytes(DetectContext& c, std::int64_t q) {
    SourceReader& src = c.source;
    if (c.memo && q >= c.memo->gifStrayFrom && q < c.memo->gifStrayTo) return c.memo->gifStrayTo;
    const std::int64_t from = q;
    for (; q < src.Length(); ++q) {
        if (OpensGifBlock(src.Byte(q))) break;
    }
    if (c.memo) {
        c.memo->gifStrayFrom = from;
        c.memo->gifStrayTo = q;
    }
    return q;
}

constexpr std::size_t kScanPiece = 8 * 1024;

// Where the entropy-coded data from `from` on ends: `stop`, the offset of its
// first marker (an FF that is neither a stuffed FF 00, a restart marker nor
// a fill byte before another FF), -1 when the source ends first; and
// `restarted`, the end of the last restart marker met in turn (D0 to D7 and
// again, from the scan's start), `from` when none was. A restart marker out
// of turn is data of another file: it is the stop.
JpegScanData ScanData(SourceReader& src, std::int64_t from) {
    const std::int64_t length = src.Length();
    std::uint8_t piece[kScanPiece + 1];
    std::uint8_t restart = 0xD0;
    JpegScanData data{-1, from};
    for (std::int64_t at = from; at + 1 < length; at += kScanPiece) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kScanPiece + 1, length - at));
        src.Read(at, piece, n);
        const std::uint8_t* p = piece;
        const std::uint8_t* end = p + n - 1;
        while (p < end) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, kMarkerStart, static_cast<std::size_t>(end - p)));
            if (!p) break;
            const std::uint8_t next = p[1];
            const std::int64_t offset = at + (p - piece);
            if (IsRestart(next)) {
                if (next != restart) {
                    data.stop = offset;
                    return data;
                }
                restart = restart == 0xD7 ? 0xD0 : restart + 1;
                data.restarted = offset + 2;
            } else if (next != 0x00 && next != kMarkerStart) {
                data.stop = offset;
                return data;
            }
            ++p;
        }
    }
    return data;
}

// Data this long is read once for all the walks that reach it: headers
// nested before a scan may all lead to it.
constexpr std::int64_t kRememberedScan = 1024;
constexpr std::size_t kScanMemoFloor = 1024;

JpegScanData RememberedScanData(DetectContext& c, std::int64_t from, std::int64_t candidate) {
    if (!c.memo) return ScanData(c.source, from);
    JpegScanMemo& memo = c.memo->jpegScans;
    if (const auto it = memo.ends.find(from); it != memo.ends.end()) return it->second;
    const JpegScanData data = ScanData(c.source, from);
    const std::int64_t end = data.stop < 0 ? c.source.Length() : data.stop;
    if (end - from < kRememberedScan) return data;
    // No walk starts before the candidate: data before it is never reached again.
    if (memo.ends.size() >= std::max(2 * memo.keptAfterPrune, kScanMemoFloor)) {
        std::erase_if(memo.ends, [&](const auto& kept) { return kept.first < candidate; });
        memo.keptAfterPrune = memo.ends.size();
    }
    memo.ends.emplace(from, data);
    return data;
}

// The markers that may follow a scan's data: the end of the image, another
// scan, or the tables and segments that may come between scans.
bool FollowsScan(std::uint8_t marker) {
    return marker == kEndOfImage || marker == kStartOfScan || marker == 0xC4 || marker == 0xCC ||
           (marker >= 0xDB && marker <= 0xDD) || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// The frame headers: baseline, extended, progressive and lossless frames,
// with Huffman or arithmetic coding (C4, C8 and CC are tables and a reserved code).
bool IsFrameHeader(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A marker that may stand where a segment starts. The end of the image ends
// the walk; a start of image or a stuffed zero there is another file's byte.
bool MayStartSegment(const std::uint8_t* m) {
    return m[0] == kMarkerStart && m[1] != kStartOfImage && m[1] != 0x00;
}

// The components a frame header declares, by their identifiers.
using JpegComponents = std::bitset<256>;

constexpr std::int64_t kFrameHead = 10;   // marker, length, precision, lines, samples per line, components
constexpr std::int64_t kMaxScanHead = 16;  // the scan header of four components, with its marker

// Whether the frame header at q, of `segment` bytes with its length field and
// wholly in the source, holds the three bytes of each component it counts;
// `components` gets their identifiers.
bool FrameHeaderHolds(SourceReader& src, std::int64_t q, std::int64_t segment, JpegComponents& components) {
    if (segment < kFrameHead - 2) return false;
    const std::uint8_t count = src.Byte(q + kFrameHead - 1);
    if (count == 0 || segment != kFrameHead - 2 + 3 * count) return false;
    std::uint8_t specs[3 * 255];
    src.Read(q + kFrameHead, specs, 3 * std::size_t{count});
    components.reset();
    for (std::size_t i = 0; i < count; ++i) components.set(specs[3 * i]);
    return true;
}

// How a frame's scans code it, by the low bits of its frame header's marker:
// sequential (baseline or extended), progressive or lossless.
enum class JpegProcess { Sequential, Progressive, Lossless };
JpegProcess ProcessOf(std::uint8_t frameMarker) {
    switch (frameMarker & 3) {
        case 2: return JpegProcess::Progressive;
        case 3: return JpegProcess::Lossless;
        default: return JpegProcess::Sequential;
    }
}

// The frame a walk read: its process and the components it declares.
struct JpegFrame {
    JpegProcess process = JpegProcess::Sequential;
    JpegComponents components;
};

// Whether the scan header at q, of `segment` bytes with its length field and
// wholly in the source, is one a writer makes: 1 to 4 components, each
// among the frame's, and the spectral selection and successive
// approximation its frame's process allows (a sequential scan covers the
// whole band at once; a progressive one the DC coefficient or a band of AC
// ones, in steps of up to 13 bits; a lossless one gives a predictor and a
// point transform). Before any frame header, the scan is taken for a
// sequential one of any components. The bytes of a file stored after a cut
// in the header break these more often than not.
bool ScanHeaderHolds(SourceReader& src, std::int64_t q, std::int64_t segment, const JpegFrame* frame) {
    if (segment < 8 || segment + 2 > kMaxScanHead) return false;
    std::uint8_t h[kMaxScanHead];
    src.Read(q, h, static_cast<std::size_t>(segment + 2));
    const int count = h[4];
    if (count < 1 || count > 4 || segment != 6 + 2 * count) return false;
    if (frame)
        for (int i = 0; i < count; ++i)
            if (!frame->components.test(h[5 + 2 * i])) return false;
    const std::uint8_t* tail = h + 5 + 2 * count;
    const int first = tail[0], last = tail[1], high = tail[2] >> 4, low = tail[2] & 0x0F;
    switch (frame ? frame->process : JpegProcess::Sequential) {
        case JpegProcess::Sequential: return first == 0 && last == 63 && high == 0 && low == 0;
        case JpegProcess::Progressive:
            return (first == 0 ? last == 0 : first <= last && last <= 63) && high <= 13 && low <= 13;
        case JpegProcess::Lossless: return first >= 1 && first <= 7 && last == 0 && high == 0;
    }
    return false;
}

// Whether the bytes at p hold a marker that may start a segment (or end the image).
bool SegmentStartsAt(SourceReader& src, std::int64_t p) {
    if (!src.Within(p, 2)) return false;
    std::uint8_t m[2];
    src.Read(p, m, sizeof m);
    return MayStartSegment(m);
}

// Where a plain record goes on: a fill byte, a restart, a segment other than
// a frame or scan header, whose marker and length `m` are read at q. -1 when
// the source cuts its marker's length off or the length is below its own 2 bytes.
std::int64_t PlainNext(SourceReader& src, std::int64_t q, const std::uint8_t* m) {
    const std::uint8_t marker = m[1];
    if (marker == kMarkerStart) return q + 1;
    if (marker == kTem || IsRestart(marker)) return q + 2;
    if (!src.Within(q, 4) || Be16(m + 2) < 2) return -1;
    return q + 2 + Be16(m + 2);
}

// The chain of plain records a walk steps over: it goes on over a record
// whose end lands on a marker that may start a segment. It ends where a
// walk stops, and at frame and scan headers: what a walk finds after them
// depends on the frame it read, so no walk is carried past them by the memo.
ChainLink JpegLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 2)) return {};
    std::uint8_t m[4];
    src.Read(q, m, sizeof m);
    if (!MayStartSegment(m) || m[1] == kEndOfImage || m[1] == kStartOfScan || IsFrameHeader(m[1])) return {};
    const std::int64_t next = PlainNext(src, q, m);
    if (next < 0 || !SegmentStartsAt(src, next)) return {};
    return {next};
}

// Where the chunk whose first 8 bytes are `chunk` ends, -1 when they are no
// chunk: types are four letters and lengths below 2^31.
std::int64_t PngChunkEnd(const std::uint8_t* chunk, std::int64_t q) {
    const std::uint32_t length = Be32(chunk);
    if (!std::all_of(chunk + 4, chunk + 8, IsLetter) || length > kPngMaxChunk) return -1;
    return q + static_cast<std::int64_t>(length) + 12;
}

bool IsPngEnd(const std::uint8_t* chunk) { return std::memcmp(chunk + 4, "IEND", 4) == 0; }
bool IsPngImage(const std::uint8_t* chunk) { return std::memcmp(chunk + 4, "IDAT", 4) == 0; }

// The check value of the `n` bytes at `at`, going on from that of the bytes
// before them.
std::uint32_t CheckOf(SourceReader& src, std::int64_t at, std::int64_t n, std::uint32_t before) {
    std::uint8_t piece[kCheckPiece];
    uLong crc = before;
    while (n > 0) {
        const auto k = static_cast<std::size_t>(std::min<std::int64_t>(n, kCheckPiece));
        src.Read(at, piece, k);
        crc = crc32(crc, piece, static_cast<uInt>(k));
        at += static_cast<std::int64_t>(k);
        n -= static_cast<std::int64_t>(k);
    }
    return static_cast<std::uint32_t>(crc);
}

// A check value taken on over n more bytes, all zero: multiplied by x^(8n)
// modulo the check's polynomial, which is linear in the check value. One
// table per bit of n gives the product of each of its four bytes by
// x^(8 * 2^bit). The check value of a range [a, b) is then that of [o, b)
// plus that of [o, a) taken on over b - a zero bytes, for any origin o.
class CheckShifts {
public:
    CheckShifts() {
        for (std::size_t bit = 0; bit < tables_.size(); ++bit) {
            const uLong power = crc32_combine_gen(static_cast<z_off_t>(std::int64_t{1} << bit));
            for (std::size_t k = 0; k < 4; ++k)
                for (std::uint32_t b = 0; b < 256; ++b)
                    tables_[bit][k][b] = static_cast<std::uint32_t>(crc32_combine_op(uLong{b} << (8 * k), 0, power));
        }
    }

    std::uint32_t Over(std::uint32_t check, std::int64_t n) const {
        for (std::size_t bit = 0; n != 0; ++bit, n >>= 1) {
            if ((n & 1) == 0) continue;
            const auto& t = tables_[bit];
            check = t[0][check & 0xFF] ^ t[1][(check >> 8) & 0xFF] ^ t[2][(check >> 16) & 0xFF] ^ t[3][check >> 24];
        }
        return check;
    }

private:
    std::array<std::array<std::array<std::uint32_t, 256>, 4>, 33> tables_{};  // ranges below 2^33 bytes
};

const CheckShifts& Shifts() {
    static const CheckShifts shifts;
    return shifts;
}

// The check values of the chunks of one walk: short chunks read whole, long
// ones through the prefixes of the memo when there is one.
class PngChecks {
public:
    PngChecks(SourceReader& src, CheckPrefixes* prefixes, std::int64_t candidate)
        : src_(src), p_(prefixes), candidate_(candidate) {
        if (!p_ || p_->first < 0 || candidate < p_->first) return;
        // The values before the candidate serve no later walk; dropped once
        // they are half of them, the last one kept to go on from.
        const auto behind = std::min(static_cast<std::size_t>((candidate - p_->first) / kStep), p_->values.size() - 1);
        if (behind == 0 || 2 * behind < p_->values.size()) return;
        p_->values.erase(p_->values.begin(), p_->values.begin() + static_cast<std::ptrdiff_t>(behind));
        p_->first += static_cast<std::int64_t>(behind) * kStep;
    }

    // Whether the chunk at q, of `length` data bytes and wholly in the
    // source, holds the check value of its type and data: bytes that only
    // look like a chunk (another file's, after a cut) do not.
    bool Holds(std::int64_t q, std::uint32_t length) {
        const std::int64_t end = q + 8 + static_cast<std::int64_t>(length);
        std::uint8_t stored[4];
        src_.Read(end, stored, sizeof stored);
        return Be32(stored) == Range(q + 4, end);
    }

private:
    static constexpr std::int64_t kStep = CheckPrefixes::kStep;

    std::uint32_t Range(std::int64_t a, std::int64_t b) {
        if (!p_ || b - a < kPngIndexedRange) return CheckOf(src_, a, b - a, kEmptyCheck);
        const std::int64_t built =
            p_->first < 0 ? -1 : p_->first + static_cast<std::int64_t>(p_->values.size() - 1) * kStep;
        if (a >= std::max(p_->readTo, built)) {
            // A range that overlaps none checked before is read as it is:
            // each byte is read so once at most, and once more when the
            // values are built over it.
            p_->readTo = b;
            return CheckOf(src_, a, b - a, kEmptyCheck);
        }
        if (p_->first < 0 || a < p_->first) {
            // Every later candidate, and every chunk of its walk, lies after this one.
            p_->first = std::min(candidate_, a);
            p_->values.assign(1, kEmptyCheck);
            p_->lastEnd = -1;
        }
        if (b != p_->lastEnd) {
            p_->lastEndValue = Prefix(b);
            p_->lastEnd = b;
        }
        return p_->lastEndValue ^ Shifts().Over(Prefix(a), b - a);
    }

    // The check value of [origin, x), the values extended to x first.
    std::uint32_t Prefix(std::int64_t x) {
        const auto i = static_cast<std::size_t>((x - p_->first) / kStep);
        if (i >= p_->values.size()) Extend(i);
        const std::int64_t at = p_->first + static_cast<std::int64_t>(i) * kStep;
        return CheckOf(src_, at, x - at, p_->values[i]);
    }

    void Extend(std::size_t last) {
        std::uint8_t piece[kCheckPiece];
        std::int64_t at = p_->first + static_cast<std::int64_t>(p_->values.size() - 1) * kStep;
        uLong crc = p_->values.back();
        while (p_->values.size() <= last) {
            const std::int64_t steps = std::min<std::int64_t>(static_cast<std::int64_t>(last + 1 - p_->values.size()),
                                                              kCheckPiece / kStep);
            src_.Read(at, piece, static_cast<std::size_t>(steps * kStep));
            for (std::int64_t k = 0; k < steps; ++k) {
                crc = crc32(crc, piece + k * kStep, static_cast<uInt>(kStep));
                p_->values.push_back(static_cast<std::uint32_t>(crc));
            }
            at += steps * kStep;
        }
    }

    SourceReader& src_;
    CheckPrefixes* p_;
    std::int64_t candidate_;
};
}  // namespace

// The blocks are walked up to the trailer. What the walk vouches for grows
// block by block: a block that opens as its kind must (an image descriptor
// of a valid code size, an extension of its label's first sub-block, the
// trailer) shows that the bytes before it are the picture's, and a whole
// frame vouches for itself. A picture whose walk breaks (its codes stop
// making sense, a byte after an image opens no block, the source ends) is
// found cut short: it holds what the walk vouched for and goes on to where
// the break shows, unless the scan finds another file after what was
// vouched for. One that breaks before its first image holds no picture and
// is dropped. Bytes before the first image that open no block are stepped
// over (some writers leave them), but from them on the walk vouches for
// nothing more: after a cut, another file's bytes may read as blocks.
// Whether a frame's data, whose last sub-blocks start at `previous` (-1
// for none) and `last`, ends as writers end it: the end code, then up to 7
// zero bits of padding. The code's width is not known without following
// every code: any width the frame may have will do.
bool EndsWithEndCode(SourceReader& src, std::int64_t previous, std::int64_t last, int minCodeSize) {
    std::uint8_t tail[3] = {};
    int held = 0;  // bytes of the data's end in tail, the last at tail[2]
    for (const std::int64_t block : {last, previous}) {
        if (block < 0 || held == 3) break;
        const int n = src.Byte(block);
        for (int i = n; i >= 1 && held < 3; --i, ++held) tail[2 - held] = src.Byte(block + i);
    }
    const std::uint32_t bits = tail[0] | (tail[1] << 8) | (static_cast<std::uint32_t>(tail[2]) << 16);
    const int endCode = (1 << minCodeSize) + 1;
    for (int pad = 0; pad < 8; ++pad) {
        if (bits >> (24 - pad) != 0) break;
        for (int width = minCodeSize + 1; width <= kLzwMaxWidth && pad + width <= 8 * held; ++width)
            if (static_cast<int>((bits >> (24 - pad - width)) & ((1u << width) - 1)) == endCode) return true;
    }
    return false;
}

// Where a GIF laid out as writers lay it out ends, its blocks from q on:
// each opens as its kind must, and each frame's data comes in sub-blocks of
// one size, the last one shorter, up to the terminator, an image before the
// trailer. Another file's bytes after a cut rarely keep that up to a
// trailer: such a GIF is whole, and its codes are not followed (a frame
// whose codes were damaged in place belongs to it all the same). -1 for any
// other: the walk then follows every code to find where the cut shows.
std::int64_t WrittenGifEnd(DetectContext& c, std::int64_t s, std::int64_t q) {
    SourceReader& src = c.source;
    const std::int64_t length = src.Length();
    bool image = false;
    for (;;) {
        if (q >= length) return -1;
        const std::uint8_t block = src.Byte(q);
        if (block == ';') return image ? q + 1 : -1;
        if (block == '!') {
            std::uint8_t e[3];
            if (!src.Within(q, 3)) return -1;
            src.Read(q, e, sizeof e);
            if (!ExtensionOpens(e[1], e[2])) return -1;
            if (e[1] == kGraphicControl) {
                if (!src.Within(q, 8) || src.Byte(q + 7) != 0) return -1;
                q += 8;
            } else {
                q = SkipSubBlocks(c, s, q + 2);
                if (q < 0) return -1;
            }
            continue;
        }
        if (block != ',') return -1;
        std::uint8_t d[kGifDescriptor];
        if (!src.Within(q, kGifDescriptor)) return -1;
        src.Read(q, d, sizeof d);
        q += kGifDescriptor;
        if (d[9] & 0x80) q += ColourTableBytes(d[9]);
        if (q >= length) return -1;
        const std::uint8_t minCodeSize = src.Byte(q);
        if (minCodeSize < kGifMinCodeSize || minCodeSize > kGifMaxMinCodeSize) return -1;
        ++q;
        int first = 0;
        bool shorter = false;
        std::int64_t last = -1;      // the last sub-block
        std::int64_t previous = -1;  // and the one before it
        for (;;) {
            if (q >= length) return -1;
            const std::uint8_t n = src.Byte(q);
            if (n == 0) break;
            if (shorter || (first && n > first)) return -1;
            if (!first) first = n;
            shorter = n < first;
            previous = last;
            last = q;
            q += 1 + n;
        }
        if (last < 0 || !EndsWithEndCode(src, previous, last, minCodeSize)) return -1;
        ++q;
        image = true;
    }
}

std::optional<Detection> DetectGIF(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, kGifHeader)) return std::nullopt;
    std::uint8_t h[kGifHeader];
    src.Read(s, h, sizeof h);
    const std::uint8_t flags = h[10];
    if (!GifHeader(h)) return std::nullopt;
    const std::int64_t length = src.Length();
    std::int64_t vouched = s;  // where what the walk vouched for ends, were it to break now
    bool stray = false;        // bytes that open no block were stepped over: vouched no longer grows
    bool image = false;
    const auto vouch = [&](std::int64_t at) {
        if (!stray) vouched = at;
    };
    const auto cut = [&](std::int64_t limit) -> std::optional<Detection> {
        if (!image) return std::nullopt;
        return CutShort(ScanKind::Gif, s, vouched, limit);
    };
    std::int64_t q = s + kGifHeader;
    if (flags & 0x80) q += ColourTableBytes(flags);
    if (const std::int64_t end = WrittenGifEnd(c, s, q); end > 0) return Found(ScanKind::Gif, s, end - s);
    for (;;) {
        if (q >= length) return cut(length);
        const std::uint8_t block = src.Byte(q);
        if (block == ',') {
            std::uint8_t d[kGifDescriptor + 1];
            if (!src.Within(q, kGifDescriptor)) return cut(length);
            src.Read(q, d, sizeof d);
            std::int64_t codeSize = q + kGifDescriptor;
            if (d[9] & 0x80) codeSize += ColourTableBytes(d[9]);
            if (codeSize >= length) return cut(length);
            const std::uint8_t minCodeSize = src.Byte(codeSize);
            if (minCodeSize < kGifMinCodeSize || minCodeSize > kGifMaxMinCodeSize) return cut(codeSize);
            vouch(q);
            image = true;
            const std::int64_t pixels = static_cast<std::int64_t>(Le16(d + 5)) * Le16(d + 7);
            const FrameEnd frame = WalkFrame(src, codeSize + 1, q, minCodeSize, pixels);
            vouch(frame.vouched);
            if (frame.stop >= 0) return cut(frame.stop);
            q = frame.next;
        } else if (block == '!') {
            std::uint8_t e[3];
            if (!src.Within(q, 3)) return cut(length);
            src.Read(q, e, sizeof e);
            if (!ExtensionOpens(e[1], e[2])) return cut(q + 2);
            vouch(q);
            if (e[1] == kGraphicControl) {
                // Its one sub-block of 4 bytes and the terminator.
                if (!src.Within(q, 8)) return cut(length);
                if (src.Byte(q + 7) != 0) return cut(q + 7);
                q += 8;
            } else {
                q = SkipSubBlocks(c, s, q + 2);
                if (q < 0) return cut(length);
            }
        } else if (block == ';') {
            if (!image) return std::nullopt;
            if (stray) return CutShort(ScanKind::Gif, s, vouched, q + 1);
            return Found(ScanKind::Gif, s, q + 1 - s);
        } else if (image) {
            // Some pictures end after their image data without the trailer:
            // counting on byte by byte up to some later ";" would swallow the
            // next file, so once an image has passed, a byte that opens no
            // block ends the picture.
            return cut(q);
        } else {
            stray = true;
            q = SkipStrayBytes(c, q);
        }
    }
}

// The segments are walked by their lengths, so that a thumbnail carried in an
// Exif or Photoshop segment, with its own end marker, is stepped over; the
// end marker counts only where a segment would start, that is after the
// entropy-coded data of a scan (or in place of a segment). A walk that does
// not reach the end marker has vouched for the segments whose end lands on a
// marker that may follow them, and for a scan's data up to where it stops
// (or up to its last restart marker in turn): the picture is cut short there
// and goes on to where the cut shows, the first bytes that may not follow
// (a segment's stated end when its own bytes break, as those of a scan
// header do) or the end of the source. It holds a picture once a frame
// header or a scan header was vouched; a walk that stops before is dropped.
std::optional<Detection> DetectJPEG(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, kJfifHead)) return std::nullopt;
    std::uint8_t h[kJfifHead];
    src.Read(s, h, sizeof h);
    if (std::memcmp(h + 6, "JFIF\0", 5) != 0) return std::nullopt;
    const std::int64_t length = src.Length();
    ChainWalk walk(c.memo ? &c.memo->jpeg : nullptr, s);
    JpegFrame frame;
    bool framed = false;
    bool picture = false;
    std::int64_t vouched = s;
    std::int64_t limit = length;
    // The walk goes on to `next` when a marker that may follow stands there;
    // else the cut shows there (or at the end of the source).
    const auto landsWell = [&](std::int64_t next) {
        if (!src.Within(next, 2)) limit = length;
        else if (!SegmentStartsAt(src, next)) limit = next;
        else return true;
        return false;
    };
    std::int64_t q = s + 2;
    for (;;) {
        q = walk.Skip(q);
        if (!src.Within(q, 2)) break;
        std::uint8_t m[4];
        src.Read(q, m, sizeof m);
        if (!MayStartSegment(m)) {
            limit = q;
            break;
        }
        vouched = q;
        const std::uint8_t marker = m[1];
        if (marker == kEndOfImage) return Found(ScanKind::Jpeg, s, q + 2 - s);
        if (marker != kStartOfScan && !IsFrameHeader(marker)) {
            const std::int64_t next = PlainNext(src, q, m);
            if (next < 0) {
                limit = src.Within(q, 4) ? q + 2 + Be16(m + 2) : length;
                break;
            }
            if (!landsWell(next)) break;
            walk.Pass(false);
            q = next;
            continue;
        }
        if (!src.Within(q, 4)) break;
        const std::int64_t segment = Be16(m + 2);
        const std::int64_t next = q + 2 + segment;
        if (next > length) break;
        if (IsFrameHeader(marker)) {
            if (!FrameHeaderHolds(src, q, segment, frame.components)) {
                limit = next;
                break;
            }
            frame.process = ProcessOf(marker);
            framed = true;
            if (!landsWell(next)) break;
            picture = true;
            q = next;
            continue;
        }
        if (!ScanHeaderHolds(src, q, segment, framed ? &frame : nullptr)) {
            limit = next;
            break;
        }
        picture = true;
        // Data cut short vouches for the scan up to its last restart marker
        // in turn; without one, the scan is vouched for up to its header's
        // start only: a cut in the header's last bytes may leave foreign
        // bytes that pass for them, and a file stored from there is then
        // still found.
        const JpegScanData data = RememberedScanData(c, next, s);
        std::uint8_t after[2];
        if (data.stop >= 0) src.Read(data.stop, after, sizeof after);
        if (data.stop < 0 || !FollowsScan(after[1])) {
            if (data.restarted > next) vouched = data.restarted;
            if (data.stop >= 0) limit = data.stop;
            break;
        }
        q = data.stop;
    }
    if (!picture) {
        walk.Rejected(q, [&](std::int64_t at) { return JpegLink(src, at); });
        return std::nullopt;
    }
    return CutShort(ScanKind::Jpeg, s, vouched, limit);
}

std::optional<Detection> DetectPNG(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    if (!src.Within(s, 8)) return std::nullopt;
    std::uint8_t h[8];
    src.Read(s, h, sizeof h);
    if (std::string_view(reinterpret_cast<const char*>(h), 8) != kPngSignature) return std::nullopt;
    const std::int64_t first = s + 8;
    ChainWalk walk(c.memo ? &c.memo->png : nullptr, s);
    PngChecks checks(src, c.memo ? &c.memo->pngChecks : nullptr, s);
    // The chunks from the second on, each holding its check value or damaged
    // in place, make the chain; it ends where the walk stops.
    const auto chainEnds = [](std::int64_t) { return ChainLink{}; };
    bool image = false;         // the walk reached the image data
    std::int64_t held = -1;     // a chunk already found to hold its check value
    std::int64_t damaged = -1;  // the first chunk damaged in place
    std::int64_t q = first;
    // The walk stops at q, whose chunk is not the picture's or is cut off:
    // the picture is cut short there, and runs on to `limit` at the latest
    // (dropped when cut before its image data, as nothing of it can be shown).
    // A damaged chunk is not vouched for: the length that leads over it may
    // be that of a chunk cut short, landing by chance on a chunk of a picture
    // stored after the cut. Files found from there on end the picture.
    const auto cut = [&](std::int64_t limit) -> std::optional<Detection> {
        if (!image) {
            walk.Rejected(q, chainEnds);
            return std::nullopt;
        }
        return CutShort(ScanKind::Png, s, damaged >= 0 ? damaged : q, limit);
    };
    for (;;) {
        // The memo jumps over no image data chunk (they are marked), so
        // `image` stays what the walk itself would have found.
        if (q != first) q = walk.Skip(q);
        if (!src.Within(q, 8)) return cut(src.Length());
        std::uint8_t chunk[8];
        src.Read(q, chunk, sizeof chunk);
        // The picture opens with its 13-byte header chunk (after the CgBI
        // chunk of pictures made for phones).
        const std::int64_t next = PngChunkEnd(chunk, q);
        if (q == first && (next < 0 || (std::memcmp(chunk + 4, "CgBI", 4) != 0 &&
                                         (std::memcmp(chunk + 4, "IHDR", 4) != 0 || Be32(chunk) != kPngHeaderChunk)))) {
            return std::nullopt;
        }
        if (next < 0) {
            // It runs on up to its first byte that no chunk head holds.
            const auto* bad = chunk[0] > kPngMaxChunk >> 24 ? chunk : std::find_if_not(chunk + 4, chunk + 8, IsLetter);
            return cut(q + (bad - chunk));
        }
        image = image || IsPngImage(chunk);
        if (next > src.Length()) return cut(next);
        if (q != held && !checks.Holds(q, Be32(chunk))) {
            // A chunk whose check value is wrong was damaged in place when
            // its length leads to a chunk that holds its own; otherwise what
            // follows is not the picture's, and it was cut there.
            std::uint8_t after[8];
            if (!src.Within(next, 8)) return cut(next);
            src.Read(next, after, sizeof after);
            const std::int64_t afterEnd = PngChunkEnd(after, next);
            if (afterEnd < 0 || afterEnd > src.Length() || !checks.Holds(next, Be32(after))) return cut(next);
            held = next;
            if (damaged < 0) damaged = q;
        }
        if (IsPngEnd(chunk)) return damaged < 0 ? Found(ScanKind::Png, s, next - s) : cut(next);
        if (q != first) walk.Pass(IsPngImage(chunk));
        q = next;
    }
}

}  // namespace cvc::scanner
