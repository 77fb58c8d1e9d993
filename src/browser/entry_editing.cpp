/*
 * Edits a PACK archive on behalf of the window's list: deletes, renames and adds entries, words
 * the resulting messages and opens the file again. Each edit requires EditingAllowed, then passes
 * the archive's path to the PAK editors together with the listed records or the files to add. The
 * OpenArchive is taken as const and is not updated, so after a successful edit its entries may no
 * longer match the file until ReopenPak has read it again.
 */
#include "browser/entry_editing.h"

#include <algorithm>
#include <system_error>

#include "browser/entry_commands.h"
#include "browser/extraction.h"
#include "drivers/driver.h"
#include "drivers/pak_editing.h"
#include "drivers/quake_pak.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/options.h"
#include "foundation/safe_path.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"
#include "foundation/typed_name.h"

namespace cvc::browser {

namespace fs = std::filesystem;
using foundation::Error;

namespace {

// The entry as this window listed it; the editors check the file still holds it.
drivers::ListedRecord Listed(const ArchiveEntry& entry) {
    // The cast needs a DataX of 0 or more, since -1 would become a huge position. Callers test for
    // a negative value first.
    return drivers::ListedRecord{static_cast<std::size_t>(entry.DataX), entry.Name, entry.Offset, entry.Size};
}

}  // namespace

bool EditingAllowed(const OpenArchive& archive) {
    // The opened archive, its format and the setting must all agree; any setting number other than
    // 1 leaves editing on.
    return archive.editable && drivers::FormatOf(archive.FormatTag).editable &&
           foundation::settings::DisableCreate.Number() != 1;
}

// A false result means nothing was removed from the archive and nothing failed: an empty
// selection, an answer other than Yes, or an archive that may not be edited.
foundation::Result<bool> RemoveEntries(const OpenArchive& archive, const std::vector<std::size_t>& indexes,
                                       foundation::Prompter& prompter, foundation::Progress* progress) {
    std::vector<std::size_t> chosen;
    for (std::size_t index : indexes) {
        if (index >= archive.entries.size()) return Error{"", "no such entry"};
        // Repeats are dropped in order of first appearance, so {4, 2, 4} becomes {4, 2} and the
        // question counts each entry once.
        if (std::find(chosen.begin(), chosen.end(), index) == chosen.end()) chosen.push_back(index);
    }
    if (chosen.empty()) return false;
    // The user sees what goes: the names while they fit in the box, then
    // their count with the names in the details.
    constexpr std::size_t kMostNamed = 10;
    foundation::Message question;
    question.key = chosen.size() == 1 ? "DEL001" : "DEL002";
    question.icon = foundation::Icon::Warning;
    question.title = "Corvid Cratemax v" + foundation::GetVersion() + " - " + foundation::GetLanguageText("DEL000");
    std::vector<std::string> names;
    for (std::size_t index : chosen) names.push_back(foundation::Cp1252ToUtf8(archive.entries[index].Name));
    question.text = foundation::GetLanguageText(question.key) + "\r\n";
    // Ten names still appear in the text; with eleven the text gives the count and the names move
    // to the items.
    if (names.size() <= kMostNamed) {
        for (const auto& name : names) question.text += "\r\n" + name;
    } else {
        question.text += "\r\n" + std::to_string(names.size()) + " " + foundation::GetLanguageText("DEL003");
        question.items = names;
    }
    if (prompter.Ask(question, foundation::Buttons::YesNo) != foundation::Answer::Yes) return false;
    // Only copies this program made: the private folder holds nothing else.
    std::error_code ec;
    // This runs before the editing test, so the temporary copies go even when the archive itself
    // stays as it is. Errors are ignored, because an entry often has no copy there.
    for (std::size_t index : chosen) {
        const std::string& name = archive.entries[index].Name;
        fs::remove(foundation::SafeEntryPath(foundation::TempDirPath(), foundation::FileNameOf(name), false), ec);
    }
    if (!EditingAllowed(archive)) return false;
    std::vector<drivers::ListedRecord> listed;
    for (std::size_t index : chosen) {
        // The whole selection is checked before the single call that rewrites the archive, so one
        // unusable entry leaves the archive untouched.
        if (archive.entries[index].DataX < 0) return Error{"", "no such entry"};
        listed.push_back(Listed(archive.entries[index]));
    }
    if (foundation::Status s = drivers::RemovePAKEntries(archive.ArchivePath, listed, progress); !s) return s.error();
    return true;
}

foundation::Result<std::string> RenameEntry(const OpenArchive& archive, std::size_t index, const std::string& typed) {
    if (!EditingAllowed(archive)) return Error{"", "this archive cannot be edited"};
    if (index >= archive.entries.size() || archive.entries[index].DataX < 0) return Error{"", "no such entry"};
    // Blanks typed at the ends go, as a file manager drops them; blanks alone
    // name nothing, though each would be stored as "_".
    const std::string trimmed = foundation::TrimTypedName(typed);
    if (trimmed.empty()) return Error{"REN951", ""};
    // The empty folder key yields the bare name: " my map " is trimmed to "my map" and becomes
    // "my_map".
    std::string base = RenamedPakName("", trimmed);
    auto bytes = drivers::PakNameBytes(base);
    if (!bytes) {
        // The box names the whole new name, its folder in front.
        const std::string& current = archive.entries[index].Name;
        const auto slash = current.rfind('/');
        // Keeps the slash: "maps/e1/a.bsp" gives "maps/e1/", and a name at the root gives an empty
        // folder.
        const std::string folder = slash == std::string::npos ? std::string() : current.substr(0, slash + 1);
        // Only the folder is converted, because it comes from the stored name while `base` has not
        // been turned into archive bytes.
        return Error{"PAK956", foundation::Cp1252ToUtf8(folder) + base};
    }
    return drivers::RenamePAKEntry(archive.ArchivePath, Listed(archive.entries[index]), *bytes);
}

// Returns nothing for an error outside the three keys handled here, which leaves its wording to
// the caller.
std::optional<foundation::Message> RenameRefusalMessage(const Error& error) {
    foundation::Message m;
    if (error.key == "PAK956") {
        m.key = error.key;
        // For this key RenameEntry has already built the detail as UTF-8, so it is used
        // unconverted, unlike the detail of the other two keys below.
        m.text = drivers::UnstorableReason(error.detail);
        m.path = error.detail;
        return m;
    }
    if (error.key != "CRE903" && error.key != "CREQPK") return std::nullopt;
    m.key = error.key == "CRE903" ? "PAK955" : "CREQPK";
    m.path = foundation::Cp1252ToUtf8(error.detail);
    return m;
}

foundation::Message EditFailureMessage(const std::string& headlineKey, const std::string& archivePath,
                                       const Error& error) {
    foundation::Message m;
    m.key = headlineKey;
    m.path = archivePath;
    // The error's own detail wins over its key. The text of a key is looked up only when there is
    // no detail, and ERR001 adds nothing to the headline.
    if (!error.detail.empty()) m.reason = error.detail;
    else if (!error.key.empty() && error.key != "ERR001") m.detail = foundation::GetLanguageText(error.key);
    return m;
}

DropReport AddDroppedFiles(const OpenArchive& archive, const std::string& folderKey, const std::vector<fs::path>& files,
                           foundation::Progress& progress, const std::function<void(const std::string&)>& status) {
    DropReport report;
    // The report stays empty here, so ReportDrop shows nothing for an archive that may not be
    // edited.
    if (!EditingAllowed(archive)) return report;
    const std::string cre910 = foundation::GetLanguageText("CRE910");
    progress.SetProgress(0);
    std::vector<drivers::PakAddition> additions;
    for (const auto& file : files) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            report.skipped.push_back(file.string() + ": " + foundation::GetLanguageText("DRP002"));
            continue;
        }
        // A name the archive cannot store is not stored as another.
        const std::string name = file.filename().string();
        if (!foundation::HostNameToCp1252(name).missing.empty()) {
            report.skipped.push_back(file.string() + ": " + drivers::UnstorableReason(name));
            continue;
        }
        // The position in this list matters: the status callback and the refusals both name a file
        // by its index in it.
        additions.push_back({file, DroppedEntryName(folderKey, file)});
    }
    // With nothing left to add, the archive is not rewritten; the report still says why each file
    // was skipped.
    if (additions.empty()) return report;
    auto reason = [](const Error& e) { return e.detail.empty() ? foundation::GetLanguageText(e.key) : e.detail; };
    // One rewrite for the whole drop: the archive is copied once, not once a file.
    auto written = drivers::WritePAKWithAdditions(archive.ArchivePath, additions, false, &progress, [&](std::size_t i) {
        if (status) status(cre910 + " " + additions[i].entryName);
    });
    if (!written) {
        // When the rewrite fails as a whole, each file gets the same reason. `taken` stays empty,
        // so ReportDrop shows the general list.
        for (const auto& a : additions) report.skipped.push_back(a.source.string() + ": " + reason(written.error()));
        return report;
    }
    for (const auto& [index, key] : written->refused) {
        const auto& a = additions[index];
        if (key != "CRE903") {
            report.skipped.push_back(a.source.string() + ": " + reason(Error{key, ""}));
            continue;
        }
        // A name already taken goes into both lists, which is what ReportDrop compares.
        report.taken.push_back(a.entryName);
        report.skipped.push_back(a.source.string() + ": " + foundation::GetLanguageText("ADD911") + " (" +
                                 foundation::Cp1252ToUtf8(a.entryName) + ")");
    }
    report.added = written->added.size();
    return report;
}

