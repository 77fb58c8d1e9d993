// Standard MIDI files ("MThd", header length 6, then track-count "MTrk"
// chunks with big-endian lengths) and Creative Voice files (20-byte ID, the
// header size, then typed blocks with 3-byte lengths up to a type-0
// terminator).
#include <cstring>

#include "scanner/detectors/detectors.h"

namespace cvc::scanner {
namespace {
constexpr std::int64_t kMidiHeader = 14;
constexpr std::int64_t kChunkHead = 8;
constexpr std::int64_t kVocHeader = 26;
constexpr std::string_view kVocId = "Creative Voice File\x1A";
}  // namespace

std::optional<Detection> DetectMidi(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kMidiHeader];
    src.Read(s, h, sizeof h);
    if (BeI32(h + 4) != 6) return std::nullopt;
    const int tracks = Be16(h + 10);
    std::int64_t size = kMidiHeader;
    std::int64_t position = s + kMidiHeader;
    for (int i = 0; i < tracks; ++i) {
        std::uint8_t chunk[kChunkHead];
        if (!src.Within(position, 4)) return std::nullopt;
        src.Read(position, chunk, sizeof chunk);
        if (std::memcmp(chunk, "MTrk", 4) != 0) return std::nullopt;
        const std::int64_t step = kChunkHead + static_cast<std::int64_t>(BeI32(chunk + 4));
        size += step;
        position += step;
    }
    return Found(ScanKind::Midi, s, size);
}

std::optional<Detection> DetectVoc(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kVocHeader];
    src.Read(s, h, sizeof h);
    if (std::string_view(reinterpret_cast<const char*>(h), kVocId.size()) != kVocId) return std::nullopt;
    std::int64_t size = Le16(h + 20);
    std::int64_t position = s + size;
    // A chain that reaches the end of the source without its terminator is no whole file.
    WalkTrail trail(c.memo, &DetectorMemo::vocDead);
    for (;;) {
        if (!trail.Step(position)) return std::nullopt;
        if (position >= src.Length()) return trail.Failed(), std::nullopt;
        std::uint8_t block[4];
        src.Read(position, block, sizeof block);
        if (block[0] == 0) return Found(ScanKind::Voc, s, size + 1);
        const std::int64_t step = 4 + (block[1] | (block[2] << 8) | (static_cast<std::int64_t>(block[3]) << 16));
        position += step;
        size += step;
    }
}

}  // namespace cvc::scanner
