// Standard MIDI files ("MThd", header length 6, then track-count "MTrk"
// chunks with big-endian lengths) and Creative Voice files (20-byte ID, the
// header size, then blocks of types 1 to 9 with 3-byte lengths up to a type-0
// terminator). A file the source cuts short is kept, cut.
#include <cstring>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kMidiHeader = 14;
constexpr std::int64_t kChunkHead = 8;
constexpr std::int64_t kVocHeader = 26;
constexpr std::string_view kVocId = "Creative Voice File\x1A";
constexpr std::uint8_t kVocLastBlockType = 9;
constexpr std::uint16_t kVocCheckAdd = 0x1234;
constexpr std::int64_t kEndOfTrackBytes = 3;
constexpr char kEndOfTrack[] = "\xFF\x2F\x00";

// A track, "MTrk" and a big-endian length, ends with the end-of-track event
// (when the source holds its end).
ChainLink MidiLink(SourceReader& src, std::int64_t q) {
    if (!src.Within(q, 4)) return {};
    std::uint8_t chunk[kChunkHead];
    src.Read(q, chunk, sizeof chunk);
    const std::int32_t length = BeI32(chunk + 4);
    if (std::memcmp(chunk, "MTrk", 4) != 0 || length < kEndOfTrackBytes) return {};
    const std::int64_t end = q + kChunkHead + static_cast<std::int64_t>(length);
    if (src.Within(end - kEndOfTrackBytes, kEndOfTrackBytes)) {
        std::uint8_t last[kEndOfTrackBytes];
        src.Read(end - kEndOfTrackBytes, last, sizeof last);
        if (std::memcmp(last, kEndOfTrack, kEndOfTrackBytes) != 0) return {};
    }
    return {end};
}

// Where the block whose first 4 bytes (its type and 3-byte length) are
// `block` ends; -1 for the terminator and types past 9.
std::int64_t VocBlockEnd(const std::uint8_t* block, std::int64_t q) {
    if (block[0] == 0 || block[0] > kVocLastBlockType) return -1;
    return q + 4 + (block[1] | (block[2] << 8) | (static_cast<std::int64_t>(block[3]) << 16));
}

// A block of types 1 to 9; the terminator and other types end the chain.
ChainLink VocLink(SourceReader& src, std::int64_t q) {
    if (q >= src.Length()) return {};
    std::uint8_t block[4];
    src.Read(q, block, sizeof block);
    return {VocBlockEnd(block, q)};
}
}  // namespace

// Every track ends with the end-of-track event (FF 2F 00), which makes its
// length believable: "MThd" in a document or a library comes with lengths
// of anything.
std::optional<Detection> DetectMidi(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kMidiHeader];
    src.Read(s, h, sizeof h);
    if (BeI32(h + 4) != 6) return std::nullopt;
    const int tracks = Be16(h + 10);
    ChainWalk walk(c.memo ? &c.memo->midi : nullptr, s);
    const auto rejected = [&](std::int64_t at) {
        walk.Rejected(at, [&](std::int64_t q) { return MidiLink(src, q); });
        return std::optional<Detection>();
    };
    std::int64_t position = s + kMidiHeader;
    for (std::int64_t i = 0; i < tracks;) {
        const ChainMemo::Landing landing = walk.Reach(position, ChainWalk::kNoLimit, tracks - i);
        position = landing.at;
        i += landing.passed;
        if (i == tracks) break;
        // The tracks the source cut off are not there to check.
        if (!src.Within(position, 4)) {
            walk.CutOff(position, [&](std::int64_t q) { return MidiLink(src, q); });
            break;
        }
        const ChainLink track = MidiLink(src, position);
        if (track.next < 0) return rejected(position);
        walk.Pass(track.marked);
        position = track.next;
        ++i;
    }
    return Found(ScanKind::Midi, s, position - s);
}

// The header's check value is the version's complement plus 1234h, and its
// size is where the blocks begin, after the header.
std::optional<Detection> DetectVoc(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kVocHeader];
    src.Read(s, h, sizeof h);
    if (std::string_view(reinterpret_cast<const char*>(h), kVocId.size()) != kVocId) return std::nullopt;
    const std::uint16_t headerSize = Le16(h + 20);
    const std::uint16_t version = Le16(h + 22);
    if (headerSize < kVocHeader || Le16(h + 24) != static_cast<std::uint16_t>(~version + kVocCheckAdd))
        return std::nullopt;
    ChainWalk walk(c.memo ? &c.memo->voc : nullptr, s);
    std::int64_t position = s + headerSize;
    for (;;) {
        position = walk.Skip(position);
        if (position >= src.Length()) return Found(ScanKind::Voc, s, src.Length() - s);
        std::uint8_t block[4];
        src.Read(position, block, sizeof block);
        if (block[0] == 0) return Found(ScanKind::Voc, s, position + 1 - s);
        const std::int64_t next = VocBlockEnd(block, position);
        if (next < 0) {
            walk.Rejected(position, [&](std::int64_t q) { return VocLink(src, q); });
            return std::nullopt;
        }
        walk.Pass(false);
        position = next;
    }
}

}  // namespace cvc::scanner
