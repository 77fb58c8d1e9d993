/*
 * Writes byte strings to files for the scanner tests, runs the scan or a single detector on them,
 * and holds fuzz seeds against a corpus on disk. The scan helpers build on each other: the bytes
 * become Game.dat, a scan for all kinds reads it, and the findings come back as tuples a test can
 * compare. Walking candidates goes past the engine and asks the detector itself at each place its
 * signatures occur. The ZIP builder works in memory alone.
 */
#include "scanner/scan_test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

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

// The keys come from the scan's outcome, not from what the sink recorded; `end` may be null.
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

// One source serves all the candidates, so a memo carries over from walk to walk and the reads add
// up. An offset where two of the detector's signatures match is examined twice.
Walked WalkCandidates(const std::string& bytes, scanner::DetectorId detector, bool withMemo) {
    DetectSource source(bytes, withMemo);
    std::vector<std::int64_t> candidates;
    for (const auto& sig : scanner::Signatures()) {
        if (sig.detector != detector) continue;
        // Going on one byte after each match also finds overlapping ones: "aa" in "aaa" is found
        // at 0 and 1.
        for (auto at = bytes.find(sig.bytes); at != std::string::npos; at = bytes.find(sig.bytes, at + 1))
            candidates.push_back(static_cast<std::int64_t>(at));
    }
    // The offsets were gathered signature by signature; the memo must meet them in source order.
    std::sort(candidates.begin(), candidates.end());
    Walked w;
    for (const std::int64_t s : candidates) w.results.emplace_back(s, scanner::Detect(detector, source.context, s));
    w.reads = source.reader.Reads();
    return w;
}

void ExpectFuzzSeeds(std::string_view target, const FuzzSeeds& seeds) {
    const char* sourceDir = std::getenv("CVC_SOURCE_DIR");
    // The skip returns from this function only: lines after the call in the test still run.
    if (!sourceDir) GTEST_SKIP() << "CVC_SOURCE_DIR is not set";
    // Being set is what counts: even an empty value or 0 writes the seeds.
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
        // Stops at the end of the shorter one: "abc" against "abcd" differs from byte 3.
        const auto differs =
            std::mismatch(held.begin(), held.end(), bytes.begin(), bytes.end()).first - held.begin();
        ADD_FAILURE() << "the seed " << (folder / name) << " (" << held.size() << " bytes) differs from what its builder"
                      << " writes (" << bytes.size() << " bytes) from byte " << differs
                      << " on: run with CVC_WRITE_FUZZ_SEEDS=1 once the change is meant";
    }
}

// Offsets are appended to `at`, which is not cleared first. A local header takes 30 bytes and
// "files/0.bin" 11, so the first member's data starts at 41; if it is 100 bytes long, the second
// header starts at 141.
std::string StoredZip(const std::vector<const std::string*>& members, std::vector<std::int64_t>& at) {
    std::string zip;
    testkit::ByteWriter central;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string& bytes = *members[i];
        const std::string name = "files/" + std::to_string(i) + ".bin";
        const auto size = static_cast<std::uint32_t>(bytes.size());
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        // Taken before the header is appended, since the central directory points at the header,
        // while `at` gets the data behind it.
        const auto offset = static_cast<std::uint32_t>(zip.size());
        testkit::ByteWriter local;
        local.Text("PK\x03\x04").U16(10).U16(0).U16(0).U16(0x6000).U16(0x5A21).U32(crc).U32(size).U32(size);
        local.U16(static_cast<std::uint16_t>(name.size())).U16(0).Text(name);
        zip += local.Bytes();
        at.push_back(static_cast<std::int64_t>(zip.size()));
        zip += bytes;
        central.Text("PK\x01\x02").U16(0x31E).U16(10).U16(0).U16(0).U16(0x6000).U16(0x5A21).U32(crc).U32(size).U32(size);
        central.U16(static_cast<std::uint16_t>(name.size())).U16(0).U16(0).U16(0).U16(0).U32(0x81A40000).U32(offset).Text(name);
    }
    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    const std::string directory = central.Bytes();
    const auto count = static_cast<std::uint16_t>(members.size());
    testkit::ByteWriter end;
    end.Text("PK\x05\x06").U16(0).U16(0).U16(count).U16(count).U32(static_cast<std::uint32_t>(directory.size()));
    end.U32(directoryAt).U16(0);
    return zip + directory + end.Bytes();
}

}  // namespace cvc::scantest
