// MPEG audio streams (MPEG-1, 2 and 2.5, Layers I to III), walked frame by
// frame from the candidate's 0xFF byte. A Xing or Info header in the first
// frame may give the whole stream's length; one in a later frame is the first
// frame of the next stream, as when encoded files are stored back to back.
// A stream keeps its version, layer and sampling rate from frame to frame:
// a frame that changes one begins the next stream too.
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
    // The frames walked, for the memo when the stream is rejected.
    std::int64_t secondFrame = -1;
    std::int64_t lastHeader = s;
    // The last frame walked: nothing after it checked its data.
    std::int64_t lastFrame = -1;
    auto rejected = [&]() -> std::optional<Detection> {
        if (c.memo && !stoppedByLimit && secondFrame >= 0 && secondFrame < lastHeader) {
            c.memo->mpegDoomedNext = secondFrame;
            c.memo->mpegDoomedEnd = lastHeader;
        }
        return std::nullopt;
    };
    for (;;) {
        lastHeader = position;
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
                    if (firstLayer == 0) firstLayer = f.layer;
                    size = bytes;
                    frames = (flags & 1) ? BeI32(x + 8) : o.frameMin;
                    position += bytes;
                    break;
                }
            }
        }
        if (!f.framed) break;
        if (firstLayer == 0) firstLayer = f.layer;
        if (f.rateIndex == 3) break;
        if (!o.Wanted(f.version, f.layer)) return rejected();
        if (f.bitRateIndex == 0 || f.bitRateIndex == 15) break;
        const std::int64_t length = FrameLength(f);
        if (!first) first = f;
        lastFrame = position;
        position += length;
        size += length;
        frames += 1;
        if (secondFrame < 0) secondFrame = position;
        if (o.sizeMaxOn == 1 && static_cast<double>(size) >= o.sizeMax) {
            stoppedByLimit = true;
            break;
        }
        if (o.frameMaxOn == 1 && frames >= o.frameMax) {
            stoppedByLimit = true;
            break;
        }
    }
    const bool wanted = size > 0 && frames > 0 && (o.sizeMinOn != 1 || static_cast<double>(size) >= o.sizeMin) &&
                        (o.frameMinOn != 1 || frames >= o.frameMin);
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
    // file it finds there ends the stream. A stream measured by its Xing
    // header is taken as long as that says.
    Detection d = unchecked < 0 ? Found(ScanKind::Mpeg, s, size) : CutShort(ScanKind::Mpeg, s, unchecked, s + size);
    d.typeCode = static_cast<std::uint8_t>(110 + firstLayer);
    d.extension = kExtensions[firstLayer - 1];
    d.descriptionKey = kDescriptions[firstLayer - 1];
    d.statusPrefix = kPrefixes[firstLayer - 1];
    return d;
}

}  // namespace cvc::scanner
