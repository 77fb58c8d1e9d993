#include "console/commands.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <exception>
#include <memory>
#include <set>

#include "browser/dispatch.h"
#include "browser/extraction.h"
#include "browser/listing.h"
#include "console/command_line.h"
#include "console/inputs.h"
#include "console/entry_commands.h"
#include "console/terminal.h"
#include "foundation/binary_file.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/texts.h"
#include "scanner/registration.h"
#include "scanner/scan_archive.h"
#include "scanner/scan_engine.h"
#include "scanner/siftrake_form.h"

namespace cvc::console {

namespace {

using drivers::OpenArchive;
using foundation::GetLanguageText;
using foundation::Message;

constexpr const char* kProgram = "cvcrate";
// A password file is read this far: its first line is all that counts.
constexpr std::size_t kPasswordFileBytes = 1 << 20;

// Line ends of the language texts as the terminal's.
std::string Text(const std::string& key) {
    std::string text = GetLanguageText(key);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r') out += text[i];
    return out;
}

// The usage's words for what is missing (ARCHIVE, DIR, ...), in the
// language of the usage.
std::string PlaceholderWord(const std::string& word) {
    static constexpr std::pair<const char*, const char*> kWords[] = {
        {"ARCHIVE", "CLI401"}, {"DIR", "CLI402"}, {"SOURCE", "CLI403"}, {"PATH", "CLI404"}};
    for (const auto& [english, key] : kWords)
        if (word == english) return Text(key);
    return word;
}

void Say(std::FILE* err, const std::string& line) { std::fprintf(err, "%s: %s\n", kProgram, line.c_str()); }


// One error in one line: the file it is about and why.
void SayAbout(std::FILE* err, const std::string& path, const std::string& reason) {
    std::fprintf(err, "%s: %s: %s\n", kProgram, path.c_str(), reason.c_str());
}

// The file a command reads, refused in one line when it cannot be read.
bool Readable(const std::string& path, bool disk, std::FILE* err) {
    const auto why = InputRefusal(path, disk);
    if (why) SayAbout(err, path, *why);
    return !why;
}

// The folder an extraction writes into, refused in one line before
// anything is read when it cannot be one.
bool UsableTarget(const std::string& folder, std::FILE* err) {
    const auto why = TargetRefusal(folder);
    if (why) SayAbout(err, folder, *why);
    return !why;
}

// The target made before the first file is written: one that cannot be is
// told as a target that is not usable, never as entries not written.
bool MadeTarget(const std::string& folder, std::FILE* err) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) SayAbout(err, folder, ec.message());
    return !ec;
}

Message PathMessage(const char* key, const std::string& path, std::string reason = {}) {
    Message m;
    m.key = key;
    m.path = path;
    m.reason = std::move(reason);
    return m;
}

void Append(std::string& line, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line.append(digits, end);
}

// The archive at `path`, opened by the window's own road (the same dispatch,
// the same drivers, the same messages); none when it could not be, which
// has then been told in one line naming the file.
std::optional<OpenArchive> OpenArchiveAt(const std::string& path, ConsolePrompter& prompter, std::FILE* err) {
    ConsoleProgress progress;
    prompter.SetOneLine(path);
    browser::DispatchOutcome outcome;
    try {
        outcome = browser::OpenHub(path, browser::ExtensionOf(path), browser::DispatchContext{&progress, &prompter, {}});
    } catch (const std::exception& e) {
        SayAbout(err, path, ReasonText(PathMessage("ERR001", path, e.what())));
        prompter.SetOneLine({});
        return std::nullopt;
    }
    // The window hands such a file to the scanner, which the user starts here.
    if (!outcome.archive && outcome.scanner) SayAbout(err, path, ReasonText(PathMessage("ERRNAR", path)));
    prompter.SetOneLine({});
    if (!outcome.archive) return std::nullopt;
    return std::move(*outcome.archive);
}

// The rows in the window's order: the driver's own list where it makes one,
// else the archive's table.
template <class Each>
void ForEachRow(const OpenArchive& archive, Each&& each) {
    if (archive.driverRows) {
        const auto& rows = *archive.driverRows;
        for (std::size_t k = 0; k < rows.size(); ++k)
            if (rows[k].entryIndex < archive.entries.size()) each(rows[k].entryIndex, std::optional<std::size_t>(k));
        return;
    }
    for (std::size_t i = 0; i < archive.entries.size(); ++i) each(i, std::optional<std::size_t>());
}

