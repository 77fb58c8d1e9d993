// MPEG audio streams (MPEG-1, 2 and 2.5, Layers I to III), walked frame by
// frame from the candidate's 0xFF byte. A Xing or Info header in the first
// frame states the whole stream's length, which bounds the walk: two encoded
// files stored back to back stay two. The header does not vouch for the
// frames, as a source that cuts the stream short holds other files where it
// says frames are: each frame is vouched for by the next frame of the same
// stream. One in a later frame is the first frame of the next stream, as
// when encoded files are stored back to back. A stream keeps its version,
// layer and sampling rate from frame to frame: a frame that changes one
// begins the next stream too.
// An ID3v1 tag ("TAG", 128 bytes) after the last frame may be counted. What
// is wanted comes from MpegOptions.
#include <cstring>
#include <optional>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kTagBytes = 128;

// kbit/s by [MPEG-1 or lower rates][layer - 1][bit-rate index]
constexpr int kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

constexpr std::string_view kExtensions[] = {".mp1", ".mp2", ".mp3"};
constexpr std::string_view kDescriptions[] = {"FILMP1", "FILMP2", "FILMP3"};
constexpr std::string_view kPrefixes[] = {"MP1 (", "MP2 (", "MP3 ("};

struct Header {
    bool framed = false;  // sync, version and layer valid
    int version = 0;
    int layer = 0;
    int rateIndex = 0;
    int bitRateIndex = 0;
    int padding = 0;
    bool mono = false;
};

Header Parse(const std::uint8_t* h) {
    Header r;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    r.framed = h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && versionBits != 1 && layerBits != 0;
    r.version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    r.layer = 4 - layerBits;
    r.rateIndex = (h[2] >> 2) & 3;
    r.bitRateIndex = h[2] >> 4;
    r.padding = (h[2] >> 1) & 1;
    r.mono = (h[3] >> 6) == 3;
    return r;
}

// Encoders write the Xing header (VBR) or the Info header of the same layout
// (constant rate) right after the frame's side information, whose length
// depends on the version and on whether the frame is mono.
std::int64_t XingPlace(const Header& f) {
    if (f.version == 0) return f.mono ? 21 : 36;
    return f.mono ? 13 : 21;
}

bool IsXingTag(const std::uint8_t* x) { return std::memcmp(x, "Xing", 4) == 0 || std::memcmp(x, "Info", 4) == 0; }

std::int64_t FrameLength(const Header& f) {
    const std::int64_t kbps = kBitRates[f.version == 0 ? 0 : 1][f.layer - 1][f.bitRateIndex];
    const std::int64_t rate = kSampleRates[f.version][f.rateIndex];
    if (f.layer == 1) return 4 * (12000 * kbps / rate + f.padding);
    if (f.layer == 3 && f.version != 0) return 72000 * kbps / rate + f.padding;
    return 144000 * kbps / rate + f.padding;
}

// Whether a Xing header's counts describe a stream of this frame's version,
// layer and rate: the bytes at least this frame, and with a frame count, an
// average frame between the shortest and the longest frame there is. Counts
// that do not are no Xing header, and the frames are walked instead.
// Encoders count the frames after the header's own frame while the bytes
// include it: at the top bit rate every frame is the longest, so the bytes
// exceed the longest frame times the count by that frame.
bool XingFits(const Header& f, std::int32_t flags, std::int32_t frames, std::int32_t bytes) {
    if (f.rateIndex == 3) return false;
    Header shortest = f;
    shortest.bitRateIndex = 1;
    shortest.padding = 0;
    Header longest = f;
    longest.bitRateIndex = 14;
    longest.padding = 1;
    if (bytes < FrameLength(shortest)) return false;
    if (!(flags & 1)) return true;
    return frames > 0 && bytes >= FrameLength(shortest) * std::int64_t{frames} &&
           bytes <= FrameLength(longest) * (std::int64_t{frames} + 1);
}

