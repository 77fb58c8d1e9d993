#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/binary_file.h"
#include "foundation/progress.h"
#include "foundation/result.h"
#include "scanner/mpeg_options.h"
#include "scanner/registration.h"
#include "scanner/scan_kinds.h"
#include "scanner/skf_writer.h"

namespace cvc::scanner {

// What one scan looks for and where it writes.
struct ScanOptions {
    std::filesystem::path source;
    KindSet kinds{};                   // by ScanKind: the ticked items of the three lists
    std::int64_t bufferLength = 4096;  // bytes per block, 1 to 32,000
    MpegOptions mpeg;
    std::optional<SkfOptions> skf;     // the SKF file to write, if any
};

// The block length from the BufferLen and BufferDefault settings: 4096 by
// default or when BufferLen is below 1, at most 32,000.
std::int64_t BufferLengthOf(const std::string& bufferLen, const std::string& bufferDefault);

// The scan settings under SettingsKey\Options.
struct ScanSettings {
    std::int64_t bufferLength = 4096;
    bool beepAtEnd = true;  // NoSearchSound reads 0
};
ScanSettings LoadScanSettings();

// Where a scan reports while it runs. Every call comes from the thread that
// runs the scan; a window passes them on to its own thread. SetProgress
// gets the percent of the source read; StopRequested is tested once a block.
class ScanSink : public foundation::Progress {
public:
    void SetProgress(int) override {}
    // One line for the status box: the kinds searched, the SKF file, each finding, "nothing found".
    virtual void AddStatus(const std::string& /*line*/) {}
    virtual void Found(const Finding& /*finding*/) {}
};

enum class ScanEnd {
    Finished,  // the whole source was read
    Stopped,   // a stop request ended the scan; the findings so far are kept or discarded by the caller
    Failed,    // the source or the SKF file could not be opened, read or written
};

// What a failed scan could not use.
enum class ScanFault {
    None,
    Source,      // the source could not be opened or read
    ResultFile,  // the SKF file could not be made (before the scan started)
};

struct ScanOutcome {
    ScanEnd end = ScanEnd::Finished;
    foundation::Error error;                              // when Failed
    ScanFault fault = ScanFault::None;                    // when Failed
    std::filesystem::path source;
    std::shared_ptr<foundation::BinaryFile> sourceFile;   // stays open: the archive's data file
    std::int64_t sourceLength = 0;
    FindingList findings;
    std::int64_t totalBytes = 0;
    // How far into the source the scan got: its length when it finished.
    // The speed shown is this over the time, also when findings were skipped.
    std::int64_t reached = 0;
    // Signatures handed to a detector.
    std::int64_t candidates = 0;
    double seconds = 0;
    std::unique_ptr<SkfWriter> skf;                       // open until ConcludeScan
    int skfVersion = -1;                                  // -1: no SKF file, or concluded
    std::filesystem::path skfPath;
};

// Runs one scan on the calling thread. The SKF file, if any, is left open.
ScanOutcome RunScan(const ScanOptions& options, ScanSink& sink, const std::atomic<bool>* stop = nullptr);

// Finishes the SKF file: its header gets the number of findings when they are
// kept, else 0, and it replaces the target. A failed scan drops its SKF file.
// Whenever an SKF file was asked for and is not there in the end, the error
// says why: nothing may then rely on it.
foundation::Status ConcludeScan(ScanOutcome& outcome, bool keepFindings);

// The first position of a source of `length` bytes that may round to more
// than `percent` of it: done * 100 / length stays below percent + 1/2
// before it.
inline std::int64_t SamePercentBelow(int percent, std::int64_t length) {
    const std::int64_t twice = (2 * std::int64_t{percent} + 1) * length;
    return twice / 200 + (twice % 200 != 0 ? 1 : 0);
}

// "2.5 sec (3.1 Mb/s)": the elapsed time and the speed over `length` bytes.
std::string TimeAndSpeedText(double seconds, std::int64_t length);

// A scan on a worker thread with a stop flag.
class ScanJob {
public:
    ScanJob() = default;
    ~ScanJob();
    ScanJob(const ScanJob&) = delete;
    ScanJob& operator=(const ScanJob&) = delete;

    // The sink must outlive the scan.
    void Start(ScanOptions options, ScanSink& sink);
    void RequestStop() { stop_.store(true); }
    bool Running() const { return running_.load(); }
    // Waits for the end of the scan and hands over its outcome.
    ScanOutcome Wait();

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    ScanOutcome outcome_;
};

}  // namespace cvc::scanner
