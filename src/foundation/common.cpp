/*
 * Builds the program's version texts and offers byte-wise string helpers and lookups of the
 * running system. The version getters pass the constants below to the Compose and Release
 * functions, which work on their arguments alone. ProductCaption joins version and suffix without
 * a separator, so a suffix that needs a space in front brings its own.
 */
#include "foundation/common.h"

#include <chrono>
#include <fstream>
#include <random>

#include <sys/utsname.h>
#include <unistd.h>

namespace cvc::foundation {

namespace {

constexpr int kMajor = 4;
constexpr int kMinor = 22;
constexpr int kRevision = 87;
constexpr const char* kFileDescription = "Corvid Cratemax v4.22.86  Release A";

// Keeps the last two digits after padding: 4 gives "04", 22 stays "22", and 122 would give "22".
std::string TwoDigits(int minor) {
    std::string s = std::to_string(minor);
    if (s.size() < 2) s.insert(s.begin(), '0');
    return s.substr(s.size() - 2);
}

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The guard matters because substr throws when the start lies past the end; here a short text
// gives an empty tail.
std::string Tail(const std::string& s, std::size_t skip) { return skip >= s.size() ? std::string() : s.substr(skip); }

}  // namespace

std::string GetAppPath() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link to the executable cannot be read, the working folder stands in.
    std::string dir = ec ? std::filesystem::current_path().string() : exe.parent_path().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string ComposeVersion(int major, int minor, int revision, const std::string& description) {
    std::string v = std::to_string(major) + "." + TwoDigits(minor);
    // The revision is shown just for descriptions with one of these words, matched with case: 4,
    // 22, 87 gives "4.22.87" for a "Beta" and "4.22" otherwise.
    if (description.find("Alpha") != std::string::npos || description.find("Beta") != std::string::npos ||
        description.find("Private") != std::string::npos)
        v.append(".").append(std::to_string(revision));
    return v;
}

std::string ComposeFullVersion(int major, int minor, int revision) {
    return std::to_string(major) + "." + TwoDigits(minor) + "." + std::to_string(revision);
}

std::string ReleaseTextOf(const std::string& description) {
    auto p = description.find("  ");
    // Two spaces part the product and version from the release text; without them the whole
    // description counts as release text.
    if (p == std::string::npos) return description;
    return description.substr(p + 2);
}

std::string ReleaseSuffixOf(const std::string& r) {
    auto paren = r.find('(');
    if (paren == std::string::npos) {
        // This test must precede the plain "Release" one, which matches the same start. Skipping
        // 18 characters drops the words and the space after them, so "Release Candidate 2" gives "
        // RC2".
        if (r.find("Release Candidate") != std::string::npos) return std::string(" RC") + Tail(r, 18);
        // The letter follows the version directly: "Release A" gives "a", and a bare "Release"
        // gives nothing.
        if (r.compare(0, 7, "Release") == 0 && r.size() >= 7) return Lower(Tail(r, 8));
        return std::string(" ") + r;
    }
    std::string head = r.substr(0, paren);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    std::string inner = Tail(r, paren + 1);
    // Drops the last character, taken to be the closing parenthesis.
    if (!inner.empty()) inner.pop_back();
    // The release letter moves to the front so that it touches the version: "Beta 2 (Release A)"
    // gives "a Beta 2". Other texts in parentheses stay behind the head.
    if (Lower(inner.substr(0, 7)) == "release") {
        inner = Lower(Tail(inner, 8));
        if (head.find("Release Candidate") != std::string::npos) head = std::string("RC") + Tail(head, 18);
        return inner + " " + head;
    }
    return std::string(" ") + head + " " + inner;
}

std::string GetVersion() { return ComposeVersion(kMajor, kMinor, kRevision, kFileDescription); }
std::string GetFullVersion() { return ComposeFullVersion(kMajor, kMinor, kRevision); }
std::string GetReleaseText() { return ReleaseTextOf(kFileDescription); }
std::string GetReleaseSuffix() { return ReleaseSuffixOf(GetReleaseText()); }
std::string ProductCaption() { return std::string("Corvid Cratemax v") + GetVersion() + GetReleaseSuffix(); }

// Overlapping matches count, since the scan moves on by one byte: "aa" occurs twice in "aaa". An
// empty pattern counts once per gap, that is length + 1, and two empty texts give 1 through the
// equality test.
std::int64_t CountString(const std::string& text, const std::string& pattern) {
    if (text == pattern) return 1;
    if (pattern.size() >= text.size()) return 0;
    if (pattern.empty()) return static_cast<std::int64_t>(text.size()) + 1;
    std::int64_t count = 0;
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i)
        if (text.compare(i, pattern.size(), pattern) == 0) ++count;
    return count;
}

