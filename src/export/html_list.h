#pragma once
// The HTML list of entries: a compiled template's header, one row per listed
// entry with its values put in, the footer, a credit comment, and the
// template's include files beside the page.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/entry_choice.h"
#include "foundation/prompter.h"
#include "foundation/result.h"

namespace cvc::exporting {

// A template the HTML list can use: a compiled template of format version 1.
struct TemplateItem {
    std::filesystem::path file;
    std::string name;  // UTF-8
};
// The "*.tpl" files of the folders (user data first, then the shipped data),
// in listing order, without a limit on their number.
std::vector<TemplateItem> ListTemplates(const std::vector<std::filesystem::path>& folders);

struct TemplateInfo {
    std::string name, version, author, email, url;  // UTF-8
    std::optional<std::string> preview;               // the first "PV" part's bytes
    std::int64_t fileLength = 0;
};
foundation::Result<TemplateInfo> ReadTemplateInfo(const std::filesystem::path& file);

enum class SortOrder { Name, Size, Offset };

struct HtmlListOptions {
    EntryChoice choice;
    SortOrder sort = SortOrder::Name;
    bool reverse = false;
};

struct HtmlListSource {
    const std::vector<ArchiveEntry>* entries = nullptr;
    std::string archivePath;
    std::string formatTag;
    // The type description of an entry (file part, index in the table).
    std::function<std::string(const std::string& filePart, std::size_t index)> describe;
    // Progress texts for the window's status panel; may be empty.
    std::function<void(const std::string& text)> status;
};

// What was written beside the page: the include files, and those passed
// over with the reason ("name: why").
struct HtmlListWritten {
    std::vector<std::filesystem::path> includes;
    std::vector<std::string> passedOver;
};

// Writes the page to `page` (replaced only when complete) and the include
// files beside it. The template is read and checked before anything is
// written. The entry table is never reordered. An include whose name starts
// with "." is refused; an existing file other than the page is replaced only
// when `prompter` answers Yes to the question naming it (never without one).
foundation::Result<HtmlListWritten> WriteHtmlList(const std::filesystem::path& page,
                                                  const std::filesystem::path& templateFile,
                                                  const HtmlListSource& source, const HtmlListOptions& options,
                                                  foundation::Prompter* prompter = nullptr);

// The box that tells which include files were written beside `page` and
// which were not; nothing when the template has none.
std::optional<foundation::Message> HtmlListDoneMessage(const std::filesystem::path& page,
                                                       const HtmlListWritten& written);

// Placeholder replacement of one text in a single pass: each placeholder of
// `values` (upper-case, "$$NAME$$") is matched without regard to case and
// replaced by its value; "$$LNG<key>$$" by the language text of the key
// when `languageTexts` is set. An inserted value is never searched again.
// Fails on a "$$LNG<" without its ">$$".
struct Placeholder {
    std::string_view token;
    std::string value;
};
foundation::Result<std::string> ReplacePlaceholders(std::string_view text, const std::vector<Placeholder>& values,
                                                    bool languageTexts);

}  // namespace cvc::exporting
