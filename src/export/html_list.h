#pragma once
// The HTML list of entries: a compiled template's header, one row per listed
// entry with its values put in, the footer, a credit comment, and the
// template's include files beside the page.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compilers/cvtp_format.h"
#include "export/entry_choice.h"
#include "foundation/guarded_files.h"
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
    // The files of the open archive: neither the page nor an include file
    // replaces them.
    foundation::GuardedFiles guarded;
};

// A compiled template as a page is made from it: its header, row and footer
// texts (the last part of each kind), its include files in order, its
// strings and the file's length for the credit comment.
struct HtmlTemplate {
    std::string header, row, footer;
    std::vector<compilers::CvtpInclude> includes;
    compilers::CvtpInfo info;
    std::int64_t fileLength = 0;
};
foundation::Result<HtmlTemplate> ReadHtmlTemplate(const std::filesystem::path& file);

// The whole page: header, one row per listed entry, footer and the credit
// comment. The entry table is never reordered.
foundation::Result<std::string> MakeHtmlPage(const HtmlTemplate& tpl, const HtmlListSource& source,
                                             const HtmlListOptions& options);

// What an export wrote: the page, the include files beside it, those passed
// over with the reason ("name: why"), and what stopped it, if anything.
struct HtmlListWritten {
    bool page = false;
    std::vector<std::filesystem::path> includes;
    std::vector<std::string> passedOver;
    std::optional<foundation::Error> failure;
};

// Writes the page to `page` and the include files beside it. Every file is
// written whole beside its target before any is replaced, the page first, so
// that a full disk leaves the folder as it was. An include whose name starts
// with "." is refused; an existing file other than the page is replaced only
// when `prompter` answers Yes to the question naming it (never without one).
HtmlListWritten WriteHtmlList(const std::filesystem::path& page, const std::filesystem::path& templateFile,
                              const HtmlListSource& source, const HtmlListOptions& options,
                              foundation::Prompter* prompter = nullptr);

// The box that tells which include files were written beside `page` and
// which were not; nothing when the template has none.
std::optional<foundation::Message> HtmlListDoneMessage(const std::filesystem::path& page,
                                                       const HtmlListWritten& written);
// The box of an export that stopped: what failed, and what had been written
// or replaced before (or that nothing was).
foundation::Message HtmlListFailureMessage(const std::filesystem::path& page, const HtmlListWritten& written);
// The status line the window keeps after an export that stopped.
std::string HtmlListFailureStatus(const HtmlListWritten& written);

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
