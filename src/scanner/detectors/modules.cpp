// Tracker music modules, measured by adding up their header, tables,
// patterns and sample data: 669 ("if" or "JN", 497-byte header, 25-byte
// sample records), Impulse Tracker ("IMPM", the module ends with the sample
// data stored last), FastTracker 2 XM ("Extended Module: ", patterns then
// instruments with their samples) and Scream Tracker 3 ("SCRM" 44 bytes into
// the header, parapointers in 16-byte units; a module that runs past the end
// of the source is cut there). Records that lie past the end of the source
// read as zeros.
#include <algorithm>
#include <cstring>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t k669Header = 497;
constexpr std::int64_t k669Sample = 25;
constexpr std::int64_t k669Pattern = 1536;  // 64 rows x 8 channels x 3 bytes
constexpr std::int64_t kItHeader = 192;
constexpr std::int64_t kItSampleHeader = 80;
constexpr int kItFlagsAt = 18;
constexpr int kItLengthAt = 48;
constexpr int kItPointerAt = 72;
constexpr std::uint8_t kItHasData = 1;
constexpr std::uint8_t kIt16Bit = 2;
constexpr std::uint8_t kItStereo = 4;
constexpr std::uint8_t kItCompressed = 8;
constexpr std::int64_t kItBlockBytes = 0x8000;
constexpr std::int64_t kXmHeader = 336;
constexpr std::int64_t kXmHeaderSizeAt = 60;
constexpr std::int64_t kXmPatternHeader = 9;
constexpr std::int64_t kXmInstrument = 29;
constexpr std::int64_t kXmSampleHeader = 40;
constexpr std::int64_t kXmMinHeaderSize = 20;     // the fields before the order table
constexpr std::int64_t kXmMaxPartHeader = 0x10000;  // far above any tracker's, below a text's
constexpr int kXmMaxRows = 256;
constexpr int kXmMaxSamples = 16;  // an instrument's keymap names samples 0 to 15
constexpr std::uint8_t kXmLoopBits = 3;  // 3 is no loop type
constexpr std::int64_t kS3mSignatureAt = 44;
constexpr std::int64_t kS3mHeader = 96;
constexpr std::int64_t kS3mInstrument = 80;
constexpr int kS3mEndMarkAt = 28;
constexpr int kS3mFileTypeAt = 29;
constexpr std::uint8_t kS3mModuleType = 16;
constexpr std::uint8_t kS3mSampled = 1;
constexpr int kS3mSampleTagAt = 76;
constexpr std::uint8_t kS3mStereo = 2;
constexpr std::uint8_t kS3m16Bit = 4;

constexpr int k669SamplesAt = 110;
constexpr int k669PatternsAt = 111;
constexpr int k669LoopAt = 112;
constexpr int k669OrdersAt = 113;
constexpr int k669TempoAt = 241;
constexpr int k669BreakAt = 369;
constexpr int k669Orders = 128;
constexpr int k669MaxSamples = 64;
constexpr int k669MaxPatterns = 128;
constexpr int k669MinTempo = 1;
constexpr int k669MaxTempo = 15;
constexpr int k669MaxBreak = 63;  // the last of a pattern's 64 rows
constexpr std::uint8_t k669NoOrder = 0xFF;
constexpr std::uint8_t k669OrderMark = 0xFE;  // players take it like the end mark
// The module library refuses a sample of 64 MiB or more; without this bound a
// length read from whatever follows a false header hides gigabytes.
constexpr std::int64_t k669MaxSampleLength = 0x4000000 - 1;

// "if" and "JN" turn up every 32 KiB of random bytes, and a
// false module would hide the files behind it: the whole header must be one.
// The loop order is a place in the order list; every order is a pattern or
// one of the marks FE and FF, and the orders played have a speed and a break
// row. A speed of 0 would never advance a row: it is what zero padding after
// "if" at the end of a text gives, not what a module holds.
bool Is669Header(const std::uint8_t* h) {
    const int patterns = h[k669PatternsAt];
    if (h[k669SamplesAt] > k669MaxSamples || patterns > k669MaxPatterns || h[k669LoopAt] >= k669Orders) return false;
    for (int i = 0; i < k669Orders; ++i) {
        const int order = h[k669OrdersAt + i];
        if (order == k669NoOrder || order == k669OrderMark) continue;
        const int tempo = h[k669TempoAt + i];
        if (order >= patterns || tempo < k669MinTempo || tempo > k669MaxTempo || h[k669BreakAt + i] > k669MaxBreak)
            return false;
    }
    return true;
}

}  // namespace

