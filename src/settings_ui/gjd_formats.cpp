/*
 * Takes the 11th Hour index files through check, import and removal, and turns the outcome into
 * the code that the page's state label shows. The driver does the work on the files; the code here
 * asks the questions and shows the failures through the prompter it is handed. An import takes the
 * directory file, then the name list, and ends in the check that activation runs. An empty result
 * means that the user stopped, so the label stays as it is.
 */
#include "settings_ui/gjd_formats.h"

#include "foundation/common.h"
#include "foundation/texts.h"

namespace cvc::settings_ui {

namespace {

using drivers::GJDIndexFile;

constexpr std::uint32_t kGreen = 0x00FF00, kDarkGreen = 0x004B00, kRed = 0xFF0000, kDarkRed = 0x4B0000;

// A failure of the import in the shape of the guarded error box.
foundation::Message ImportFailure(const foundation::Error& error) {
    foundation::Message m;
    m.key = "ERR001";
    m.icon = foundation::Icon::Critical;
    // The driver's own detail comes first; an error without one falls back to the text of its key.
    const std::string why = error.detail.empty() ? foundation::GetLanguageText(error.key) : error.detail;
    m.detail = "\r\n\r\nOptions:cmdImport1-0: " + why;
    return m;
}

// One file of the import; false when it is to end there.
bool ImportOne(foundation::Prompter& prompter, GJDIndexFile which) {
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("OPC460");
    request.startFolder = foundation::GetAppPath();
    // File names keep their case here: the usual spellings are all offered.
    if (which == GJDIndexFile::Directory)
        request.filters = {{foundation::GetLanguageText("OPC416"), {"dir.rl", "DIR.RL", "Dir.rl"}}};
    else
        request.filters = {{foundation::GetLanguageText("OPC417"), {"gjd.gjd", "GJD.GJD", "Gjd.Gjd"}}};
    const auto chosen = prompter.OpenFile(request);
    if (!chosen) return false;
    // Retry imports the same chosen file again without a new dialog. Ignore counts as done, so the
    // import goes on to its next step, while Abort ends it.
    for (;;) {
        const foundation::Status imported = drivers::ImportGJDIndexFile(which, *chosen);
        if (imported) return true;
        switch (prompter.Ask(ImportFailure(imported.error()), foundation::Buttons::AbortRetryIgnore)) {
            case foundation::Answer::Retry: continue;
            case foundation::Answer::Ignore: return true;
            default: return false;
        }
    }
}

}  // namespace

StatusLook GJDStatusLook(std::uint8_t code) {
    if (code == 0) return {"OPC402", kGreen, kDarkGreen};
    return {"OPC403", kRed, kDarkRed};
}

std::uint8_t ActivateGJDFormat(foundation::Prompter& prompter) {
    const std::uint8_t code = drivers::CheckGJDIndexFiles();
    // Codes 1 to 3 pick their text by position, so 2 gives keys[1], "OPC413". Any other code, 0
    // included, comes back without a box.
    if (code >= 1 && code <= 3) {
        foundation::Message m;
        const char* keys[] = {"OPC412", "OPC413", "OPC414"};
        m.key = keys[code - 1];
        m.icon = foundation::Icon::Warning;
        prompter.Show(m);
    }
    return code;
}

std::optional<std::uint8_t> DeactivateGJDFormat(foundation::Prompter& prompter) {
    foundation::Message question;
    question.key = "OPC461";
    question.icon = foundation::Icon::Information;
    question.title = "Corvid Cratemax v" + foundation::GetVersion() + " - " + foundation::GetLanguageText("OPC405");
    if (prompter.Ask(question, foundation::Buttons::YesNo) != foundation::Answer::Yes) return std::nullopt;
    if (const foundation::Status removed = drivers::DeleteGJDIndexFiles(); !removed) {
        foundation::Message m;
        m.key = "ERR001";
        m.icon = foundation::Icon::Warning;
        m.detail = "\r\n\r\n" + removed.error().detail;
        prompter.Show(m);
        // What could not be removed may still serve: the label tells the truth.
        return drivers::CheckGJDIndexFiles();
    }
    // Success is reported as 1 without a new check; GJDStatusLook shows that red, like every code
    // but 0.
    return std::uint8_t{1};
}

std::optional<std::uint8_t> ImportGJDFiles(foundation::Prompter& prompter) {
    if (!ImportOne(prompter, GJDIndexFile::Directory)) return std::nullopt;
    if (!ImportOne(prompter, GJDIndexFile::NameList)) return std::nullopt;
    return ActivateGJDFormat(prompter);
}

}  // namespace cvc::settings_ui
