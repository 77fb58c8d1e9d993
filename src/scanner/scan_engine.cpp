#include "scanner/scan_engine.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>

#include "foundation/rounding.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "scanner/detectors/detectors.h"
#include "scanner/scan_source.h"
#include "scanner/signature_pairs.h"
#include "scanner/skf_reader.h"

namespace cvc::scanner {
namespace {

using foundation::Error;
using foundation::Status;

constexpr std::int64_t kDefaultBlock = 4096;
constexpr std::int64_t kMaxBlock = 32000;
constexpr std::int64_t kWindowBytes = 1 << 20;
constexpr std::size_t kReadCacheBytes = 64 * 1024;
constexpr std::int64_t kLookahead = 3;  // a signature's bytes after its first

// The scan over the blocks of the source. A candidate belongs to the block in
// which its signature starts (it may end in the next one), and the
// candidates of a block are taken in order of position (detector order at
// one position). Each occurrence is examined once; a rejected one hides
// nothing else, not even an occurrence that overlaps it: a file whose first
// byte completes a rejected signature ("B" before "MThd" makes "BM") is
// still found.
//
// A file whose stated end lies past the end of the source (open-ended) was
// cut short, or its writer could not state its length: a sound written to a
// pipe says "unknown" with a length near 2^31 or 2^32, and the files stored
// after it lie inside that stretch. A file whose walk the source or foreign
// bytes cut short is open-ended too, from the end of what its walk vouched
// for. It waits while the scan goes on from there (from its signature, as
// after a rejected candidate, when it vouched for nothing past it), and ends
// where the next finding starts: that one, when it is open-ended too, waits
// in its turn. The end of the source ends the last one; a stopped scan ends
// it where the scan got (what lies after was not searched), a failed one
// leaves it out. A finding that starts at or before the waiting file's start
// leaves that file out (it would be empty or lie inside it); one that
// reaches back into what it vouched for (a file whose head lies before its
// signature) ends it there all the same: the bytes its walk read as its own
// records hold that file's head, and findings never overlap. So too a file
// found later whose head lies before its signature: it takes the place of
// the findings that start at or after its start, and ends the one it starts
// in; each finding is passed on once no later one can reach back into it.
class BlockScanner {
public:
    BlockScanner(const foundation::BinaryFile& file, const ScanOptions& options)
        : reader_(file), context_{reader_, options.mpeg, &memo_}, blockLength_(options.bufferLength) {
        reader_.EnableCache(kReadCacheBytes);
        // A window that holds the whole of a small source is all it needs.
        const std::int64_t capacity =
            std::min(std::max<std::int64_t>(kWindowBytes, blockLength_ + 8), reader_.Length() + 8);
        // Left unset: every byte is read from the source before it is looked at.
        windowCapacity_ = capacity;
        window_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity) + 1);
        table_ = SignatureTable::For(options.kinds);
    }

    SourceReader& Reader() { return reader_; }
    // The offset up to which the source was searched or skipped as found.
    std::int64_t Reached() const { return reached_; }
    std::int64_t Candidates() const { return candidates_; }

