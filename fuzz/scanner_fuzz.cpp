// The scan over hostile bytes. The first byte picks one detector (0 to 17) or
// every kind; the second sets the block length and the MPEG switches; the
// rest is the scanned file. Every finding must lie inside the file, their
// sizes must add up to the scan's total, and the detectors must give the
// same answer with and without their memo.
//
// The scan runs twice: with every cache and memo at its normal size and at
// its smallest (one entry, dropped at once), which must find the same files
// whatever the process scanned before. The memo comparisons below run with
// the caches at the size the second byte's top bit picks, so that they meet
// the caches' evictions as well as their hits.
//
// For the memo comparison each detector walks candidates in order with its
// memo, reading the file through a small cache, and again without memo,
// reading the bytes from memory. Without its memo a detector may walk on to
// the end of the input from every candidate (a chain of thousands of atoms,
// each of them a candidate, or a movie's look back for its file type atom):
// that work grows with the square of the input by design.
//
// An input of up to kWholeBytes is compared at every candidate, with no
// budget: offset by offset, each detector whose signature lies there, all
// with one memo, as a scan that skipped no file would call them, so that
// what one detector's walks leave in the memo meets the others'. Such
// inputs cost little even walked to their end from every candidate, and
// most of what the fuzzer makes is that small.
//
// A longer input is compared at the offsets 0, 1, 3, 7 and then every 8th
// (7 more than a multiple of 8), each detector with a memo of its own. With
// its memo a detector's walks are linear over the candidates a scan gives
// them, but a scan skips the inside of a whole file and this target does
// not. So both sides are bounded:
// - the walks with the memo stop at the first candidate after a budget of
//   reads is spent (the memo has then seen the candidates in order, as in a
//   scan that ends there);
// - without memo, the candidates refused on their first read are all walked
//   again; of the others, a number that shrinks as the input grows, half
//   among those the memo's walks found a file at and half among those they
//   refused, spread evenly from an offset the input's last byte picks; all
//   under a budget of reads.
// The larger seeds (fuzz/corpus/scanner) stay within these bounds and are
// compared at every one of those offsets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz_scratch.h"

#include "scanner/detectors/detectors.h"
#include "scanner/scan_engine.h"
#include "scanner/walk_cache.h"

