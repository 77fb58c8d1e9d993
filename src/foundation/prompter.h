#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvc::foundation {

enum class Icon { None, Information, Warning, Critical, Question };
// Abort alone: the generic error box where going on or trying again cannot be offered.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, AbortRetryIgnore, RetryCancel, Abort };
enum class Answer { Ok, Cancel, Yes, No, Abort, Retry, Ignore };

// A message the core wants shown. The text is the language text of `key`
// (or `text` when the message has no key), then `detail` when given, then a
// blank line and `path` when given, then the reason on a line of its own
// below a line of ours that introduces it.
struct Message {
    std::string key;
    std::string path;
    Icon icon = Icon::Warning;
    std::string detail;
    std::string text;
    std::string title;  // empty: the usual error title
    // What the system or a library said, in its own words (and language).
    std::string reason;
    // A list that may run long (entries not written, files left out): the
    // box shows it in a scrollable area of its own, below the text.
    std::vector<std::string> items;
};

// A failure text of the core ("cannot write X: not a regular file") with
// its own openings in the user's language; the system's words stay.
std::string InUserLanguage(std::string_view text);
// Full text of a message box, as the windows show it, without the list.
std::string MessageText(const Message& message);
// The list of a message, one item a line.
std::string MessageItems(const Message& message);
// Title of a message box: `title`, or "Corvid Cratemax v" + version + " - " + ERR000.
std::string MessageTitle(const Message& message);

struct FileFilter {
    std::string label;                    // "Quake PAK (*.pak)"
    std::vector<std::string> patterns;    // {"*.pak"}
};

struct FileDialogRequest {
    std::string title;
    std::filesystem::path startFolder;
    std::string fileName;
    std::vector<FileFilter> filters;
    int filterIndex = 0;
};

// The core asks through this interface; the windows answer with dialogs,
// tests with a scripted recorder.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual Answer Ask(const Message& message, Buttons buttons) = 0;
    // `again`: the password given last for this entry did not open it.
    virtual std::optional<std::string> AskPassword(const std::string& prompt, const std::string& entryName,
                                                   bool again) = 0;
    virtual std::optional<std::filesystem::path> OpenFile(const FileDialogRequest& request) = 0;
    virtual std::optional<std::filesystem::path> SaveFile(const FileDialogRequest& request) = 0;
    virtual std::optional<std::filesystem::path> ChooseFolder(const std::string& title,
                                                              const std::filesystem::path& start) = 0;
    virtual std::optional<std::size_t> Choose(const std::string& title, const std::vector<std::string>& options) = 0;

    void Show(const Message& message) { Ask(message, Buttons::Ok); }
};

}  // namespace cvc::foundation