int UsageOf(Command command, bool toOut, std::FILE* out, std::FILE* err) {
    const char* key = command == Command::List      ? "CLIH01"
                      : command == Command::Extract ? "CLIH02"
                      : command == Command::Scan    ? "CLIH03"
                      : command == Command::Cat     ? "CLIH04"
                      : command == Command::Test    ? "CLIH05"
                                                    : "CLIH00";
    std::fprintf(toOut ? out : err, "%s\n", Text(key).c_str());
    return toOut ? kAllDone : kRefused;
}

int ListCommand(const Invocation& call, std::FILE* out, std::FILE* err) {
    if (!Readable(call.input, false, err)) return kRefused;
    ConsolePrompter prompter(err, std::nullopt, false);
    auto archive = OpenArchiveAt(call.input, prompter, err);
    if (StopFlag().load()) return StopStatus();
    if (!archive) return kRefused;
    std::string lines;
    const std::vector<FolderLine> folders = FolderLines(*archive);
    auto folder = folders.begin();
    ForEachRow(*archive, [&](std::size_t index, std::optional<std::size_t> row) {
        if (StopFlag().load(std::memory_order_relaxed)) return;
        for (; folder != folders.end() && folder->before <= index; ++folder) lines += folder->line + '\n';
        lines += ListLine(*archive, index, row);
        lines += '\n';
        if (lines.size() >= (1 << 16)) {
            WriteResults(out, lines);
            lines.clear();
        }
    });
    if (StopFlag().load()) return StopStatus();
    for (; folder != folders.end(); ++folder) lines += folder->line + '\n';
    WriteResults(out, lines);
    return kAllDone;
}

// The summary of a run, as the window's box gives it, on standard error.
void TellSummary(std::FILE* err, const drivers::ExtractSummary& summary) {
    if (auto box = browser::SummaryMessage(summary)) std::fprintf(err, "%s\n", ConsoleText(*box, false).c_str());
}

int SummaryStatus(const drivers::ExtractSummary& summary) {
    if (summary.stopped) return StopStatus();
    return summary.failed > 0 || !summary.halted.empty() ? kNotAllWritten : kAllDone;
}

std::optional<std::string> ReadPasswordFile(const std::string& path, std::FILE* err, bool& failed) {
    auto line = ReadFirstLine(path, kPasswordFileBytes);
    if (!line) {
        SayAbout(err, path, line.error().detail);
        failed = true;
        return std::nullopt;
    }
    return PasswordOfFile(*line);
}

// The archive whose entries extract, cat and test read: its password file
// read first, then the archive checked and opened; none, with the status
// to end with, when it was not.
std::optional<OpenArchive> OpenForEntries(const Invocation& call, std::unique_ptr<ConsolePrompter>& prompter,
                                          std::FILE* err, int& status) {
    status = kRefused;
    std::optional<std::string> password;
    if (call.passwordFile) {
        bool failed = false;
        password = ReadPasswordFile(*call.passwordFile, err, failed);
        if (failed) return std::nullopt;
    }
    if (!Readable(call.input, false, err)) return std::nullopt;
    if (call.command == Command::Extract && !UsableTarget(call.folder, err)) return std::nullopt;
    prompter = std::make_unique<ConsolePrompter>(err, password, call.passwordFile.has_value());
    auto archive = OpenArchiveAt(call.input, *prompter, err);
    if (StopFlag().load()) {
        status = StopStatus();
        return std::nullopt;
    }
    return archive;
}

