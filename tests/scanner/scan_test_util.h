#pragma once
#include <optional>
#include <string>
#include <vector>

#include "scanner/detectors/detectors.h"
#include "scanner/scan_engine.h"
#include "testkit/byte_writer.h"

namespace cvc::scantest {

// Runs one detector on `bytes` (written to a file) at signature offset `s`.
inline std::optional<scanner::Detection> DetectAt(const std::string& bytes, scanner::DetectorId id, std::int64_t s,
                                                  const scanner::MpegOptions& mpeg = {}) {
    testkit::TempFolder folder;
    testkit::WriteFileBytes(folder / "source.bin", bytes);
    auto file = foundation::BinaryFile::Open(folder / "source.bin", foundation::BinaryFile::Mode::Read);
    scanner::SourceReader reader(*file);
    scanner::DetectContext context{reader, mpeg, nullptr};
    return scanner::Detect(id, context, s);
}

inline scanner::KindSet AllKinds() {
    scanner::KindSet k;
    k.fill(true);
    return k;
}

inline scanner::KindSet Kinds(std::initializer_list<scanner::ScanKind> kinds) {
    scanner::KindSet k{};
    for (auto kind : kinds) k[scanner::KindIndex(kind)] = true;
    return k;
}

// Records what a scan reports.
class RecordingSink : public scanner::ScanSink {
public:
    void AddStatus(const std::string& line) override { lines.push_back(line); }
    void Found(const scanner::Finding& f) override { found.push_back(f); }
    void SetProgress(int percent) override { progress.push_back(percent); }
    std::vector<std::string> lines;
    std::vector<scanner::Finding> found;
    std::vector<int> progress;
};

}  // namespace cvc::scantest
