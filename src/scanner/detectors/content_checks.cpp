/*
 * Decides whether a byte range is exactly filled by one picture, by zeros or by MPEG audio frames.
 * Each check refuses a range that ends past the source before reading any of it. Pictures are
 * measured by their format's detector, while frames are walked header by header, with their chain
 * left in the memo for later walks.
 */
#include "scanner/detectors/content_checks.h"

#include <cstring>

namespace cvc::scanner {
namespace {
constexpr std::int64_t kZeroPiece = 4096;
constexpr std::int64_t kMpegHead = 4;
}  // namespace

bool HoldsPicture(SourceReader& src, std::int64_t from, std::int64_t to) {
    if (!src.Within(from, 8) || to > src.Length()) return false;
    std::uint8_t h[8];
    src.Read(from, h, sizeof h);
    const MpegOptions mpeg;
    DetectContext own{src, mpeg, nullptr};
    std::optional<Detection> found;
    if (std::memcmp(h, "\xFF\xD8\xFF", 3) == 0) found = DetectJPEG(own, from);
    else if (std::memcmp(h, "\x89PNG\r\n\x1A\n", 8) == 0) found = DetectPNG(own, from);
    // Equal sizes rule out bytes left over after the picture.
    return found && !found->openEnded && found->start == from && found->size == to - from;
}

bool AllZero(SourceReader& src, std::int64_t from, std::int64_t to) {
    if (to > src.Length()) return false;
    std::uint8_t piece[kZeroPiece];
    // An empty range reads nothing and passes; 5000 bytes are read as 4096, then 904.
    for (std::int64_t q = from; q < to; q += kZeroPiece) {
        const std::int64_t n = std::min(kZeroPiece, to - q);
        src.Read(q, piece, static_cast<std::size_t>(n));
        if (std::any_of(piece, piece + n, [](std::uint8_t b) { return b != 0; })) return false;
    }
    return true;
}

bool MpegFramesFill(SourceReader& src, std::int64_t from, std::int64_t to, ChainMemo* memo, std::int64_t candidate,
                    std::int64_t* last) {
    if (to > src.Length() || to <= from) return false;
    // A frame whose header decodes, and where the chain goes on from it.
    const auto link = [&](std::int64_t q) -> ChainLink {
        if (!src.Within(q, kMpegHead)) return {};
        std::uint8_t h[kMpegHead];
        src.Read(q, h, sizeof h);
        const MpegFrame frame = DecodeMpegHeader(h);
        // A zero length would leave the walk standing at `q` forever.
        if (frame.length <= 0) return {};
        return {.next = q + frame.length};
    };
    ChainWalk walk(memo, candidate);
    for (std::int64_t q = from;;) {
        if (q != from) q = walk.Skip(q, to);
        if (q == to || q > to) {
            // A frame that overshoots `to` fails the check, yet its chain is still kept.
            walk.CutOff(q, link);
            return q == to;
        }
        const ChainLink frame = link(q);
        if (frame.next < 0) {
            walk.Rejected(q, link);
            return false;
        }
        // Pass samples the position Reach set, and the first frame never went through Reach.
        if (q != from) walk.Pass(false);
        if (last) *last = q;
        q = frame.next;
    }
}

}  // namespace cvc::scanner