int ExtractCommand(const Invocation& call, std::FILE* err) {
    std::unique_ptr<ConsolePrompter> asker;
    int refused = kRefused;
    auto archive = OpenForEntries(call, asker, err, refused);
    if (!archive) return refused;
    ConsolePrompter& prompter = *asker;

    // The entries asked for by their listed paths; a folder's path takes
    // what lies below it.
    std::vector<std::size_t> chosen;
    std::vector<std::string> unmatched;
    std::int64_t total = 0;
    browser::ExtractOptions options;
    options.keepExisting = call.keep;
    if (call.paths.empty()) {
        for (const auto& entry : archive->entries) total += std::max<std::int64_t>(entry.Size, 0);
    } else {
        std::vector<std::string> wanted;
        for (std::string path : call.paths) {
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            wanted.push_back(std::move(path));
        }
        std::vector<bool> matched(wanted.size(), false);
        std::set<std::size_t> taken;
        ForEachRow(*archive, [&](std::size_t index, std::optional<std::size_t> row) {
            const std::string listed = ListedPath(*archive, index, row);
            for (std::size_t w = 0; w < wanted.size(); ++w) {
                if (!PathChosen(listed, wanted[w])) continue;
                matched[w] = true;
                if (taken.insert(index).second) {
                    chosen.push_back(index);
                    total += std::max<std::int64_t>(archive->entries[index].Size, 0);
                }
            }
        });
        options.folderRecords = FolderRecordsAsked(*archive, wanted, matched);
        for (std::size_t w = 0; w < wanted.size(); ++w)
            if (!matched[w]) unmatched.push_back(call.paths[w]);
        for (const std::string& path : unmatched) SayAbout(err, call.input + ": " + path, Text("CLI010"));
        if (chosen.empty() && options.folderRecords.empty()) return kNotAllWritten;
    }

    if (!MadeTarget(call.folder, err)) return kRefused;
    ProgressLine line(err, total);
    ConsoleProgress progress(&line);
    prompter.SetLine(&line);
    const drivers::ExtractSummary summary =
        call.paths.empty()
            ? browser::ExtractFolder(*archive, std::string(), call.folder, 0, progress, {}, &prompter, options)
            : browser::ExtractEntries(*archive, chosen, call.folder, progress, {}, &prompter, options);
    line.Clear();
    const int status = SummaryStatus(summary);
    auto box = browser::SummaryMessage(summary);
    // Paths that named nothing were not written either: the run is no
    // success, whatever the entries found.
    if (box && status == kAllDone && summary.files > 0 && !unmatched.empty())
        box->text = GetLanguageText("EXT950") + box->text.substr(GetLanguageText("EXT001").size());
    if (box) std::fprintf(err, "%s\n", ConsoleText(*box, false).c_str());
    return status == kAllDone && !unmatched.empty() ? kNotAllWritten : status;
}

// cat and test: the archive opened as extract opens it, then its entries read.
int EntryCommand(const Invocation& call, std::FILE* out, std::FILE* err) {
    std::unique_ptr<ConsolePrompter> prompter;
    int refused = kRefused;
    auto archive = OpenForEntries(call, prompter, err, refused);
    if (!archive) return refused;
    if (call.command == Command::Cat) return CatEntries(*archive, call.paths, *prompter, out, err);
    return TestEntries(*archive, *prompter, err);
}

// scan --extract: each finding written into the folder, whole, as soon as
// the scan has settled it (it is in the result file from then on), so that a
// stopped scan leaves there what its result file lists. Each is written as
// an extraction of the findings writes it; a write already begun goes to its
// end at a stop.
class FindingFiles {
public:
    FindingFiles(const scanner::ScanOutcome& source, std::filesystem::path folder)
        : archive_(scanner::ScanArchive(source)), folder_(std::move(folder)) {
        summary_.folder = folder_;
    }

    void Write(const scanner::Finding& f) {
        if (!summary_.halted.empty()) {
            ++summary_.notTried;
            return;
        }
        archive_.entries.assign(1, scanner::EntryOf(f));
        foundation::NullProgress whole;
        const drivers::ExtractSummary one = browser::ExtractEntries(archive_, {0}, folder_, whole);
        summary_.files += one.files;
        summary_.failed += one.failed;
        summary_.bytes += one.bytes;
        summary_.seconds += one.seconds;
        summary_.notTried += one.notTried;
        if (!one.halted.empty()) summary_.halted = one.halted;
        const auto add = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        add(summary_.renamed, one.renamed);
        add(summary_.kept, one.kept);
        add(summary_.failures, one.failures);
        add(summary_.refusals, one.refusals);
    }
    bool Any() const { return summary_.AnyMatched() || summary_.notTried > 0; }
    const drivers::ExtractSummary& Summary() const { return summary_; }

private:
    OpenArchive archive_;
    std::filesystem::path folder_;
    drivers::ExtractSummary summary_;
};

