#include "scanner/reference_engine.h"

#include <algorithm>
#include <string>

namespace cvc::scantest {

using namespace scanner;

std::vector<Detection> ReferenceScan(const std::filesystem::path& source, const KindSet& kinds,
                                     std::int64_t blockLength, const MpegOptions& mpeg) {
    std::vector<Detection> found;
    auto file = foundation::BinaryFile::Open(source, foundation::BinaryFile::Mode::Read);
    if (!file) return found;
    SourceReader reader(*file);
    DetectContext context{reader, mpeg, nullptr};
    const std::int64_t length = reader.Length();

    std::int64_t base = 0;
    std::int64_t remaining = length;
    std::string carried;  // the block's first bytes, as the previous block left them (blotted)
    while (remaining >= 1) {
        // Block head: n new bytes and, after them, the 3 bytes a signature
        // that starts in the block may reach into.
        const std::int64_t n = std::min(remaining, blockLength);
        const std::int64_t textLength = std::min(length - base, n + 3);
        std::string text = carried;
        std::string bytes(static_cast<std::size_t>(textLength) - carried.size(), '\0');
        file->ReadAt(base + static_cast<std::int64_t>(carried.size()), bytes.data(), bytes.size());
        text += bytes;
        const auto limit = static_cast<std::size_t>(n);  // signatures start before it
        bool accepted = false;
        // Passes.
        for (;;) {
            std::size_t bestPos = std::string::npos;
            std::size_t bestLength = 0;
            DetectorId bestDetector = DetectorId::Bink;
            for (std::size_t d = 0; d < kDetectorCount; ++d) {
                const auto detector = static_cast<DetectorId>(d);
                if (!DetectorEnabled(detector, kinds)) continue;
                std::size_t pos = std::string::npos;
                std::size_t len = 0;
                for (const Signature& sig : Signatures()) {
                    if (sig.detector != detector) continue;
                    const std::size_t at = text.find(sig.bytes);
                    if (at < pos) pos = at;
                    len = sig.bytes.size();
                }
                if (pos < limit && pos < bestPos) {
                    bestPos = pos;
                    bestLength = len;
                    bestDetector = detector;
                }
            }
            if (bestPos == std::string::npos) break;
            std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(bestPos), bestLength, '\0');
            const std::int64_t s = base + static_cast<std::int64_t>(bestPos);
            if (auto d = Detect(bestDetector, context, s)) {
                found.push_back(*d);
                base = d->start + d->size;
                remaining = length - base;
                carried.clear();
                accepted = true;
                break;
            }
        }
        if (accepted) continue;
        remaining -= n;
        base += n;
        carried = text.substr(limit);
    }
    return found;
}

}  // namespace cvc::scantest