// A Layer I frame holds, after its header (and its check word when the
// protection bit is clear), a 4-bit allocation for each subband and channel,
// one for both channels above the joint-stereo bound. 15 is forbidden, and
// the scale factors and samples that the allocations call for fit in the
// frame. Program code holds headers that chain frame to frame (every fourth
// 16-byte stub of a program's table of jumps to its libraries reads as a
// 64-byte frame): their allocations hold the stubs' 0xFF bytes.
bool LayerIFits(SourceReader& src, std::int64_t at, std::int64_t length) {
    std::uint8_t b[4 + 2 + 32] = {};
    src.Read(at, b, sizeof b);
    const int mode = b[3] >> 6;
    const int channels = mode == 3 ? 1 : 2;
    const int bound = mode == 1 ? 4 * (((b[3] >> 4) & 3) + 1) : 32;
    int nibble = (b[1] & 1) ? 8 : 12;
    std::int64_t bits = 4 * nibble;
    for (int band = 0; band < 32; ++band) {
        const int allocations = band < bound ? channels : 1;
        for (int k = 0; k < allocations; ++k, ++nibble) {
            const int a = (b[nibble / 2] >> (nibble % 2 ? 0 : 4)) & 15;
            bits += 4;
            if (a == 15) return false;
            if (a) bits += (6 + 12 * (a + 1)) * (channels / allocations);
        }
    }
    return bits <= 8 * length;
}

// A Layer I frame is padded by one slot only where its sampling rate leaves
// a fraction of a slot to its bit rate (44.1 kHz and its halves), and only
// as often as that fraction needs to keep the stream's mean bit rate:
// encoders pad as the slots lag, or never. The padding of the frames walked
// so far beyond their fractions, in 1/rate of a slot: more than one and a
// half slots is no encoder's. Code of 32-bit programs holds headers
// whose frames chain and are all padded (`e8 fc ff ff ff 83 c4`, a call to
// be relocated and a stack adjustment, every 280 bytes reads as 44.1 kHz,
// 256 kbit/s frames).
struct LayerIPadding {
    std::int64_t excess = 0;
    // Whether the frame's padding keeps within the mean rate.
    bool Keeps(const Header& f) {
        const std::int64_t rate = kSampleRates[f.version][f.rateIndex];
        const std::int64_t kbps = kBitRates[f.version == 0 ? 0 : 1][0][f.bitRateIndex];
        excess += f.padding * rate - (12000 * kbps) % rate;
        return 2 * excess <= 3 * rate;
    }
};

// Whether a walk that starts at `s` is known to be rejected: `s` is a frame
// of the last rejected walk that ended by itself.
bool KnownRejected(SourceReader& src, DetectorMemo& memo, std::int64_t s) {
    while (memo.mpegDoomedNext >= 0 && memo.mpegDoomedNext < s) {
        std::uint8_t h[4];
        src.Read(memo.mpegDoomedNext, h, sizeof h);
        const Header f = Parse(h);
        memo.mpegDoomedNext += f.framed && f.rateIndex != 3 && f.bitRateIndex != 0 && f.bitRateIndex != 15
                                   ? FrameLength(f)
                                   : memo.mpegDoomedEnd;
        if (memo.mpegDoomedNext >= memo.mpegDoomedEnd) memo.mpegDoomedNext = -1;
    }
    return memo.mpegDoomedNext == s;
}
}  // namespace

MpegFrame DecodeMpegHeader(const std::uint8_t* h) {
    const Header f = Parse(h);
    if (!f.framed || f.rateIndex == 3 || f.bitRateIndex == 0 || f.bitRateIndex == 15) return {};
    return MpegFrame{f.version, f.layer, static_cast<int>(FrameLength(f))};
}