// The findings' lines as they are found. Lines wait in the stream's buffer,
// which is emptied whenever a little time has passed, so that a reader of
// the output sees each soon without a write for each of many thousands.
class FindingLines : public scanner::ScanSink {
public:
    FindingLines(std::FILE* out, ProgressLine& line, FindingFiles* files)
        : out_(out), line_(line), files_(files), outTerminal_(::isatty(fileno(out)) == 1), outPipe_(IsPipe(out)),
          flushed_(std::chrono::steady_clock::now()) {}

    void SetProgress(int percent) override { line_.Show(percent); }
    // The engine looks here once a block: lines that wait are sent on once a
    // little time has passed, also when no other finding comes for long; and
    // a pipe whose reader has gone stops the scan, as a write to it would.
    bool StopRequested() const override {
        if (waiting_) const_cast<FindingLines*>(this)->Flush(false);
        else if (outPipe_ && (++blocks_ & 255) == 0) const_cast<FindingLines*>(this)->WatchReader();
        return StopFlag().load(std::memory_order_relaxed);
    }
    void Found(const scanner::Finding& f) override {
        if (outTerminal_) line_.Clear();
        text_.clear();
        Append(text_, f.offset);
        text_ += '\t';
        Append(text_, f.size);
        text_ += '\t';
        text_ += scanner::InfoOf(f.kind).listText;
        text_ += '\t';
        name_.clear();
        f.AppendStemDigits(name_);
        name_ += f.extension;
        text_ += foundation::Cp1252ToUtf8(name_);
        text_ += '\n';
        WriteResults(out_, text_);
        waiting_ = true;
        Flush(false);
        if (files_) files_->Write(f);
    }
    void Flush(bool now) {
        const auto at = std::chrono::steady_clock::now();
        if (!now && at - flushed_ < std::chrono::milliseconds(50)) return;
        FlushResults(out_);
        flushed_ = at;
        waiting_ = false;
    }

private:
    void WatchReader() {
        const auto at = std::chrono::steady_clock::now();
        if (at - flushed_ < std::chrono::milliseconds(50)) return;
        flushed_ = at;
        if (ReaderGone(out_)) RequestStop(SIGPIPE);
    }

    std::FILE* out_;
    ProgressLine& line_;
    FindingFiles* files_;
    bool outTerminal_;
    bool outPipe_;
    mutable std::uint32_t blocks_ = 0;
    std::chrono::steady_clock::time_point flushed_;
    bool waiting_ = false;
    std::string text_, name_;
};

// Why a failed scan failed, in one line naming the file it could not use.
void TellScanFailure(std::FILE* err, const Invocation& call, const scanner::ScanOutcome& outcome) {
    const foundation::Error& error = outcome.error;
    if (outcome.fault == scanner::ScanFault::ResultFile) {
        const bool keyed = !error.key.empty() && error.key != "ERR001";
        SayAbout(err, *call.skf, keyed ? Text(error.key) : foundation::InUserLanguage(error.detail));
    } else {
        SayAbout(err, call.input, Text("ERRUNR"));
    }
}

