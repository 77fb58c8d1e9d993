#pragma once
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "scanner/detectors/detectors.h"
#include "scanner/scan_engine.h"
#include "scanner/walk_cache.h"
#include "testkit/byte_writer.h"

namespace cvc::scantest {

// A source written into a folder of its own and read as the scan reads it,
// for tests that run the detectors by hand: with a memo unless asked
// without, and the reads the walks asked of the file.
struct DetectSource {
    explicit DetectSource(const std::string& bytes, bool withMemo = true)
        : file(Written(folder, bytes)), reader(*file), context{reader, mpeg, withMemo ? &memo : nullptr} {}

    testkit::TempFolder folder;
    foundation::Result<foundation::BinaryFile> file;
    scanner::SourceReader reader;
    const scanner::MpegOptions mpeg;
    scanner::DetectorMemo memo;
    scanner::DetectContext context;

private:
    static foundation::Result<foundation::BinaryFile> Written(const testkit::TempFolder& folder, const std::string& bytes) {
        testkit::WriteFileBytes(folder / "source.bin", bytes);
        return foundation::BinaryFile::Open(folder / "source.bin", foundation::BinaryFile::Mode::Read);
    }
};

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

// Scans `bytes`, written into `folder` as Game.dat, every kind ticked,
// telling `sink` what it finds.
scanner::ScanOutcome ScanAllKinds(testkit::TempFolder& folder, const std::string& bytes, scanner::ScanSink& sink);

// What a scan of `bytes` (written into `folder`) finds, every kind ticked:
// kind, offset and size of each finding; `end` gets how the scan ended.
using FindingKey = std::tuple<scanner::ScanKind, std::int64_t, std::int64_t>;
std::vector<FindingKey> ScanKeys(testkit::TempFolder& folder, const std::string& bytes,
                                 scanner::ScanEnd* end = nullptr);
std::vector<FindingKey> ScanKeys(const std::string& bytes);

// Every candidate of `detector` in `bytes`, in the order of the scan, each
// examined, with or without the memo; and the reads they asked of the source.
struct Walked {
    std::vector<std::pair<std::int64_t, std::optional<scanner::Detection>>> results;
    std::int64_t reads = 0;
};
Walked WalkCandidates(const std::string& bytes, scanner::DetectorId detector, bool withMemo);

// A fuzz target's seeds as the builders write them: file name, bytes.
using FuzzSeeds = std::vector<std::pair<std::string, std::string>>;

// Holds `seeds` against the target's corpus in the source tree
// (fuzz/corpus/<target>), so that a builder's change shows in its seeds:
// with CVC_WRITE_FUZZ_SEEDS set they are written there first. Each seed
// missing or other than its builder writes fails by its name, with the
// first byte that differs. Skips the test without CVC_SOURCE_DIR.
void ExpectFuzzSeeds(std::string_view target, const FuzzSeeds& seeds);
// The same in `folder`, written there first when `write`.
void ExpectFuzzSeedsIn(const std::filesystem::path& folder, const FuzzSeeds& seeds, bool write);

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

// Every cache at its smallest, or at its normal size, while it lives; the
// sizes before it after.
class WalkCaches {
public:
    explicit WalkCaches(bool smallest) : before_(scanner::CacheLimits().dropAtOnce) {
        scanner::UseSmallestWalkCaches(smallest);
    }
    ~WalkCaches() { scanner::UseSmallestWalkCaches(before_); }
    WalkCaches(const WalkCaches&) = delete;
    WalkCaches& operator=(const WalkCaches&) = delete;

private:
    bool before_;
};

// A ZIP archive storing `members` uncompressed, as zip stores files made on
// Unix (check values, a mode); the offset of each member's data is added to
// `at`.
std::string StoredZip(const std::vector<const std::string*>& members, std::vector<std::int64_t>& at);

}  // namespace cvc::scantest