std::optional<Detection> DetectMpegAudio(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    const MpegOptions& o = c.mpeg;
    if (c.memo && KnownRejected(src, *c.memo, s)) return std::nullopt;

    std::int64_t position = s;
    std::int64_t size = 0;
    double frames = 0;
    int firstLayer = 0;
    std::optional<Header> first;
    bool stoppedByLimit = false;
    LayerIPadding padding;
    // Stopped by padding beyond the mean rate: a walk from a later frame
    // may go on further, so the walk says nothing of it.
    bool overPadded = false;
    // Where a Xing or Info header in the first frame says the stream ends,
    // and the frame count it gives.
    std::int64_t bound = -1;
    double statedFrames = 0;
    // An Info header (where a Xing header would be) marks a stream of one
    // bit rate, as LAME and ffmpeg write it: the frames after the header's
    // own share it (that frame may be of a higher one, to hold the header).
    // A frame of another begins the next stream, as when the source cut
    // the stream on a frame and another of its sampling rate follows.
    bool constantRate = false;
    int audioBitRate = -1;
    // The frames walked, for the memo when the stream is rejected.
    std::int64_t secondFrame = -1;
    std::int64_t lastHeader = s;
    // The last frame walked: nothing after it checked its data.
    std::int64_t lastFrame = -1;
    // A walk from a later frame sees no header: it counts its frames itself.
    auto rejected = [&]() -> std::optional<Detection> {
        if (c.memo && !stoppedByLimit && !overPadded && bound < 0 && secondFrame >= 0 && secondFrame < lastHeader) {
            c.memo->mpegDoomedNext = secondFrame;
            c.memo->mpegDoomedEnd = lastHeader;
        }
        return std::nullopt;
    };
    for (;;) {
        lastHeader = position;
        if (bound >= 0 && position >= bound) {
            stoppedByLimit = true;
            break;
        }
        if (src.Length() - position < 4) break;
        std::uint8_t h[4];
        src.Read(position, h, sizeof h);
        const Header f = Parse(h);
        if (f.framed && first &&
            (f.version != first->version || f.layer != first->layer || f.rateIndex != first->rateIndex))
            break;
        if (o.vbr == 1 && f.framed) {
            std::uint8_t x[16];
            src.Read(position + XingPlace(f), x, sizeof x);
            if (IsXingTag(x)) {
                // Only a stream's first frame carries one: this frame begins the next stream.
                if (position != s) break;
                const std::int32_t flags = BeI32(x + 4);
                const std::int32_t bytes = BeI32(x + 12);
                if ((flags & 2) && XingFits(f, flags, BeI32(x + 8), bytes)) {
                    bound = s + bytes;
                    statedFrames = (flags & 1) ? BeI32(x + 8) : o.frameMin;
                    constantRate = std::memcmp(x, "Info", 4) == 0;
                }
            }
        }
        if (!f.framed) break;
        if (firstLayer == 0) firstLayer = f.layer;
        if (f.rateIndex == 3) break;
        if (!o.Wanted(f.version, f.layer)) return rejected();
        if (f.bitRateIndex == 0 || f.bitRateIndex == 15) break;
        if (constantRate && position != s) {
            if (audioBitRate < 0) audioBitRate = f.bitRateIndex;
            else if (f.bitRateIndex != audioBitRate) break;
        }
        const std::int64_t length = FrameLength(f);
        if (f.layer == 1 && !LayerIFits(src, position, length)) break;
        if (f.layer == 1 && !padding.Keeps(f)) {
            overPadded = true;
            break;
        }
        if (!first) first = f;
        lastFrame = position;
        position += length;
        size += length;
        frames += 1;
        if (secondFrame < 0) secondFrame = position;
        if (bound >= 0) continue;
        if (o.sizeMaxOn == 1 && static_cast<double>(size) >= o.sizeMax) {
            stoppedByLimit = true;
            break;
        }
        if (o.frameMaxOn == 1 && frames >= o.frameMax) {
            stoppedByLimit = true;
            break;
        }
    }
    const double walked = frames;
    if (bound >= 0) {
        // The stated length bounds the frames; the count is the header's.
        frames = statedFrames;
        if (position > bound) {
            size -= position - bound;
            position = bound;
        }
    }
    // The minimums keep out chance chains of frame headers, which no
    // stream whose Info (Xing) header states its length is, once the next
    // frame vouches for the header's own: a sound effect of lame or ffmpeg,
    // 0.2 s long, holds 9 frames in 2 KB.
    const bool stated = bound >= 0 && walked >= 2;
    const bool wanted = size > 0 && frames > 0 &&
                        (stated || ((o.sizeMinOn != 1 || static_cast<double>(size) >= o.sizeMin) &&
                                    (o.frameMinOn != 1 || frames >= o.frameMin)));
    if (!wanted) return rejected();
    // Where the frames' bytes stop being checked: nothing after the last
    // frame checks it, but a tag after it, whose text nothing checks. Even
    // the last header may be one that a cut in it left to the bytes after
    // the cut to complete: only its first byte is surely the stream's.
    std::int64_t unchecked = lastFrame < 0 ? -1 : lastFrame + 1;
    if (o.tag == 1 && src.Within(position, 3)) {
        std::uint8_t t[3];
        src.Read(position, t, sizeof t);
        if (std::memcmp(t, "TAG", 3) == 0) {
            size += kTagBytes;
            if (unchecked >= 0) unchecked = position + 1;
        }
    }
    if (s + size > src.Length()) size = src.Length() - s;
    // The last frame's data, or the tag's text, may hold the start of the
    // files after a stream cut there: the scan looks into it, and the first
    // file it finds there ends the stream.
    Detection d = unchecked < 0 ? Found(ScanKind::Mpeg, s, size) : CutShort(ScanKind::Mpeg, s, unchecked, s + size);
    d.typeCode = static_cast<std::uint8_t>(110 + firstLayer);
    d.extension = kExtensions[firstLayer - 1];
    d.descriptionKey = kDescriptions[firstLayer - 1];
    d.statusPrefix = kPrefixes[firstLayer - 1];
    return d;
}

}  // namespace cvc::scanner
