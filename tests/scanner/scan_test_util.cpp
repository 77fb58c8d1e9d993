#include "scanner/scan_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace cvc::scantest {

scanner::ScanOutcome ScanAllKinds(testkit::TempFolder& folder, const std::string& bytes, scanner::ScanSink& sink) {
    testkit::WriteFileBytes(folder / "Game.dat", bytes);
    scanner::ScanOptions o;
    o.source = folder / "Game.dat";
    o.kinds = AllKinds();
    return scanner::RunScan(o, sink);
}

std::vector<FindingKey> ScanKeys(testkit::TempFolder& folder, const std::string& bytes, scanner::ScanEnd* end) {
    RecordingSink sink;
    const scanner::ScanOutcome outcome = ScanAllKinds(folder, bytes, sink);
    if (end) *end = outcome.end;
    std::vector<FindingKey> found;
    for (const auto& f : outcome.findings) found.emplace_back(f.kind, f.offset, f.size);
    return found;
}

std::vector<FindingKey> ScanKeys(const std::string& bytes) {
    testkit::TempFolder folder;
    return ScanKeys(folder, bytes);
}

Walked WalkCandidates(const std::string& bytes, scanner::DetectorId detector, bool withMemo) {
    DetectSource source(bytes, withMemo);
    std::vector<std::int64_t> candidates;
    for (const auto& sig : scanner::Signatures()) {
        if (sig.detector != detector) continue;
        for (auto at = bytes.find(sig.bytes); at != std::string::npos; at = bytes.find(sig.bytes, at + 1))
            candidates.push_back(static_cast<std::int64_t>(at));
    }
    std::sort(candidates.begin(), candidates.end());
    Walked w;
    for (const std::int64_t s : candidates) w.results.emplace_back(s, scanner::Detect(detector, source.context, s));
    w.reads = source.reader.Reads();
    return w;
}

void ExpectFuzzSeeds(std::string_view target, const FuzzSeeds& seeds) {
    const char* sourceDir = std::getenv("CVC_SOURCE_DIR");
    if (!sourceDir) GTEST_SKIP() << "CVC_SOURCE_DIR is not set";
    ExpectFuzzSeedsIn(std::filesystem::path(sourceDir) / "fuzz" / "corpus" / target, seeds,
                      std::getenv("CVC_WRITE_FUZZ_SEEDS") != nullptr);
}

void ExpectFuzzSeedsIn(const std::filesystem::path& folder, const FuzzSeeds& seeds, bool write) {
    if (write) std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) {
        if (write) testkit::WriteFileBytes(folder / name, bytes);
        if (!std::filesystem::exists(folder / name)) {
            ADD_FAILURE() << "the seed " << (folder / name) << " is missing: run with CVC_WRITE_FUZZ_SEEDS=1";
            continue;
        }
        const std::string held = testkit::ReadFileBytes(folder / name);
        if (held == bytes) continue;
        const auto differs =
            std::mismatch(held.begin(), held.end(), bytes.begin(), bytes.end()).first - held.begin();
        ADD_FAILURE() << "the seed " << (folder / name) << " (" << held.size() << " bytes) differs from what its builder"
                      << " writes (" << bytes.size() << " bytes) from byte " << differs
                      << " on: run with CVC_WRITE_FUZZ_SEEDS=1 once the change is meant";
    }
}

}  // namespace cvc::scantest
