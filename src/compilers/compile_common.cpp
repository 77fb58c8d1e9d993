/*
 * Gives the compilers their common ground: cutting a source into lines, reading the numbers and
 * paths written in it, and starting or dropping an output. BeginOutput hands the caller a file
 * that it owns; the caller commits it or passes it to AbortCompile. The text helpers work on bytes
 * and know ASCII only, so UTF-8 passes through them unchanged.
 */
#include "compilers/compile_common.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <system_error>

namespace cvc::compilers {

// Empty lines are kept, but a final line break adds none: "a\r\n\r\nb" gives "a", "" and "b",
// while "a\n" gives just "a".
std::vector<std::string> SplitSourceLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

BegunOutput BeginOutput(const std::filesystem::path& output) {
    std::error_code ec;
    BegunOutput begun;
    if (std::filesystem::is_directory(output, ec)) {
        begun.reason = std::strerror(EISDIR);
        return begun;
    }
    // Asked before the ReplacingFile is made, so the answer describes the folder as the compile
    // found it.
    begun.replaces = std::filesystem::exists(output, ec);
    auto file = std::make_unique<foundation::ReplacingFile>(output);
    if (!file->ok()) {
        // Its texts end with the system's reason after the path they name.
        const std::string& detail = file->error().detail;
        // The last ": " is the one wanted, since the path may hold one itself: "x: y.txt:
        // Permission denied" gives "Permission denied".
        const auto colon = detail.rfind(": ");
        begun.reason = colon == std::string::npos ? detail : detail.substr(colon + 2);
        return begun;
    }
    begun.file = std::move(file);
    return begun;
}

CompileResult AbortCompile(CompileSink& sink, const std::string& status, CompileOutput& out) {
    sink.SetStatus(status);
    sink.SetPercent(std::string(kAborting));
    // Resetting an empty pointer does nothing, so a compile can also end here before its output
    // was begun.
    out.reset();
    return CompileResult{CompileOutcome::Failed, {}};
}

std::string TrimLeadingSpaces(std::string_view text) {
    // Only blanks are cut; a tab stays. A text of blanks alone becomes empty.
    const auto p = text.find_first_not_of(' ');
    return p == std::string_view::npos ? std::string() : std::string(text.substr(p));
}

std::string TrimTrailingSpaces(std::string_view text) {
    const auto p = text.find_last_not_of(' ');
    return p == std::string_view::npos ? std::string() : std::string(text.substr(0, p + 1));
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

namespace {

// Length of the number at the start of `s` (after blanks), 0 when none.
std::size_t NumberLength(std::string_view s) {
    // At least one digit is needed: "-" and "." give 0, while "5." and ".5" both give 2. An
    // exponent is not taken, so "1e3" gives 1.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    return digits == 0 ? 0 : i;
}

}  // namespace

double LeadingNumber(std::string_view value) {
    const std::string s = TrimLeadingSpaces(value);
    const std::size_t n = NumberLength(s);
    if (n == 0) return 0;
    // Cut to the measured length first, because strtod alone would also read exponents,
    // hexadecimal and "inf": "1e3" must give 1, not 1000.
    return std::strtod(s.substr(0, n).c_str(), nullptr);
}

std::optional<double> WholeNumber(std::string_view value) {
    const std::string s = TrimTrailingSpaces(TrimLeadingSpaces(value));
    const std::size_t n = NumberLength(s);
    // It is the value that must be whole, not the number: "2.5" and " 12 " pass, "12 px" does not.
    if (n == 0 || n != s.size()) return std::nullopt;
    return std::strtod(s.c_str(), nullptr);
}

std::filesystem::path ResolveInputPath(const std::filesystem::path& source, const std::string& written) {
    const std::filesystem::path p(written);
    if (p.is_absolute()) return p;
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
    return source.parent_path() / p;
}

std::filesystem::path ResolveOutputPath(const std::filesystem::path& source, const std::string& written) {
    const std::filesystem::path p(written);
    if (p.is_absolute()) return p;
    std::error_code ec;
    const std::filesystem::path folder = p.parent_path();
    // A bare name has no folder part and so stays in the current folder. "out/a.bin" goes beside
    // the source only when the current folder has no "out".
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) return p;
    return source.parent_path() / p;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) {
        // Compares the files themselves, so links and different spellings are seen through. This
        // needs both to exist; otherwise the normalised absolute paths are compared below.
        return std::filesystem::equivalent(a, b, ec);
    }
    return std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec) ==
           std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
}

}  // namespace cvc::compilers