    // Calls onFound for every accepted file; false from it ends the scan.
    template <class OnFound, class OnBlock>
    ScanEnd Run(OnFound&& onFound, OnBlock&& onBlock) {
        const std::int64_t length = reader_.Length();
        std::int64_t base = 0;
        std::int64_t remaining = length;
        std::optional<Detection> waiting;
        // The files found and not yet passed on: a file found later may start
        // up to kFurthestStartBeforeSignature before its signature, before
        // the end of one found first (a movie found at its data atom, after
        // a picture stored in an atom between its file type atom and its
        // data). It takes the place of those that start at or after its
        // start, and ends the one it starts in.
        std::deque<Detection> held;
        const auto take = [&](const Detection& d) {
            while (!held.empty() && d.start <= held.back().start) held.pop_back();
            if (!held.empty() && d.start < held.back().start + held.back().size)
                held.back().size = d.start - held.back().start;
            held.push_back(d);
        };
        // Passes on the files that no file found from `from` on can reach
        // back into, nor the waiting one; all of them when `from` is -1.
        const auto pass = [&](std::int64_t from) {
            while (!held.empty()) {
                const Detection& d = held.front();
                const std::int64_t end = d.start + d.size;
                if (from >= 0 && (end > from - kFurthestStartBeforeSignature || (waiting && waiting->start < end)))
                    break;
                if (!onFound(d)) return false;
                held.pop_front();
            }
            return true;
        };
        // The waiting file, cut to end at `end`; nothing when that leaves none of it.
        const auto settle = [&](std::int64_t end) {
            if (!waiting) return;
            Detection& d = *waiting;
            if (end > d.start) {
                d.size = std::min(d.size, end - d.start);
                take(d);
            }
            waiting.reset();
        };
        const auto onOpen = [&](const Detection& d) {
            settle(d.start);
            waiting = d;
        };
        // What was found before a stop or a failure is passed on all the same.
        const auto ended = [&](ScanEnd end) { return pass(-1) ? end : ScanEnd::Failed; };
        while (remaining >= 1) {
            const std::int64_t n = std::min(remaining, blockLength_);
            const std::int64_t blockEnd = base + n;
            // A signature that starts in the block may end up to 3 bytes after it.
            if (!EnsureWindow(base, std::min(length, blockEnd + kLookahead))) return ended(ScanEnd::Failed);
            std::optional<Detection> found = Sweep(base, blockEnd, onOpen);
            if (reader_.Failed()) return ended(ScanEnd::Failed);
            if (found && found->openEnded) {
                // What it vouched for is not searched again.
                onOpen(*found);
                base = found->vouched;
                remaining = length - base;
            } else if (found) {
                settle(found->start);
                take(*found);
                base = found->start + found->size;
                remaining = length - base;
            } else {
                remaining -= n;
                base += n;
            }
            reached_ = base;
            if (!pass(base)) return ScanEnd::Failed;
            if (remaining < 1) break;
            if (!onBlock(length - remaining)) {
                settle(base);
                return ended(ScanEnd::Stopped);
            }
        }
        settle(length);
        return ended(ScanEnd::Finished);
    }

private:
    bool EnsureWindow(std::int64_t from, std::int64_t to) {
        const std::int64_t length = reader_.Length();
        const std::int64_t end = windowStart_ + windowSize_;
        if (from >= windowStart_ && (to < end || (to == end && end == length))) return true;
        const std::int64_t size = std::min(windowCapacity_, length - from);
        window_[static_cast<std::size_t>(size)] = 0;
        if (reader_.File().ReadAt(from, window_.get(), static_cast<std::size_t>(size)) !=
            static_cast<std::size_t>(size))
            return false;
        windowStart_ = from;
        windowSize_ = size;
        reader_.SetWindow(window_.get(), windowStart_, windowSize_);
        return true;
    }

    const std::uint8_t* At(std::int64_t offset) const { return window_.get() + (offset - windowStart_); }

    // The first file accepted in [base, blockEnd) that ends inside the
    // source, or open-ended past what it vouched for; other open-ended ones
    // on the way go to onOpen, and the sweep goes on after their signature.
    template <class OnOpen>
    std::optional<Detection> Sweep(std::int64_t base, std::int64_t blockEnd, OnOpen& onOpen) {
        const std::int64_t length = reader_.Length();
        const SignatureTable& table = *table_;
        const std::uint8_t* end = At(blockEnd);
        // The table's own function finds the places, a few at a time, its
        // loop alone in its registers.
        constexpr std::size_t kBatch = 32;
        const std::uint8_t* places[kBatch];
        for (const std::uint8_t* from = At(base); from < end;) {
            std::size_t count = 0;
            from = table.Places(from, end, places, kBatch, count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* p = places[i];
                const std::int64_t q = windowStart_ + (p - window_.get());
                for (std::uint32_t m = table.MaskAt(p); m; m &= m - 1) {
                    const auto index = static_cast<std::size_t>(std::countr_zero(m));
                    const SignatureTable::Pattern& pat = table.Patterns()[index];
                    if (q + pat.length > length) continue;
                    // At most two bytes: a call would cost more than the comparison.
                    if (pat.length > 2 && (p[2] != pat.bytes[2] || (pat.length > 3 && p[3] != pat.bytes[3])))
                        continue;
                    if (pat.length == 1 && !table.MayStartAfterOneByte(index, p, length - q)) continue;
                    ++candidates_;
                    if (auto d = Detect(pat.detector, context_, q)) {
                        if (!d->openEnded || d->vouched > q) return d;
                        onOpen(*d);
                    }
                }
            }
        }
        return std::nullopt;
    }

