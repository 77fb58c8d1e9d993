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
    std::int64_t n = 0;
    std::string text;
    while (remaining >= 1) {
        // Block head.
        std::string carried;
        if (n > 0) carried = text.substr(text.size() - std::min<std::size_t>(4, text.size()));
        const auto c = static_cast<std::int64_t>(carried.size());
        n = std::min(remaining, blockLength);
        std::string bytes(static_cast<std::size_t>(n), '\0');
        file->ReadAt(base, bytes.data(), bytes.size());
        text = carried + bytes;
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
                if (detector == DetectorId::Mod669) {
                    pos = text.find("if");
                    if (pos == std::string::npos) pos = text.find("JN");
                    len = 2;
                } else {
                    for (const Signature& sig : Signatures()) {
                        if (sig.detector != detector) continue;
                        const std::size_t at = text.find(sig.bytes);
                        if (at < pos) pos = at;
                        len = sig.bytes.size();
                    }
                }
                if (pos < bestPos) {
                    bestPos = pos;
                    bestLength = len;
                    bestDetector = detector;
                }
            }
            if (bestPos == std::string::npos) break;
            std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(bestPos), bestLength, '\0');
            const std::int64_t s = base + static_cast<std::int64_t>(bestPos) - c;
            if (auto d = Detect(bestDetector, context, s)) {
                found.push_back(*d);
                base = d->start + d->size;
                n = 0;
                remaining = length - base;
                accepted = true;
                break;
            }
        }
        if (!accepted) remaining -= n;
        if (remaining < 1) break;
        base += n;
    }
    return found;
}

}  // namespace cvc::scantest