std::optional<Detection> Detect669(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[k669Header];
    src.Read(s, h, sizeof h);
    const int samples = h[k669SamplesAt];
    const int patterns = h[k669PatternsAt];
    if (!Is669Header(h)) return std::nullopt;
    std::int64_t size = k669Header + k669Sample * samples + k669Pattern * patterns;
    for (int i = 0; i < samples; ++i) {
        std::uint8_t record[k669Sample];
        src.Read(s + k669Header + k669Sample * i, record, sizeof record);
        const std::int32_t length = LeI32(record + 13);
        if (length < 0 || length > k669MaxSampleLength || length > src.Length()) return std::nullopt;
        size += length;
    }
    return Found(ScanKind::Mod669, s, size);
}

namespace {
// Bytes of a sample's data: its length counts samples, two bytes each when
// 16-bit and twice over when stereo. Compressed data is a chain of blocks,
// each a 16-bit length and that many bytes, one per 32 KiB of decoded bytes
// and channel. -1 when a block runs out of the source before the chain ends.
std::int64_t ItSampleBytes(SourceReader& src, std::int64_t data, const std::uint8_t* sample) {
    const std::uint8_t flags = sample[kItFlagsAt];
    const std::int64_t length = Le32(sample + kItLengthAt);
    const std::int64_t width = (flags & kIt16Bit) ? 2 : 1;
    const std::int64_t channels = (flags & kItStereo) ? 2 : 1;
    if (!(flags & kItCompressed)) return length * width * channels;
    const std::int64_t perBlock = kItBlockBytes / width;
    std::int64_t q = data;
    for (std::int64_t c = 0; c < channels; ++c) {
        for (std::int64_t done = 0; done < length; done += perBlock) {
            if (!src.Within(q, 2)) return -1;
            std::uint8_t block[2];
            src.Read(q, block, sizeof block);
            q += 2 + Le16(block);
        }
    }
    return q - data;
}
}  // namespace

// The module ends with the sample data that lies last in it, as the sample
// headers ("IMPS", their sample-present flag set) place and measure it.
std::optional<Detection> DetectIT(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kItHeader];
    src.Read(s, h, sizeof h);
    const std::int16_t ordNum = LeI16(h + 32);
    const std::int16_t insNum = LeI16(h + 34);
    const std::int16_t smpNum = LeI16(h + 36);
    std::int64_t table = kItHeader + ordNum + 4 * static_cast<std::int64_t>(insNum);
    std::int64_t maxPointer = 0;
    std::uint8_t last[kItSampleHeader] = {};  // the header of the sample whose data lies last
    bool pastEnd = false;
    for (int i = 0; i < smpNum; ++i, table += 4) {
        // Past the end every offset reads 0: the same header each time, which
        // changes nothing after the first.
        if (s + table >= src.Length()) {
            if (pastEnd) break;
            pastEnd = true;
        }
        std::uint8_t entry[4];
        if (!src.Read(s + table, entry, sizeof entry)) return std::nullopt;
        std::uint8_t sample[kItSampleHeader];
        const std::int64_t header = s + LeI32(entry);
        if (!src.Read(header, sample, sizeof sample)) return std::nullopt;
        // "IMPM" alone passes twice in 8 GiB of random bytes, and a module cut
        // by the end of the source is kept: the sample headers inside the
        // source must be there.
        if (header >= src.Length()) continue;
        if (std::memcmp(sample, "IMPS", 4) != 0) return std::nullopt;
        if (!(sample[kItFlagsAt] & kItHasData)) continue;
        const std::int32_t pointer = LeI32(sample + kItPointerAt);
        if (pointer > maxPointer) {
            maxPointer = pointer;
            std::memcpy(last, sample, sizeof last);
        }
    }
    if (maxPointer <= 0) return std::nullopt;
    // Only the last sample's blocks are walked: walking each rising one
    // would go over the same bytes once per sample header.
    const std::int64_t bytes = ItSampleBytes(src, s + maxPointer, last);
    if (bytes < 0) return Found(ScanKind::It, s, src.Length() - s);
    const std::int64_t size = maxPointer + bytes;
    if (size <= 0) return std::nullopt;
    return Found(ScanKind::It, s, size);
}