    SourceReader reader_;
    DetectorMemo memo_;
    DetectContext context_;
    std::int64_t blockLength_;
    std::unique_ptr<std::uint8_t[]> window_;
    std::int64_t windowCapacity_ = 0;
    std::int64_t windowStart_ = 0;
    std::int64_t windowSize_ = 0;
    std::shared_ptr<const SignatureTable> table_;
    std::int64_t reached_ = 0;
    std::int64_t candidates_ = 0;
};

std::string OneDecimal(double value) {
    const std::int64_t tenths = foundation::RoundHalfEven(value * 10);
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text;
}

std::string PlainNumber(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// A file, or a disk read as the file it holds.
bool IsScannable(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return std::filesystem::is_regular_file(status) || std::filesystem::is_block_file(status);
}

// Out of line, so that a scan without an SKF file does not pay for keeping
// what this needs at hand on every finding.
[[gnu::noinline]] bool AppendSkfRecord(SkfWriter& skf, SourceReader& reader, const Finding& f, std::string& stemDigits,
                                       std::string& check, std::string& failure) {
    check.clear();
    if (const int k = skf.CheckLength(); k > 0) {
        check.resize(static_cast<std::size_t>(k));
        reader.Read(f.offset, check.data(), check.size());
    }
    stemDigits.clear();
    f.AppendStemDigits(stemDigits);
    if (Status s = skf.Append(stemDigits, f.typeCode, f.offset, f.size, check); !s) {
        failure = s.error().detail;
        return false;
    }
    return true;
}

}  // namespace

std::int64_t BufferLengthOf(const std::string& bufferLen, const std::string& bufferDefault) {
    std::int64_t n = foundation::LenientNumber(bufferLen);
    if (bufferDefault == "1" || n < 1) n = kDefaultBlock;
    if (n > kMaxBlock - 1) n = kMaxBlock;
    return n;
}

ScanSettings LoadScanSettings() {
    namespace settings = foundation::settings;
    ScanSettings s;
    s.bufferLength = BufferLengthOf(settings::BufferLen.Text(), settings::BufferDefault.Text());
    s.beepAtEnd = !settings::NoSearchSound.On();
    return s;
}

std::string TimeAndSpeedText(double seconds, std::int64_t length) {
    const double speed = seconds > 0 ? static_cast<double>(length) / seconds : static_cast<double>(length);
    std::string text = OneDecimal(seconds) + " sec (";
    if (speed > 1048576.0) return text + OneDecimal(speed / 1048576.0) + " Mb/s)";
    if (speed > 1024.0) return text + OneDecimal(speed / 1024.0) + " Kb/s)";
    return text + PlainNumber(speed) + " bps)";
}

