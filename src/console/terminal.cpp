/*
 * Carries a console run's stop requests, result output, messages and password questions. Signals
 * and a closed results pipe both end in RequestStop, which raises one flag that long loops poll,
 * so work ends at a point of its own choosing. InstallStopHandler has to run before EndBySignal,
 * because it records which signals were already ignored. The first failed write of results is
 * remembered for the rest of the run and makes later writes fail too. Progress and questions share
 * standard error, so the prompter clears the progress line before it prints.
 */
#include "console/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>

#include "foundation/texts.h"

namespace cvc::console {

namespace {

std::atomic<bool> stopFlag{false};
std::atomic<int> stopSignal{0};
sigset_t ignoredAtStart;
// The signal handler touches these two, and only lock-free atomics may be used there.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
// Set once by Failed and never reset; while it is 0, no write of results has failed.
int resultsError = 0;

extern "C" void OnStopSignal(int signal) { RequestStop(signal); }

// "\r\n" and lone "\r" as the terminal's line end.
std::string Lines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // The "\n" that follows is copied in the next round, so "a\r\nb\rc" gives "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            out += '\n';
            continue;
        }
        out += text[i];
    }
    return out;
}

// Puts one blank for a run of line ends, and adds none at the start, at the end or before a line
// that begins with a blank: "\nA\n\nB\n" gives "A B".
std::string Joined(const std::string& text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (c == '\n') {
            gap = !out.empty();
            continue;
        }
        if (gap && c != ' ') out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

// The bytes written so far in a short form: 1023 B, 12.3 MiB.
std::string ByteText(std::int64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 1536 becomes 1.5 KiB. The bound of 4 is the last unit's index, so larger values stay in TiB.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) std::snprintf(text, sizeof text, "%" PRId64 " B", bytes);
    else std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

constexpr auto kQuietStart = std::chrono::milliseconds(400);
constexpr auto kRedraw = std::chrono::milliseconds(100);

}  // namespace

std::atomic<bool>& StopFlag() { return stopFlag; }

int StopSignal() { return stopSignal.load(); }

// Runs inside the signal handler, so it may do no more than set atomics. The exchange succeeds
// only while the number is 0, which keeps the first signal. The number goes in before the flag;
// the other order would let a loop see the flag while StopSignal() still gives 0.
void RequestStop(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
    stopFlag.store(true);
}

// SIGTERM (15) gives 143; with no signal recorded, SIGINT stands in and gives 130.
int StopStatus() { return 128 + (StopSignal() != 0 ? StopSignal() : SIGINT); }

void InstallStopHandler() {
    sigemptyset(&ignoredAtStart);
    // The old actions are read before any is replaced. SIGPIPE is among them because it is set to
    // ignored below, after which its state at the start could no longer be told.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            sigaddset(&ignoredAtStart, signal);
    }
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // The first signal asks the work to stop and lets it leave its files
    // whole; a second one, for work that does not hear it, ends the program.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (!IgnoredAtStart(signal)) sigaction(signal, &action, nullptr);
    // A closed output is seen as EPIPE where the results are written, so
    // that the scan can keep its result file.
    std::signal(SIGPIPE, SIG_IGN);
}

bool IgnoredAtStart(int signal) { return sigismember(&ignoredAtStart, signal) == 1; }

