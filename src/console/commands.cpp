#include "console/commands.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <set>

#include "browser/dispatch.h"
#include "browser/extraction.h"
#include "browser/listing.h"
#include "console/command_line.h"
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

void Say(std::FILE* err, const std::string& line) { std::fprintf(err, "%s: %s\n", kProgram, line.c_str()); }

void Tell(std::FILE* err, const Message& message) { Say(err, ConsoleText(message, true)); }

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
        Message m = PathMessage("ERR001", path, e.what());
        Tell(err, m);
        prompter.SetOneLine({});
        return std::nullopt;
    }
    // The window hands such a file to the scanner, which the user starts here.
    if (!outcome.archive && outcome.scanner) Tell(err, PathMessage("ERRNAR", path));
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
    ConsolePrompter prompter(err, std::nullopt, false);
    auto archive = OpenArchiveAt(call.input, prompter, err);
    if (!archive) return kRefused;
    std::string lines;
    ForEachRow(*archive, [&](std::size_t index, std::optional<std::size_t> row) {
        lines += ListLine(*archive, index, row);
        lines += '\n';
        if (lines.size() >= (1 << 16)) {
            std::fwrite(lines.data(), 1, lines.size(), out);
            lines.clear();
        }
    });
    std::fwrite(lines.data(), 1, lines.size(), out);
    return kAllDone;
}

// The summary of a run, as the window's box gives it, on standard error.
void TellSummary(std::FILE* err, const drivers::ExtractSummary& summary) {
    if (auto box = browser::SummaryMessage(summary)) std::fprintf(err, "%s\n", ConsoleText(*box, false).c_str());
}

int SummaryStatus(const drivers::ExtractSummary& summary) {
    if (summary.stopped) return kInterrupted;
    return summary.failed > 0 || !summary.halted.empty() ? kNotAllWritten : kAllDone;
}

std::optional<std::string> ReadPasswordFile(const std::string& path, std::FILE* err, bool& failed) {
    auto file = foundation::BinaryFile::Open(path, foundation::BinaryFile::Mode::Read);
    std::string bytes;
    if (file) {
        bytes.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(file->Size(), 0, kPasswordFileBytes)));
        bytes.resize(file->ReadAt(0, bytes.data(), bytes.size()));
    }
    if (!file) {
        Tell(err, PathMessage("ERRUNR", path, file.error().detail));
        failed = true;
        return std::nullopt;
    }
    return PasswordOfFile(bytes);
}

int ExtractCommand(const Invocation& call, std::FILE* err) {
    std::optional<std::string> password;
    if (call.passwordFile) {
        bool failed = false;
        password = ReadPasswordFile(*call.passwordFile, err, failed);
        if (failed) return kRefused;
    }
    ConsolePrompter prompter(err, password, call.passwordFile.has_value());
    auto archive = OpenArchiveAt(call.input, prompter, err);
    if (!archive) return kRefused;
    if (StopFlag().load()) return kInterrupted;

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
                const std::string& p = wanted[w];
                const bool hit = listed == p || (listed.size() > p.size() && listed.compare(0, p.size(), p) == 0 &&
                                                 listed[p.size()] == '/');
                if (!hit) continue;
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
        for (const std::string& path : unmatched) Say(err, Text("CLI010") + " " + path);
        if (chosen.empty() && options.folderRecords.empty()) return kNotAllWritten;
    }

    ProgressLine line(err, total);
    ConsoleProgress progress(&line);
    prompter.SetLine(&line);
    const drivers::ExtractSummary summary =
        call.paths.empty()
            ? browser::ExtractFolder(*archive, std::string(), call.folder, 0, progress, {}, &prompter, options)
            : browser::ExtractEntries(*archive, chosen, call.folder, progress, {}, &prompter, options);
    line.Clear();
    TellSummary(err, summary);
    const int status = SummaryStatus(summary);
    return status == kAllDone && !unmatched.empty() ? kNotAllWritten : status;
}

// cat and test: the archive opened as extract opens it, then its entries read.
int EntryCommand(const Invocation& call, std::FILE* out, std::FILE* err) {
    std::optional<std::string> password;
    if (call.passwordFile) {
        bool failed = false;
        password = ReadPasswordFile(*call.passwordFile, err, failed);
        if (failed) return kRefused;
    }
    ConsolePrompter prompter(err, password, call.passwordFile.has_value());
    auto archive = OpenArchiveAt(call.input, prompter, err);
    if (!archive) return kRefused;
    if (call.command == Command::Cat) return CatEntries(*archive, call.paths, prompter, out, err);
    return TestEntries(*archive, prompter, err);
}

// The findings' lines as they are found. Lines wait in the stream's buffer,
// which is emptied whenever a little time has passed, so that a reader of
// the output sees each soon without a write for each of many thousands.
class FindingLines : public scanner::ScanSink {
public:
    FindingLines(std::FILE* out, ProgressLine& line)
        : out_(out), line_(line), outTerminal_(::isatty(fileno(out)) == 1), flushed_(std::chrono::steady_clock::now()) {}

