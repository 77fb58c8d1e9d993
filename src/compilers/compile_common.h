#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/replacing_file.h"

namespace cvc::compilers {

// Where a compile reports: the window's two labels and, for the language
// compiler, its log. Texts are UTF-8; log texts carry their own "\r\n".
class CompileSink {
public:
    virtual ~CompileSink() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetPercent(const std::string& text) = 0;
    virtual void AppendLog(const std::string& text) = 0;
};

// Keeps what a compile reported; the build tools and the tests read it.
class TranscriptSink : public CompileSink {
public:
    void SetStatus(const std::string& text) override { status = text; }
    void SetPercent(const std::string& text) override { percent = text; }
    void AppendLog(const std::string& text) override { log += text; }
    std::string status;
    std::string percent;
    std::string log;
};

enum class CompileOutcome {
    Written,   // the output is complete and the summary was shown
    Failed,    // stopped on an error; no partial output is left
    NoEnd,     // the source ended before its end marker
};

struct CompileResult {
    CompileOutcome outcome = CompileOutcome::NoEnd;
    std::filesystem::path output;
};

inline constexpr std::string_view kClickToExit = "Click here to exit...";
inline constexpr std::string_view kAborting = "Aborting.. Click to exit...";

// A compile's output as it is being written: the new content goes beside the
// output and is renamed over it only by `Commit`, so that a compile that
// stops leaves an output of that name as it was.
using CompileOutput = std::unique_ptr<foundation::ReplacingFile>;

struct BegunOutput {
    CompileOutput file;     // null when the output was refused
    bool replaces = false;  // an output of that name exists already
    std::string reason;     // why it was refused
};

// Refuses, before anything is written, a folder of that name, a file the user
// may not write and a folder that takes no new file.
BegunOutput BeginOutput(const std::filesystem::path& output);

// Ends a compile that failed: the status and the aborting text shown, and an
// output already begun dropped, so that no partial file is left.
CompileResult AbortCompile(CompileSink& sink, const std::string& status, CompileOutput& out);

// The lines of a source: each ends at CR, CR LF or LF.
std::vector<std::string> SplitSourceLines(std::string_view text);
std::string TrimLeadingSpaces(std::string_view text);
std::string TrimTrailingSpaces(std::string_view text);
std::string LowerAscii(std::string_view text);

// The number at the start of a value (sign, digits, decimal part), 0 when
// it does not start with one.
double LeadingNumber(std::string_view value);
// The value as a whole number, or nothing when it is not a number.
std::optional<double> WholeNumber(std::string_view value);

// A path written in a source: absolute paths as they are; a relative path
// from the current folder when what it names is there (the file itself for
// an input, its folder for an output), else from the source file's folder.
std::filesystem::path ResolveInputPath(const std::filesystem::path& source, const std::string& written);
std::filesystem::path ResolveOutputPath(const std::filesystem::path& source, const std::string& written);

// Both paths name the same file (an existing one, or the same spelling once
// made absolute).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace cvc::compilers