void ReportDrop(const DropReport& report, foundation::Prompter& prompter) {
    if (report.skipped.empty()) return;
    // Each taken name also adds one skipped line, so equal counts mean that taken names were the
    // only trouble. With three skipped and two taken, the general list below is shown instead.
    if (report.skipped.size() == report.taken.size()) {
        std::vector<std::string> names;
        for (const auto& name : report.taken) names.push_back(foundation::Cp1252ToUtf8(name));
        prompter.Show(drivers::TakenNamesMessage(names));
        return;
    }
    foundation::Message m;
    m.key = "DRP001";
    m.icon = foundation::Icon::Warning;
    m.items = report.skipped;
    prompter.Show(m);
}

foundation::Result<OpenArchive> ReopenPak(const std::string& path, foundation::Progress& progress,
                                          foundation::Prompter* prompter) {
    auto outcome = drivers::OpenWithinBudget(&drivers::OpenQPACK, drivers::OpenRequest{path, &progress, prompter});
    if (!outcome.ok()) {
        const auto& m = outcome.refusal().message;
        // The path stands in when the refusal has no detail, so the error still says which file it
        // concerns.
        return Error{m.key, m.detail.empty() ? path : m.detail};
    }
    return std::move(outcome.archive());
}

}  // namespace cvc::browser