int ScanCommand(const Invocation& call, std::FILE* out, std::FILE* err) {
    if (!Readable(call.input, true, err)) return kRefused;
    if (call.extractTo && (!UsableTarget(*call.extractTo, err) || !MadeTarget(*call.extractTo, err))) return kRefused;
    scanner::SiftrakeForm form;
    form.source = call.input;
    form.kinds = call.kinds;
    form.mpeg = call.mpeg;
    if (call.skf) {
        form.createSkf = true;
        form.skfPath = *call.skf;
        scanner::LoadSkfChoices(form);
    }
    const scanner::ScanOptions options = scanner::ScanOptionsOf(form);
    // The findings' files are read from a source of their own, as an
    // extraction of the findings reads them.
    scanner::ScanOutcome source;
    source.source = call.input;
    if (auto opened = foundation::BinaryFile::Open(call.input, foundation::BinaryFile::Mode::Read)) {
        source.sourceLength = opened->Size();
        source.sourceFile = std::make_shared<foundation::BinaryFile>(std::move(opened.value()));
    }
    std::optional<FindingFiles> files;
    if (call.extractTo && source.sourceFile) files.emplace(source, *call.extractTo);
    ProgressLine line(err, source.sourceLength);
    FindingLines lines(out, line, files ? &*files : nullptr);
    scanner::ScanOutcome outcome = scanner::RunScan(options, lines, &StopFlag());
    lines.Flush(true);
    line.Clear();

    // Nobody reads the results any more: nothing is said, as a tool ended
    // by SIGPIPE says nothing.
    const bool quiet = StopSignal() == SIGPIPE;
    int status = kAllDone;
    bool keep = !outcome.findings.empty();
    switch (outcome.end) {
        case scanner::ScanEnd::Finished: break;
        case scanner::ScanEnd::Stopped:
            // As the window's "keep" answer: what was found so far stays.
            if (!quiet)
                Say(err, Text(outcome.findings.empty() ? "SFT341" : "SFT340") + " " +
                             std::to_string(outcome.reached) + " / " + std::to_string(outcome.sourceLength));
            status = StopStatus();
            break;
        case scanner::ScanEnd::Failed:
            TellScanFailure(err, call, outcome);
            status = kRefused;
            keep = false;
            break;
    }
    if (outcome.end != scanner::ScanEnd::Failed || outcome.skfVersion >= 0) {
        const foundation::Status concluded = scanner::ConcludeScan(outcome, keep);
        if (!concluded) {
            if (outcome.end != scanner::ScanEnd::Failed)
                SayAbout(err, *call.skf, foundation::InUserLanguage(concluded.error().detail));
            if (status == kAllDone) status = kNotAllWritten;
        }
    }
    if (outcome.end != scanner::ScanEnd::Failed && !quiet)
        std::fprintf(err, "%zu %s - %lld %s - %s\n", outcome.findings.size(), Text("STAT10").c_str(),
                     static_cast<long long>(outcome.totalBytes), Text("STAT20").c_str(),
                     scanner::TimeAndSpeedText(outcome.seconds, outcome.reached).c_str());

    if (files && files->Any() && !quiet) {
        TellSummary(err, files->Summary());
        const int extracted = SummaryStatus(files->Summary());
        if (extracted != kAllDone && status == kAllDone) status = extracted;
    }
    return status;
}

}  // namespace

std::string ListedPath(const OpenArchive& archive, std::size_t index, std::optional<std::size_t> driverRow) {
    browser::ListRow row{index, 0, browser::ListRow::kNoDriverRow};
    if (driverRow) row.driverRow = static_cast<std::uint32_t>(*driverRow);
    std::string path = browser::RowName(archive, row);
    if (!archive.entries[index].SlashOnly) std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string ListLine(const OpenArchive& archive, std::size_t index, std::optional<std::size_t> driverRow) {
    const foundation::ArchiveEntry& entry = archive.entries[index];
    std::string line;
    Append(line, entry.Size);
    line += '\t';
    Append(line, entry.Offset);
    line += '\t';
    foundation::AppendListedForm(line, ListedPath(archive, index, driverRow));
    return line;
}

bool PathChosen(std::string_view listed, std::string_view wanted) {
    auto names = [wanted](std::string_view path) {
        return path == wanted ||
               (path.size() > wanted.size() && path.starts_with(wanted) && path[wanted.size()] == '/');
    };
    if (names(listed)) return true;
    // Printable ASCII is listed as it is.
    if (std::all_of(listed.begin(), listed.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }))
        return false;
    const std::string shown = foundation::ListedForm(listed);
    return shown != listed && names(shown);
}

int RunConsole(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    UseChosenLanguage();
    auto parsed = ParseCommandLine(arguments);
    if (!parsed) {
        const foundation::Error& e = parsed.error();
        if (e.key == "CLI009") return UsageOf(Command::Usage, false, out, err);
        const bool placeholder = e.key == "CLI004" || e.key == "CLI301";
        Say(err, Text(e.key) + (e.detail.empty() ? "" : " " + (placeholder ? PlaceholderWord(e.detail) : e.detail)));
        Say(err, Text("CLI008"));
        return kRefused;
    }
    const Invocation& call = *parsed;
    if (call.command == Command::Usage || call.commandUsage) return UsageOf(call.command, true, out, err);
    if (call.command == Command::Version) {
        std::fprintf(out, "%s %s\n", kProgram, foundation::GetFullVersion().c_str());
        return kAllDone;
    }
    switch (call.command) {
        case Command::List: return ListCommand(call, out, err);
        case Command::Extract: return ExtractCommand(call, err);
        case Command::Scan: return ScanCommand(call, out, err);
        case Command::Cat:
        case Command::Test: return EntryCommand(call, out, err);
        default: return kRefused;
    }
}

}  // namespace cvc::console