// "Extended Module: " is text that documents and libraries hold too, and
// a module cut by the end of the source is kept: every pattern and
// instrument header inside the source must be one, so that the sizes added
// up are sizes of the module's own parts.
std::optional<Detection> DetectXM(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kXmHeader];
    src.Read(s, h, sizeof h);
    const std::int16_t channels = LeI16(h + 68);
    const std::int16_t patterns = LeI16(h + 70);
    const std::int16_t instruments = LeI16(h + 72);
    if (std::memcmp(h, "Extended Module: ", 17) != 0 || channels < 0 || channels > 32 || instruments < 0 ||
        instruments > 128 || patterns < 0 || patterns > 256)
        return std::nullopt;
    const std::int64_t headerSize = LeI32(h + kXmHeaderSizeAt);
    if (headerSize < kXmMinHeaderSize || headerSize > kXmMaxPartHeader) return std::nullopt;
    std::int64_t size = headerSize + kXmHeaderSizeAt;
    for (int i = 0; i < patterns; ++i) {
        if (!src.Within(s + size, kXmPatternHeader)) return Found(ScanKind::Xm, s, size);
        std::uint8_t p[kXmPatternHeader];
        src.Read(s + size, p, sizeof p);
        const std::int64_t length = LeI32(p);
        const int rows = Le16(p + 5);
        if (length < kXmPatternHeader || length > kXmMaxPartHeader || p[4] != 0 || rows < 1 || rows > kXmMaxRows)
            return std::nullopt;
        size += length + Le16(p + 7);
    }
    for (int i = 0; i < instruments; ++i) {
        if (!src.Within(s + size, kXmInstrument + 4)) return Found(ScanKind::Xm, s, size);
        std::uint8_t in[kXmInstrument + 4];
        src.Read(s + size, in, sizeof in);
        const std::int64_t instrumentSize = LeI32(in);
        const std::int16_t samples = LeI16(in + 27);
        if (instrumentSize < kXmInstrument || instrumentSize > kXmMaxPartHeader || samples < 0 ||
            samples > kXmMaxSamples)
            return std::nullopt;
        size += instrumentSize;
        if (samples == 0) continue;
        if (LeI32(in + kXmInstrument) != kXmSampleHeader) return std::nullopt;
        std::int64_t at = s + size;
        size += samples * kXmSampleHeader;
        for (int k = 0; k < samples; ++k, at += kXmSampleHeader) {
            if (!src.Within(at, kXmSampleHeader)) break;  // the rest read as zero lengths
            std::uint8_t sh[kXmSampleHeader];
            src.Read(at, sh, sizeof sh);
            const std::int32_t length = LeI32(sh);
            if (length < 0 || (sh[14] & kXmLoopBits) == kXmLoopBits) return std::nullopt;
            size += length;
        }
    }
    return Found(ScanKind::Xm, s, size);
}

// The module ends where the furthest of its parts ends, as its parapointers
// place them: the instrument records, the sample data (the memory segment
// of a sampled instrument, its length doubled for 16-bit and for stereo
// samples) and the packed patterns (each of the length it stores). Trackers
// pad the parts to 16 bytes but not the last, so adding up padded parts is
// off by a few bytes.
std::optional<Detection> DetectS3M(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    const std::int64_t p = s - kS3mSignatureAt;
    std::uint8_t h[kS3mHeader];
    if (!src.Read(p, h, sizeof h)) return std::nullopt;
    const std::int16_t ordNum = LeI16(h + 32);
    const std::int16_t insNum = LeI16(h + 34);
    const std::int16_t patNum = LeI16(h + 36);
    // A module cut by the end of the source is kept, so a false one would
    // swallow the rest of it: the header's end mark and file type must be there.
    if (h[kS3mEndMarkAt] != 0x1A || h[kS3mFileTypeAt] != kS3mModuleType || ordNum < 0 || insNum < 0 || patNum < 0)
        return std::nullopt;
    std::int64_t table = kS3mHeader + ordNum;
    std::int64_t end = table + 2 * static_cast<std::int64_t>(insNum) + 2 * static_cast<std::int64_t>(patNum);
    const auto parapointers = [&](std::int64_t count, auto&& part) {
        for (std::int64_t i = 0; i < count; ++i, table += 2) {
            if (p + table >= src.Length()) return true;  // cut off with the rest
            std::uint8_t pp[2];
            if (!src.Read(p + table, pp, sizeof pp)) return false;
            const std::int64_t at = 16 * static_cast<std::int64_t>(Le16(pp));
            if (at > 0 && !part(at)) return false;
        }
        return true;
    };
    const bool whole = parapointers(insNum, [&](std::int64_t at) {
        std::uint8_t in[kS3mInstrument];
        if (!src.Read(p + at, in, sizeof in)) return false;
        end = std::max(end, at + kS3mInstrument);
        if (in[0] == kS3mSampled) {
            // A sampled instrument's record ends with its tag; without it the
            // memory segment and length are no sample's.
            if (std::memcmp(in + kS3mSampleTagAt, "SCRS", 4) != 0) return false;
            const std::int64_t data = 16 * ((static_cast<std::int64_t>(in[13]) << 16) | Le16(in + 14));
            std::int64_t bytes = Le32(in + 16);
            if (in[31] & kS3mStereo) bytes *= 2;
            if (in[31] & kS3m16Bit) bytes *= 2;
            if (data > 0 && bytes > 0) end = std::max(end, data + bytes);
        }
        return true;
    }) && parapointers(patNum, [&](std::int64_t at) {
        std::uint8_t packed[2];
        if (!src.Read(p + at, packed, sizeof packed)) return false;
        end = std::max(end, at + std::max<std::int64_t>(2, Le16(packed)));
        return true;
    });
    if (!whole || end <= 0) return std::nullopt;
    return Found(ScanKind::S3m, p, end);
}

}  // namespace cvc::scanner