namespace {

using namespace cvc::scanner;

// The inputs compared at every candidate.
constexpr std::int64_t kWholeBytes = 4096;
// Reads per run of a longer input: those of the walks with the memo, and
// those of the walks without it. One walk that starts before its budget is
// spent may read on past it, up to the input's length.
constexpr std::int64_t kMemoReads = std::int64_t{1} << 17;
constexpr std::int64_t kPlainReads = std::int64_t{1} << 17;
// Candidates compared without memo per run. A walk without memo may go over
// much of the input in few reads (a movie's data looks back up to 64 KiB for
// its file type atom): the longer the input, the fewer of them.
constexpr std::int64_t kPlainBytes = std::int64_t{1} << 21;
constexpr std::int64_t kPlainWalksMin = 32;
constexpr std::int64_t kPlainWalksMax = 4096;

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

bool Same(const std::optional<Detection>& x, const std::optional<Detection>& y) {
    if (x.has_value() != y.has_value()) return false;
    return !x || (x->start == y->start && x->size == y->size && x->typeCode == y->typeCode &&
                  x->openEnded == y->openEnded && x->vouched == y->vouched);
}

void Print(const char* side, const std::optional<Detection>& d) {
    if (!d) std::fprintf(stderr, "  %s: nothing\n", side);
    else
        std::fprintf(stderr, "  %s: start %lld, size %lld, type %d, vouched %lld%s\n", side,
                     static_cast<long long>(d->start), static_cast<long long>(d->size), static_cast<int>(d->typeCode),
                     static_cast<long long>(d->vouched), d->openEnded ? ", open-ended" : "");
}

// The scan with every cache at its smallest must find what the scan at normal size found.
void ExpectSameFindings(const ScanOutcome& normal, const ScanOutcome& smallest) {
    const auto same = [](const Finding& a, const Finding& b) {
        return a.kind == b.kind && a.offset == b.offset && a.size == b.size;
    };
    if (std::equal(normal.findings.begin(), normal.findings.end(), smallest.findings.begin(), smallest.findings.end(),
                   same))
        return;
    std::fprintf(stderr, "the scan finds other files with every cache at its smallest:\n");
    for (const auto* side : {&normal, &smallest}) {
        std::fprintf(stderr, "  %s:\n", side == &normal ? "at normal size" : "at the smallest");
        for (const Finding& f : side->findings)
            std::fprintf(stderr, "    kind %d at %lld, %lld bytes\n", static_cast<int>(f.kind),
                         static_cast<long long>(f.offset), static_cast<long long>(f.size));
    }
    std::abort();
}

// The walk without memo from `offset` must give what the walk with it gave.
void ExpectSame(DetectorId id, std::int64_t offset, const std::optional<Detection>& withMemo,
                const std::optional<Detection>& plain) {
    if (Same(withMemo, plain)) return;
    std::fprintf(stderr, "detector %d at offset %lld gives another answer with its memo:\n", static_cast<int>(id),
                 static_cast<long long>(offset));
    Print("with the memo", withMemo);
    Print("without", plain);
    std::abort();
}

// Every candidate, in the order of a scan: offset by offset, each detector
// whose signature lies there, all with one memo; and every walk again
// without memo.
void CompareEveryCandidate(std::uint8_t selector, const MpegOptions& mpeg, SourceReader& cached,
                           SourceReader& inMemory, const std::uint8_t* bytes, std::int64_t length) {
    DetectorMemo memo;
    std::vector<DetectorId> walked;
    for (std::int64_t s = 0; s < length; ++s) {
        walked.clear();
        for (const Signature& sig : Signatures()) {
            if (selector < kDetectorCount && sig.detector != static_cast<DetectorId>(selector)) continue;
            const auto n = static_cast<std::int64_t>(sig.bytes.size());
            if (n > length - s || std::memcmp(bytes + s, sig.bytes.data(), sig.bytes.size()) != 0) continue;
            if (std::find(walked.begin(), walked.end(), sig.detector) != walked.end()) continue;
            walked.push_back(sig.detector);
            DetectContext withMemo{cached, mpeg, &memo};
            DetectContext plain{inMemory, mpeg, nullptr};
            const std::optional<Detection> found = Detect(sig.detector, withMemo, s);
            ExpectSame(sig.detector, s, found, Detect(sig.detector, plain, s));
        }
    }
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
    UseSmallestWalkCaches(false);
    ScanOutcome outcome = RunScan(options, sink);
    Expect(outcome.end == ScanEnd::Finished);
    UseSmallestWalkCaches(true);
    const ScanOutcome smallest = RunScan(options, sink);
    Expect(smallest.end == ScanEnd::Finished);
    ExpectSameFindings(outcome, smallest);
    UseSmallestWalkCaches((switches >> 7) & 1);
    std::int64_t total = 0;
    for (const Finding& f : outcome.findings) {
        Expect(f.offset >= 0 && f.size > 0 && f.offset + f.size <= length);
        total += f.size;
    }
    Expect(total == outcome.totalBytes);

    auto file = cvc::foundation::BinaryFile::Open(path, cvc::foundation::BinaryFile::Mode::Read);
    Expect(file.ok());
    SourceReader cached(*file);
    cached.EnableCache(64);
    SourceReader inMemory(*file);
    inMemory.SetWindow(data + 2, 0, length);
    if (length <= kWholeBytes) {
        CompareEveryCandidate(selector, options.mpeg, cached, inMemory, data + 2, length);
        return 0;
    }

    std::vector<std::int64_t> candidates;
    for (std::int64_t s = 0; s < length; s += 1 + (s & 7)) candidates.push_back(s);
    const std::int64_t detectors = selector < kDetectorCount ? 1 : static_cast<std::int64_t>(kDetectorCount);
    const std::int64_t memoReads = kMemoReads / detectors;
    const std::int64_t plainReads = kPlainReads / detectors;
    const std::int64_t plainWalks =
        std::clamp(kPlainBytes / std::max<std::int64_t>(length, 1), kPlainWalksMin, kPlainWalksMax) / detectors + 1;
    const std::uint8_t phase = data[size - 1];

    DetectorMemo memo;
    std::vector<std::optional<Detection>> withMemo;
    withMemo.reserve(candidates.size());
    std::vector<std::size_t> found, walked, refused;
    for (std::size_t d = 0; d < kDetectorCount; ++d) {
        if (selector < kDetectorCount && d != selector) continue;
        const auto id = static_cast<DetectorId>(d);
        memo = DetectorMemo{};
        withMemo.clear();
        found.clear();
        walked.clear();
        refused.clear();
        const std::int64_t memoFrom = cached.Reads();
        for (std::size_t i = 0; i < candidates.size() && cached.Reads() - memoFrom < memoReads; ++i) {
            DetectContext context{cached, options.mpeg, &memo};
            const std::int64_t before = cached.Reads();
            withMemo.push_back(Detect(id, context, candidates[i]));
            // A candidate refused on its first read has no walk to repeat.
            if (withMemo.back()) found.push_back(i);
            else (cached.Reads() - before > 1 ? walked : refused).push_back(i);
        }
        // The candidates compared without memo: those refused on their first
        // read, and of the others half among those the memo's walks found a
        // file at, half among those they refused, the share one side leaves
        // going to the other.
        const auto foundCount = static_cast<std::int64_t>(found.size());
        const auto walkedCount = static_cast<std::int64_t>(walked.size());
        const std::int64_t foundShare = std::min(foundCount, plainWalks - std::min(walkedCount, plainWalks / 2));
        const std::int64_t walkedShare = std::min(walkedCount, plainWalks - foundShare);
        const std::int64_t plainFrom = inMemory.Reads();
        const auto compare = [&](const std::vector<std::size_t>& among, std::int64_t share) {
            if (share <= 0) return;
            const std::int64_t stride = (static_cast<std::int64_t>(among.size()) + share - 1) / share;
            for (std::int64_t k = phase % stride; k < static_cast<std::int64_t>(among.size()); k += stride) {
                if (inMemory.Reads() - plainFrom >= plainReads) return;
                const std::size_t i = among[static_cast<std::size_t>(k)];
                DetectContext context{inMemory, options.mpeg, nullptr};
                ExpectSame(id, candidates[i], withMemo[i], Detect(id, context, candidates[i]));
            }
        };
        compare(found, foundShare);
        compare(walked, walkedShare);
        compare(refused, static_cast<std::int64_t>(refused.size()));
    }
    return 0;
}
