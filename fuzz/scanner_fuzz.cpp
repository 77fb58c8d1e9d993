// The scan over hostile bytes. The first byte picks one detector (0 to 17) or
// every kind; the second sets the block length and the MPEG switches; the
// rest is the scanned file. Every finding must lie inside the file, and the
// detectors must give the same answer with and without their memo.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_scratch.h"

#include "scanner/detectors/detectors.h"
#include "scanner/scan_engine.h"

namespace {

using namespace cvc::scanner;

void Expect(bool holds) {
    if (!holds) std::abort();
}

KindSet KindsFor(std::uint8_t selector) {
    KindSet kinds{};
    if (selector >= kDetectorCount) {
        kinds.fill(true);
        return kinds;
    }
    for (std::size_t k = 0; k < kKindCount; ++k) {
        KindSet one{};
        one[k] = true;
        if (DetectorEnabled(static_cast<DetectorId>(selector), one)) kinds[k] = true;
    }
    return kinds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static cvc::fuzzing::ScratchFolder scratch("scanner");
    if (size < 2) return 0;
    const std::uint8_t selector = data[0];
    const std::uint8_t switches = data[1];
    const auto path = scratch.Write("source.bin", data + 2, size - 2);
    const auto length = static_cast<std::int64_t>(size - 2);

    ScanOptions options;
    options.source = path;
    options.kinds = KindsFor(selector);
    static constexpr std::int64_t kBlocks[] = {1, 3, 16, 4096};
    options.bufferLength = kBlocks[switches & 3];
    options.mpeg.vbr = (switches >> 2) & 1;
    options.mpeg.tag = (switches >> 3) & 1;
    options.mpeg.frameMaxOn = (switches >> 4) & 1;
    options.mpeg.frameMax = 3;
    options.mpeg.frameMin = (switches >> 5) & 1 ? 1 : 20;
    options.mpeg.sizeMin = (switches >> 5) & 1 ? 0 : 2048;
    if ((switches >> 6) & 1)
        for (auto& v : options.mpeg.layers) v = {1, 1, 1};

    ScanSink sink;
    ScanOutcome outcome = RunScan(options, sink);
    Expect(outcome.end == ScanEnd::Finished);
    std::int64_t total = 0;
    for (const Finding& f : outcome.findings) {
        Expect(f.offset >= 0 && f.size > 0 && f.offset + f.size <= length);
        total += f.size;
    }
    Expect(total == outcome.totalBytes);

    auto file = cvc::foundation::BinaryFile::Open(path, cvc::foundation::BinaryFile::Mode::Read);
    Expect(file.ok());
    SourceReader plain(*file);
    SourceReader cached(*file);
    cached.EnableCache(64);
    DetectorMemo memo;
    for (std::size_t d = 0; d < kDetectorCount; ++d) {
        if (selector < kDetectorCount && d != selector) continue;
        memo = DetectorMemo{};
        for (std::int64_t s = 0; s < length; s += 1 + (s & 7)) {
            DetectContext a{plain, options.mpeg, nullptr};
            DetectContext b{cached, options.mpeg, &memo};
            auto x = Detect(static_cast<DetectorId>(d), a, s);
            auto y = Detect(static_cast<DetectorId>(d), b, s);
            Expect(x.has_value() == y.has_value());
            if (x)
                Expect(x->start == y->start && x->size == y->size && x->typeCode == y->typeCode &&
                       x->openEnded == y->openEnded && x->vouched == y->vouched);
        }
    }
    return 0;
}