ScanOutcome RunScan(const ScanOptions& options, ScanSink& sink, const std::atomic<bool>* stop) {
    const auto started = std::chrono::steady_clock::now();
    ScanOutcome out;
    out.source = options.source;
    auto fail = [&](std::string detail) {
        out.end = ScanEnd::Failed;
        out.fault = ScanFault::Source;
        out.error = Error{"ERR001", std::move(detail)};
    };

    auto opened = IsScannable(options.source)
                      ? foundation::BinaryFile::Open(options.source, foundation::BinaryFile::Mode::Read)
                      : foundation::Result<foundation::BinaryFile>(Error{"ERR001", ""});
    if (!opened) {
        fail("cannot open " + options.source.string());
        return out;
    }
    out.sourceFile = std::make_shared<foundation::BinaryFile>(std::move(opened.value()));
    out.sourceLength = out.sourceFile->Size();
    const std::int64_t blockLength = std::clamp<std::int64_t>(options.bufferLength, 1, kMaxBlock);

    const std::string searching = foundation::GetLanguageText("SFT303");
    for (ScanKind kind : StartLineOrder())
        if (options.kinds[KindIndex(kind)]) sink.AddStatus(searching + std::string(InfoOf(kind).startLine));

    if (options.skf) {
        sink.AddStatus(foundation::GetLanguageText("SFT307"));
        auto writer = SkfWriter::Create(*options.skf, options.source, out.sourceLength);
        if (!writer) {
            out.end = ScanEnd::Failed;
            out.fault = ScanFault::ResultFile;
            out.error = writer.error();
            return out;
        }
        out.skf = std::move(writer.value());
        out.skfVersion = out.skf->Version();
        out.skfPath = options.skf->path;
    }

    ScanOptions effective = options;
    effective.bufferLength = blockLength;
    BlockScanner scanner(*out.sourceFile, effective);
    Registry registry(NameStem(options.source));
    std::string failure;
    int shownPercent = -1;

    // Reused from one finding to the next.
    std::string stemDigits;
    std::string check;
    auto onFound = [&](const Detection& d) {
        const Finding& f = registry.Register(d);
        if (out.skf && !AppendSkfRecord(*out.skf, scanner.Reader(), f, stemDigits, check, failure)) return false;
        sink.AddStatus(registry.StatusLine());
        sink.Found(f);
        out.findings.push_back(f);
        return true;
    };
    // The scan only moves forward, and below sameBelow the percent rounds to
    // the one shown. A scan that finds a file every few bytes comes here
    // after each.
    std::int64_t sameBelow = 0;
    auto onBlock = [&](std::int64_t done) {
        if (done >= sameBelow) {
            const auto percent = static_cast<int>(foundation::RoundHalfEven(done * 100, out.sourceLength));
            if (percent != shownPercent) {
                shownPercent = percent;
                sink.SetProgress(percent);
            }
            sameBelow = SamePercentBelow(percent, out.sourceLength);
        }
        return !((stop && stop->load(std::memory_order_relaxed)) || sink.StopRequested());
    };

    out.end = scanner.Run(onFound, onBlock);
    out.totalBytes = registry.TotalBytes();
    out.reached = scanner.Reached();
    out.candidates = scanner.Candidates();
    if (out.end == ScanEnd::Failed) {
        fail(failure.empty() ? "cannot read " + options.source.string() : failure);
        if (!failure.empty()) out.fault = ScanFault::ResultFile;
    }
    if (out.end == ScanEnd::Stopped) {
        // Not "nothing found": the source was not read to its end.
        const std::string stopped = foundation::GetLanguageText(out.findings.empty() ? "SFT341" : "SFT340");
        sink.AddStatus(stopped + " " + std::to_string(out.reached) + " / " + std::to_string(out.sourceLength));
    } else if (out.end == ScanEnd::Finished && out.findings.empty()) {
        sink.AddStatus(foundation::GetLanguageText("SFT302"));
    }
    if (out.end == ScanEnd::Finished) sink.SetProgress(100);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return out;
}

Status ConcludeScan(ScanOutcome& outcome, bool keepFindings) {
    if (outcome.skfVersion < 0) return Status::Ok();
    std::unique_ptr<SkfWriter> skf = std::move(outcome.skf);
    outcome.skfVersion = -1;
    // After a failed scan its own reason was told already.
    if (outcome.end == ScanEnd::Failed || !skf) return Error{"SFT312", outcome.skfPath.string()};
    const std::int64_t count = keepFindings ? static_cast<std::int64_t>(outcome.findings.size()) : 0;
    if (Status s = skf->Commit(count); !s) return Error{"SFT312", s.error().detail};
    // A result file kept away from its scanned file opens later, or after a
    // rename of a finding, without asking where the scanned file is.
    KeepSkfSource(outcome.skfPath, skf->SourceNameField(), outcome.source);
    return Status::Ok();
}

ScanJob::~ScanJob() {
    if (thread_.joinable()) {
        RequestStop();
        thread_.join();
    }
}

void ScanJob::Start(ScanOptions options, ScanSink& sink) {
    if (thread_.joinable()) thread_.join();
    stop_.store(false);
    running_.store(true);
    thread_ = std::thread([this, options = std::move(options), &sink] {
        outcome_ = RunScan(options, sink, &stop_);
        running_.store(false);
    });
}

ScanOutcome ScanJob::Wait() {
    if (thread_.joinable()) thread_.join();
    return std::move(outcome_);
}

}  // namespace cvc::scanner
