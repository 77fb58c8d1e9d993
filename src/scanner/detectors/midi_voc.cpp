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
}  // namespace

std::optional<Detection> DetectMidi(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kMidiHeader];
    src.Read(s, h, sizeof h);
    if (BeI32(h + 4) != 6) return std::nullopt;
    const int tracks = Be16(h + 10);
    std::int64_t position = s + kMidiHeader;
    for (int i = 0; i < tracks; ++i) {
        // The tracks the source cut off are not there to check.
        if (!src.Within(position, 4)) break;
        std::uint8_t chunk[kChunkHead];
        src.Read(position, chunk, sizeof chunk);
        if (std::memcmp(chunk, "MTrk", 4) != 0) return std::nullopt;
        position += kChunkHead + static_cast<std::int64_t>(BeI32(chunk + 4));
    }
    return Found(ScanKind::Midi, s, position - s);
}

std::optional<Detection> DetectVoc(DetectContext& c, std::int64_t s) {
    SourceReader& src = c.source;
    std::uint8_t h[kVocHeader];
    src.Read(s, h, sizeof h);
    if (std::string_view(reinterpret_cast<const char*>(h), kVocId.size()) != kVocId) return std::nullopt;
    std::int64_t position = s + Le16(h + 20);
    for (;;) {
        if (position >= src.Length()) return Found(ScanKind::Voc, s, src.Length() - s);
        std::uint8_t block[4];
        src.Read(position, block, sizeof block);
        if (block[0] == 0) return Found(ScanKind::Voc, s, position + 1 - s);
        if (block[0] > kVocLastBlockType) return std::nullopt;
        position += 4 + (block[1] | (block[2] << 8) | (static_cast<std::int64_t>(block[3]) << 16));
    }
}

}  // namespace cvc::scanner
