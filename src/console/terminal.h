#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/progress.h"
#include "foundation/prompter.h"

namespace cvc::console {

// Set by SIGINT, SIGTERM and SIGHUP, and when the reader of the results has
// gone (a closed pipe); the long loops read it as the window's Stop button.
// A second signal of a kind ends the program at once. A signal that was
// ignored when the program started (nohup, a script's background job)
// stays ignored.
std::atomic<bool>& StopFlag();
// The signal that stopped the work first (SIGPIPE for a closed output), 0
// while none did.
int StopSignal();
// Stops the work as `signal` would.
void RequestStop(int signal);
// The exit status of work stopped by a signal: 128 + its number, as the
// shells count a program that the signal ended.
int StopStatus();
void InstallStopHandler();
bool IgnoredAtStart(int signal);
// Ends the program by `signal` itself, its default action restored, so that
// a shell sees the signal (and ends its loop) where it would see a status
// of 128 + n; returns only when that signal was ignored at start.
void EndBySignal(int signal);

// Results written to standard output. The first write that fails keeps
// the system's reason, taken at once, before any other call may change it;
// a reader that has gone (EPIPE) stops the work as SIGPIPE would. False
// once a write of results has failed.
bool WriteResults(std::FILE* out, std::string_view bytes);
bool FlushResults(std::FILE* out);
// The system's error number of the first failed write of results, 0 while
// none failed.
int ResultsError();
// A pipe or socket whose reader has gone, seen without writing to it: a
// scan that finds nothing for long still hears that nobody reads.
bool ReaderGone(std::FILE* out);
bool IsPipe(std::FILE* out);

// A message as one paragraph for standard error: its lines joined, the list
// (entries not written, ...) below it one item a line. `oneLine` joins the
// text's own lines with blanks: the refusals of a file that is not read.
std::string ConsoleText(const foundation::Message& message, bool oneLine);
// A message as the reason of a one-line error, which names its file first:
// the text without the path, the system's reason after it.
std::string ReasonText(const foundation::Message& message);

// The progress line of a long scan or extraction on standard error: percent,
// bytes and speed, redrawn in place a few times a second and cleared at the
// end. Nothing is drawn when standard error is not a terminal, or before the
// work has run for a moment (a short run leaves no trace).
class ProgressLine {
public:
    ProgressLine(std::FILE* err, std::int64_t totalBytes);
    ~ProgressLine() { Clear(); }
    void Show(int percent);
    void Clear();

private:
    std::FILE* err_;
    bool terminal_;
    std::int64_t total_;
    std::chrono::steady_clock::time_point start_, last_;
    bool drawn_ = false;
};

// The Progress of the core's loops: the stop flag is Ctrl-C's, which the
// core's clearing leaves alone (a run that was stopped stays stopped).
class ConsoleProgress : public foundation::Progress {
public:
    explicit ConsoleProgress(ProgressLine* line = nullptr) : line_(line) {}
    void SetProgress(int percent) override {
        if (line_) line_->Show(percent);
    }
    bool StopRequested() const override { return StopFlag().load(std::memory_order_relaxed); }
    void SetLine(ProgressLine* line) { line_ = line; }

private:
    ProgressLine* line_;
};

// The core's questions on the terminal. Messages go to standard error;
// questions that need the user's judgement get the answer that changes
// nothing (No, Cancel, Abort), said after the question; file dialogs are
// cancelled, so that a driver needing a file names it instead. A ZIP
// password comes from the password file when one was given, else is asked
// on the terminal without echo when standard input is one.
class ConsolePrompter : public foundation::Prompter {
public:
    ConsolePrompter(std::FILE* err, std::optional<std::string> filePassword, bool fileGiven);

    foundation::Answer Ask(const foundation::Message& message, foundation::Buttons buttons) override;
    std::optional<std::string> AskPassword(const std::string& prompt, const std::string& entryName,
                                           bool again) override;
    std::optional<std::filesystem::path> OpenFile(const foundation::FileDialogRequest&) override { return {}; }
    std::optional<std::filesystem::path> SaveFile(const foundation::FileDialogRequest&) override { return {}; }
    std::optional<std::filesystem::path> ChooseFolder(const std::string&, const std::filesystem::path&) override {
        return {};
    }
    std::optional<std::size_t> Choose(const std::string&, const std::vector<std::string>&) override { return {}; }

    // Messages before a line of results are cleared from the progress line first.
    void SetLine(ProgressLine* line) { line_ = line; }
    // While a file is opened its refusals are told in one line each, naming
    // `path` when they name no file themselves; empty: messages as they are.
    void SetOneLine(std::string path) { oneLine_ = std::move(path); }

private:
    std::FILE* err_;
    std::optional<std::string> filePassword_;
    bool fileGiven_;
    ProgressLine* line_ = nullptr;
    std::string oneLine_;
};

}  // namespace cvc::console