void EndBySignal(int signal) {
    if (signal <= 0 || IgnoredAtStart(signal)) return;
    // Death by a signal skips the flush of a normal exit, so buffered output goes out now, while
    // SIGPIPE is still ignored and a closed pipe gives only an error.
    std::fflush(nullptr);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    // A blocked signal would stay pending and raise() would return, so it is unblocked first.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

namespace {

// Gives false so that callers can return it directly. An unknown error (0) is kept as EIO, since 0
// means that nothing failed.
bool Failed(int error) {
    if (resultsError == 0) resultsError = error != 0 ? error : EIO;
    if (error == EPIPE) RequestStop(SIGPIPE);
    return false;
}

}  // namespace

bool WriteResults(std::FILE* out, std::string_view bytes) {
    if (resultsError != 0) return false;
    if (bytes.empty()) return true;
    // Cleared so that a value left by an earlier call is not taken for this write's reason.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return Failed(errno);
    return true;
}

bool FlushResults(std::FILE* out) {
    if (resultsError != 0) return false;
    errno = 0;
    if (std::fflush(out) != 0) return Failed(errno);
    // An earlier write may have marked the stream although this flush succeeded; its errno is gone
    // by now, so EIO stands for it.
    if (std::ferror(out)) return Failed(EIO);
    return true;
}

int ResultsError() { return resultsError; }

bool IsPipe(std::FILE* out) {
    struct stat st {};
    return ::fstat(fileno(out), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool ReaderGone(std::FILE* out) {
    // No events are asked for, as poll() reports POLLERR and POLLHUP anyway; the timeout of 0
    // makes it return at once.
    pollfd watched{fileno(out), 0, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

std::string ConsoleText(const foundation::Message& message, bool oneLine) {
    std::string text = Lines(foundation::MessageText(message));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (oneLine) text = Joined(text);
    // Added after the joining, so items keep their own lines even with `oneLine`.
    for (const std::string& item : message.items) text += "\n" + Lines(foundation::InUserLanguage(item));
    return text;
}

std::string ReasonText(const foundation::Message& message) {
    // The parts are blanked in a copy so that MessageText leaves them out; the reason is then
    // added after a colon in place of the final full stop: "Not read." with "No access" gives "Not
    // read: No access".
    foundation::Message bare = message;
    bare.path.clear();
    bare.reason.clear();
    bare.items.clear();
    std::string text = Joined(Lines(foundation::MessageText(bare)));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!message.reason.empty()) {
        if (!text.empty() && text.back() == '.') text.pop_back();
        text += ": " + Joined(Lines(foundation::InUserLanguage(message.reason)));
    }
    return text;
}

ProgressLine::ProgressLine(std::FILE* err, std::int64_t totalBytes)
    : err_(err), terminal_(::isatty(fileno(err)) == 1), total_(totalBytes), start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void ProgressLine::Show(int percent) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // 100 percent passes the redraw limit so that the last state shows, but not the quiet start.
    if (now - start_ < kQuietStart || (drawn_ && now - last_ < kRedraw && percent < 100)) return;
    last_ = now;
    // Whole hundreds and the rest are scaled apart, so total times percent cannot overflow: 250
    // bytes at 50 percent give 100 + 25 = 125.
    const std::int64_t bytes = total_ / 100 * percent + total_ % 100 * percent / 100;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const auto speed = static_cast<std::int64_t>(seconds > 0 ? static_cast<double>(bytes) / seconds : 0);
    std::fprintf(err_, "\r\033[K%3d%%  %s  %s/s", percent, ByteText(bytes).c_str(), ByteText(speed).c_str());
    std::fflush(err_);
    drawn_ = true;
}

void ProgressLine::Clear() {
    // With nothing drawn no escape codes are written, which keeps them out of a redirected
    // standard error.
    if (!drawn_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    drawn_ = false;
}

ConsolePrompter::ConsolePrompter(std::FILE* err, std::optional<std::string> filePassword, bool fileGiven)
    : err_(err), filePassword_(std::move(filePassword)), fileGiven_(fileGiven) {}

foundation::Answer ConsolePrompter::Ask(const foundation::Message& message, foundation::Buttons buttons) {
    using foundation::Answer;
    using foundation::Buttons;
    if (line_) line_->Clear();
    Answer answer = Answer::Ok;
    const char* said = nullptr;
    switch (buttons) {
        case Buttons::Ok: break;
        case Buttons::OkCancel: case Buttons::RetryCancel: answer = Answer::Cancel; said = "CLI021"; break;
        case Buttons::YesNo: case Buttons::YesNoCancel: answer = Answer::No; said = "CLI020"; break;
        case Buttons::AbortRetryIgnore: case Buttons::Abort: answer = Answer::Abort; break;
    }
    std::string text;
    if (!oneLine_.empty()) {
        // The file being opened first, then the file the message is about
        // when it is another (a result file's scanned file), then why.
        text = "cvcrate: " + oneLine_ + ": ";
        const std::string about = Joined(Lines(message.path));
        std::error_code ec;
        // Two spellings of one file, such as "a.zip" and "./a.zip", are named once. With `ec` a
        // missing file raises no exception but counts as different, so both names are told.
        if (!about.empty() && about != oneLine_ && !std::filesystem::equivalent(about, oneLine_, ec))
            text += about + ": ";
        text += ReasonText(message);
        if (said) text += " (" + foundation::GetLanguageText(said) + ")";
    } else {
        text = ConsoleText(message, false);
        if (said) text += "\n" + foundation::GetLanguageText(said);
    }
    std::fprintf(err_, "%s\n", text.c_str());
    std::fflush(err_);
    return answer;
}

std::optional<std::string> ConsolePrompter::AskPassword(const std::string& prompt, const std::string& entryName,
                                                        bool again) {
    if (line_) line_->Clear();
    // A wrong password of the file is told by the entry's own failure.
    if (fileGiven_) return filePassword_;
    if (again) std::fprintf(err_, "cvcrate: %s: %s\n", entryName.c_str(), foundation::GetLanguageText("ZIP917").c_str());
    if (::isatty(STDIN_FILENO) != 1 || StopFlag().load()) return std::nullopt;
    std::fprintf(err_, "%s\n%s: ", prompt.c_str(), entryName.c_str());
    std::fflush(err_);
    termios saved{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the line end of the Enter key while the typed characters stay hidden.
        silent.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    // Read a byte at a time, looking at the stop flag between waits, so
    // that Ctrl-C at the question ends it and the echo comes back.
    std::string typed;
    bool ended = false;
    while (!ended && !StopFlag().load()) {
        pollfd waiting{STDIN_FILENO, POLLIN, 0};
        // The wait is short because a signal may arrive between the flag's test and poll(), which
        // would then not be interrupted.
        const int ready = ::poll(&waiting, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of input or a read error leaves `ended` false, so a half-typed password is dropped.
        if (n <= 0) break;
        if (c == '\n') ended = true;
        else typed += c;
    }
    if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!ended) {
        // No Enter was echoed here, so the cursor is moved off the question's line.
        std::fputc('\n', err_);
        return std::nullopt;
    }
    if (!typed.empty() && typed.back() == '\r') typed.pop_back();
    if (typed.empty()) return std::nullopt;
    return typed;
}

}  // namespace cvc::console