    void SetProgress(int percent) override { line_.Show(percent); }
    // The engine looks here once a block: lines that wait are sent on once a
    // little time has passed, also when no other finding comes for long.
    bool StopRequested() const override {
        if (waiting_) const_cast<FindingLines*>(this)->Flush(false);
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
        std::fwrite(text_.data(), 1, text_.size(), out_);
        waiting_ = true;
        Flush(false);
    }
    void Flush(bool now) {
        const auto at = std::chrono::steady_clock::now();
        if (!now && at - flushed_ < std::chrono::milliseconds(50)) return;
        std::fflush(out_);
        flushed_ = at;
        waiting_ = false;
    }

private:
    std::FILE* out_;
    ProgressLine& line_;
    bool outTerminal_;
    std::chrono::steady_clock::time_point flushed_;
    bool waiting_ = false;
    std::string text_, name_;
};

bool SourceFailure(const scanner::ScanOutcome& outcome) {
    const std::string& detail = outcome.error.detail;
    const std::string source = outcome.source.string();
    return !outcome.sourceFile || detail == "cannot read " + source || detail == "cannot open " + source;
}

int ScanCommand(const Invocation& call, std::FILE* out, std::FILE* err) {
    if (auto refusal = browser::PathRefusal(call.input)) {
        Tell(err, *refusal);
        return kRefused;
    }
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
    std::error_code ec;
    const auto length = static_cast<std::int64_t>(std::filesystem::file_size(call.input, ec));
    ProgressLine line(err, ec ? 0 : length);
    FindingLines lines(out, line);
    scanner::ScanOutcome outcome = scanner::RunScan(options, lines, &StopFlag());
    lines.Flush(true);
    line.Clear();

    int status = kAllDone;
    bool keep = !outcome.findings.empty();
    switch (outcome.end) {
        case scanner::ScanEnd::Finished: break;
        case scanner::ScanEnd::Stopped:
            // As the window's "keep" answer: what was found so far stays.
            Say(err, Text(outcome.findings.empty() ? "SFT341" : "SFT340") + " " + std::to_string(outcome.reached) +
                         " / " + std::to_string(outcome.sourceLength));
            status = kInterrupted;
            break;
        case scanner::ScanEnd::Failed:
            std::fprintf(err, "%s\n", ConsoleText(scanner::ScanFailureMessage(outcome.error), false).c_str());
            status = SourceFailure(outcome) ? kRefused : kNotAllWritten;
            keep = false;
            break;
    }
    if (outcome.end != scanner::ScanEnd::Failed || outcome.skfVersion >= 0) {
        const foundation::Status concluded = scanner::ConcludeScan(outcome, keep);
        if (!concluded) {
            if (outcome.end != scanner::ScanEnd::Failed)
                std::fprintf(err, "%s\n", ConsoleText(scanner::ScanFailureMessage(concluded.error()), false).c_str());
            if (status == kAllDone) status = kNotAllWritten;
        }
    }
    if (outcome.end != scanner::ScanEnd::Failed)
        std::fprintf(err, "%zu %s - %lld %s - %s\n", outcome.findings.size(), Text("STAT10").c_str(),
                     static_cast<long long>(outcome.totalBytes), Text("STAT20").c_str(),
                     scanner::TimeAndSpeedText(outcome.seconds, outcome.reached).c_str());

    // A stopped scan writes nothing more: the user asked for the end.
    if (call.extractTo && outcome.end == scanner::ScanEnd::Finished && !outcome.findings.empty()) {
        const OpenArchive findings = scanner::ScanArchive(outcome);
        ProgressLine extractLine(err, outcome.totalBytes);
        ConsoleProgress progress(&extractLine);
        const drivers::ExtractSummary summary =
            browser::ExtractFolder(findings, std::string(), *call.extractTo, 0, progress, {}, nullptr);
        extractLine.Clear();
        TellSummary(err, summary);
        const int extracted = SummaryStatus(summary);
        if (extracted != kAllDone && status != kRefused) status = extracted;
    }
    return status;
}

}  // namespace

std::string ListedPath(const OpenArchive& archive, std::size_t index, std::optional<std::size_t> driverRow) {
    browser::ListRow row{index, 0, browser::ListRow::kNoDriverRow};
    if (driverRow) row.driverRow = static_cast<std::uint32_t>(*driverRow);
    std::string path = browser::RowName(archive, row);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string ListLine(const OpenArchive& archive, std::size_t index, std::optional<std::size_t> driverRow) {
    const foundation::ArchiveEntry& entry = archive.entries[index];
    std::string line;
    Append(line, entry.Size);
    line += '\t';
    Append(line, entry.Offset);
    line += '\t';
    line += ListedPath(archive, index, driverRow);
    return line;
}

int RunConsole(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    UseChosenLanguage();
    auto parsed = ParseCommandLine(arguments);
    if (!parsed) {
        const foundation::Error& e = parsed.error();
        if (e.key == "CLI009") return UsageOf(Command::Usage, false, out, err);
        Say(err, Text(e.key) + (e.detail.empty() ? "" : " " + e.detail));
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