std::int64_t FindLast(const std::string& text, const std::string& pattern) {
    if (pattern.size() > text.size()) return 0;
    // An empty pattern is found just past the end, so "abc" gives 4.
    if (pattern.empty()) return static_cast<std::int64_t>(text.size()) + 1;
    auto p = text.rfind(pattern);
    return p == std::string::npos ? 0 : static_cast<std::int64_t>(p) + 1;
}

std::string GetRandomHex() {
    // The engine is seeded once, on the first call, from the clock and the process id; later calls
    // continue the same sequence.
    static std::mt19937_64 engine(static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^ static_cast<std::uint64_t>(::getpid()));
    std::uniform_int_distribution<std::uint32_t> dist(0, 0xFFFFFF);
    static const char* hex = "0123456789ABCDEF";
    std::uint32_t v = dist(engine);
    std::string out;
    // Digits are put in front, lowest first, without padding, so the text has one to six of them.
    // Testing at the end lets zero still give "0".
    do {
        out.insert(out.begin(), hex[v & 15]);
        v >>= 4;
    } while (v != 0);
    return out;
}

std::string ReverseString(const std::string& text) { return std::string(text.rbegin(), text.rend()); }

char UpperByte(char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    // 0xF7 is the division sign, not a letter; subtracting 32 would turn it into the
    // multiplication sign 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
    // These letters lie outside the block whose two cases are 32 apart, so each needs its own
    // mapping.
    switch (c) {
        case 0x9A: return static_cast<char>(0x8A);
        case 0x9C: return static_cast<char>(0x8C);
        case 0x9E: return static_cast<char>(0x8E);
        case 0xFF: return static_cast<char>(0x9F);
        default: return ch;
    }
}

std::string FileNameOf(std::string_view pathOrName) {
    auto cut = pathOrName.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? pathOrName : pathOrName.substr(cut + 1));
}

std::string UpperBytes(const std::string& text) {
    std::string out = text;
    for (auto& c : out) c = UpperByte(c);
    return out;
}

// Lower-cases ASCII and the accented capitals 0xC0 to 0xDE except the multiplication sign 0xD7, so
// "My File" becomes "my_file". The length never changes.
std::string MakeEntryName(const std::string& name) {
    std::string out = name;
    for (auto& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        if (c == ' ') ch = '_';
        else if (c >= 'A' && c <= 'Z') ch = static_cast<char>(c + 32);
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) ch = static_cast<char>(c + 32);
    }
    return out;
}

std::string SlashToBackslash(const std::string& text) {
    std::string out = text;
    for (auto& c : out)
        if (c == '/') c = '\\';
    return out;
}

std::string GetWinTempPath() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps the text non-empty for back() below.
    std::string dir = (tmp && *tmp) ? tmp : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string GetWindowsVersion() {
    std::string name;
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            name = line.substr(12);
            // Takes off the first and last character together, so a lone quote is left as it is.
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'')) name = name.substr(1, name.size() - 2);
            break;
        }
    }
    if (name.empty()) name = "Linux";
    struct utsname u {};
    if (uname(&u) == 0) name += std::string(" ") + u.sysname + " " + u.release;
    return name;
}

}  // namespace cvc::foundation
