#include "browser/entry_editing.h"

#include <system_error>

#include "browser/entry_commands.h"
#include "browser/extraction.h"
#include "drivers/driver.h"
#include "drivers/pak_editing.h"
#include "drivers/quake_pak.h"
#include "foundation/common.h"
#include "foundation/options.h"
#include "foundation/safe_path.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"

namespace cvc::browser {

namespace fs = std::filesystem;
using foundation::Error;

namespace {

// The entry as this window listed it; the editors check the file still holds it.
drivers::ListedRecord Listed(const ArchiveEntry& entry) {
    return drivers::ListedRecord{static_cast<std::size_t>(entry.DataX), entry.Name, entry.Offset, entry.Size};
}

}  // namespace

bool EditingAllowed(const OpenArchive& archive) {
    return archive.editable && drivers::FormatOf(archive.FormatTag).editable &&
           foundation::settings::DisableCreate.Number() != 1;
}

foundation::Result<bool> RemoveEntry(const OpenArchive& archive, std::size_t index, foundation::Prompter& prompter,
                                     foundation::Progress* progress) {
    foundation::Message question;
    question.key = "DEL001";
    question.icon = foundation::Icon::Warning;
    question.title = "Corvid Cratemax v" + foundation::GetVersion() + " - " + foundation::GetLanguageText("DEL000");
    if (prompter.Ask(question, foundation::Buttons::YesNo) != foundation::Answer::Yes) return false;
    if (index >= archive.entries.size()) return Error{"", "no such entry"};
    const ArchiveEntry& entry = archive.entries[index];
    // Only a copy this program made: the private folder holds nothing else.
    std::error_code ec;
    fs::remove(foundation::SafeEntryPath(foundation::TempDirPath(), foundation::FileNameOf(entry.Name), false), ec);
    if (!EditingAllowed(archive)) return false;
    if (entry.DataX < 0) return Error{"", "no such entry"};
    if (foundation::Status s = drivers::RemovePAKEntry(archive.ArchivePath, Listed(entry), progress); !s)
        return s.error();
    return true;
}

foundation::Result<std::string> RenameEntry(const OpenArchive& archive, std::size_t index, const std::string& typed) {
    if (!EditingAllowed(archive)) return Error{"", "this archive cannot be edited"};
    if (index >= archive.entries.size() || archive.entries[index].DataX < 0) return Error{"", "no such entry"};
    std::string base = RenamedPakName("", typed);
    if (base.empty()) return Error{"", "an empty name"};
    return drivers::RenamePAKEntry(archive.ArchivePath, Listed(archive.entries[index]), base);
}

DropReport AddDroppedFiles(const OpenArchive& archive, const std::string& folderKey, const std::vector<fs::path>& files,
                           foundation::Progress& progress, const std::function<void(const std::string&)>& status) {
    DropReport report;
    if (!EditingAllowed(archive)) return report;
    const std::string cre910 = foundation::GetLanguageText("CRE910");
    progress.SetProgress(0);
    drivers::ProgressSteps bar(&progress, static_cast<std::int64_t>(files.size()), 1);
    for (std::size_t i = 0; i < files.size(); ++i) {
        bar.Step(static_cast<std::int64_t>(i + 1));
        std::string name = DroppedEntryName(folderKey, files[i]);
        if (status) status(cre910 + " " + name);
        std::error_code ec;
        if (!fs::is_regular_file(files[i], ec)) {
            report.skipped.push_back(files[i].string() + ": " + foundation::GetLanguageText("DRP002"));
            continue;
        }
        if (foundation::Status s = drivers::AddFileToPAK(archive.ArchivePath, files[i], name); !s) {
            report.skipped.push_back(files[i].string() + ": " +
                                     (s.error().detail.empty() ? foundation::GetLanguageText(s.error().key)
                                                               : s.error().detail));
            continue;
        }
        ++report.added;
    }
    return report;
}

foundation::Result<OpenArchive> ReopenPak(const std::string& path, foundation::Progress& progress,
                                          foundation::Prompter* prompter) {
    auto outcome = drivers::OpenQPACK(drivers::OpenRequest{path, &progress, prompter});
    if (!outcome.ok()) {
        const auto& m = outcome.refusal().message;
        return Error{m.key, m.detail.empty() ? path : m.detail};
    }
    return std::move(outcome.archive());
}

}  // namespace cvc::browser
