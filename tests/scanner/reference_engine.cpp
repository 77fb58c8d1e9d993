#include "scanner/reference_engine.h"

#include <algorithm>
#include <optional>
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
    // For each signature, where its next search starts: every occurrence is
    // examined once, and a rejected one hides no other.
    std::vector<std::int64_t> from(Signatures().size(), 0);
    // A file found later that starts before the end of those found first
    // takes the place of those that start at or after its start, and ends
    // the one it starts in.
    const auto take = [&](const Detection& d) {
        while (!found.empty() && d.start <= found.back().start) found.pop_back();
        if (!found.empty() && d.start < found.back().start + found.back().size)
            found.back().size = d.start - found.back().start;
        found.push_back(d);
    };
    // A file that runs past the end of the source ends where the next one starts.
    std::optional<Detection> waiting;
    const auto settle = [&](std::int64_t end) {
        if (waiting && end > waiting->start) {
            waiting->size = std::min(waiting->size, std::max(end, waiting->vouched) - waiting->start);
            take(*waiting);
        }
        waiting.reset();
    };
    while (remaining >= 1) {
        // Block head: n new bytes and, after them, the 3 bytes a signature
        // that starts in the block may reach into.
        const std::int64_t n = std::min(remaining, blockLength);
        const std::int64_t textLength = std::min(length - base, n + 3);
        std::string text(static_cast<std::size_t>(textLength), '\0');
        file->ReadAt(base, text.data(), text.size());
        const auto limit = static_cast<std::size_t>(n);  // signatures start before it
        bool accepted = false;
        // Passes: the earliest candidate left, detectors in their order at one position.
        for (;;) {
            std::size_t bestPos = std::string::npos;
            std::size_t bestSignature = 0;
            for (std::size_t d = 0; d < kDetectorCount; ++d) {
                const auto detector = static_cast<DetectorId>(d);
                if (!DetectorEnabled(detector, kinds)) continue;
                for (std::size_t i = 0; i < Signatures().size(); ++i) {
                    const Signature& sig = Signatures()[i];
                    if (sig.detector != detector) continue;
                    const auto start = static_cast<std::size_t>(std::max<std::int64_t>(0, from[i] - base));
                    const std::size_t at = text.find(sig.bytes, start);
                    if (at < limit && at < bestPos) {
                        bestPos = at;
                        bestSignature = i;
                    }
                }
            }
            if (bestPos == std::string::npos) break;
            const std::int64_t s = base + static_cast<std::int64_t>(bestPos);
            from[bestSignature] = s + 1;
            if (auto d = Detect(Signatures()[bestSignature].detector, context, s)) {
                settle(d->start);
                // An open-ended file waits: the passes go on as after a
                // rejected candidate, or from the end of what it vouched for.
                if (d->openEnded) {
                    waiting = *d;
                    if (d->vouched <= s) continue;
                    base = d->vouched;
                    remaining = length - base;
                    accepted = true;
                    break;
                }
                take(*d);
                base = d->start + d->size;
                remaining = length - base;
                accepted = true;
                break;
            }
        }
        if (accepted) continue;
        remaining -= n;
        base += n;
    }
    settle(length);
    return found;
}

}  // namespace cvc::scantest
