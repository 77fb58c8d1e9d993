#include "browser/extraction.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include "drivers/driver.h"
#include "drivers/format_table.h"
#include "foundation/block_copy.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/rounding.h"
#include "foundation/safe_path.h"
#include "foundation/target_folder.h"
#include "foundation/options.h"
#include "foundation/replacing_file.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"

namespace cvc::browser {

namespace fs = std::filesystem;
using foundation::Error;
using foundation::Message;
using foundation::Progress;

Status ExtractEntryToPath(const OpenArchive& archive, std::size_t index, const fs::path& path, Progress* progress,
                          std::size_t bufferLen, foundation::Prompter* prompter) {
    if (index >= archive.entries.size()) return Error{"", "no such entry"};
    if (Status s = drivers::ArchiveFiles(archive).Check(path); !s) return s;
    foundation::ReplacingFile out(path);
    if (!out.ok()) return out.error();
    if (Status s = drivers::WriteEntryInto(archive, archive.entries[index], out.Output(),
                                           drivers::EntryCopy{progress, bufferLen, prompter});
        !s)
        return s;
    // A file that is replaced is on the disk before its place is taken; a
    // new one has nothing to lose in a crash.
    std::error_code ec;
    return out.Commit(fs::exists(out.Destination(), ec));
}

Status WriteStampedEntry(foundation::TargetFolder& folder, const OpenArchive& archive, const ArchiveEntry& entry,
                         foundation::BinaryFile& out, const drivers::EntryCopy& how) {
    Status written = drivers::WriteEntryInto(archive, entry, out, how);
    if (written) folder.Stamp(out.Descriptor(), drivers::SourceOf(archive).StampOf(archive, entry));
    return written;
}

foundation::Result<std::string> ReadEntryBytes(const OpenArchive& archive, std::size_t index, std::int64_t limit,
                                               foundation::Prompter* prompter) {
    if (index >= archive.entries.size()) return Error{"", "no such entry"};
    return drivers::SourceOf(archive).Read(archive, archive.entries[index], limit, prompter);
}

std::string RemainingTimeText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    auto two = [](std::int64_t v) {
        v %= 100;
        return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    };
    return two(seconds / 3600) + ":" + two((seconds / 60) % 60) + ":" + two(seconds % 60);
}

std::int64_t RemainingSeconds(std::int64_t positions, std::int64_t position, double elapsed) {
    if (position < 1) return 0;
    return foundation::RoundHalfEven(static_cast<double>(positions - position + 1) * (elapsed / static_cast<double>(position)));
}

namespace {

std::string ElapsedText(double seconds) {
    std::int64_t tenths = foundation::RoundHalfEven(seconds * 10.0);
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += '.';
        text += static_cast<char>('0' + tenths % 10);
    }
    return text;
}

std::string SummaryTitle() {
    return "Corvid Cratemax v" + foundation::GetVersion() + " - " + foundation::GetLanguageText("EXT000");
}

}  // namespace

std::optional<Message> SummaryMessage(const ExtractSummary& summary) {
    using foundation::GetLanguageText;
    Message m;
    m.title = SummaryTitle();
    if (!summary.AnyMatched() && summary.halted.empty()) {
        if (!summary.stopped) return std::nullopt;
        m.text = GetLanguageText("EXT005");
        m.icon = foundation::Icon::Information;
        return m;
    }
    const char* nl = "\r\n";
    const bool early = summary.stopped || !summary.halted.empty();
    // A run that could not write a single entry failed, whatever stopped it.
    const bool none = summary.files == 0 && summary.failed == 0 && !summary.halted.empty();
    std::string first = none                 ? "EXT951"
                        : early              ? "EXT005"
                        : summary.files == 0 ? "EXT952"
                        : summary.failed > 0 ? "EXT950"
                                             : "EXT001";
    std::string text = GetLanguageText(first) + nl + nl;
    text += std::to_string(summary.files) + " " + GetLanguageText("STAT10") + nl;
    if (summary.failed > 0)
        text += std::to_string(summary.failed) + " " + GetLanguageText("STAT10") + " - " + GetLanguageText("ERR000") + nl;
    text += std::to_string(summary.bytes) + " " + GetLanguageText("STAT20") + nl;
    text += ElapsedText(summary.seconds) + " " + GetLanguageText("EXT002");
    if (summary.files > 0 && !summary.folder.empty())
        text += std::string(nl) + nl + GetLanguageText("EXTDIR") + nl + summary.folder.string();
    if (!summary.halted.empty()) {
        text += std::string(nl) + nl + summary.halted;
        if (summary.notTried > 0) text += nl + std::to_string(summary.notTried) + " " + GetLanguageText("EXTNTR");
        text += nl;
    }
    m.text = text;
    // The system's words and the program's own stand under headings of their own.
    auto list = [&m](const char* heading, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        if (!m.items.empty()) m.items.push_back("");
        m.items.push_back(GetLanguageText(heading));
        m.items.insert(m.items.end(), lines.begin(), lines.end());
    };
    list("EXTFLS", summary.failures);
    list("EXTOWN", summary.refusals);
    list("EXTRNS", summary.renamed);
    list("EXTKPT", summary.kept);
    m.icon = summary.failed > 0 || !summary.halted.empty() ? foundation::Icon::Warning : foundation::Icon::None;
    return m;
}

std::string ExtractedPlace(const std::string& name, bool raw, bool keepFolders, bool utf8, bool slashOnly) {
    const auto cut = name.find_last_of(foundation::FolderSeparators(slashOnly));
    const std::string_view file = cut == std::string::npos ? std::string_view(name) : std::string_view(name).substr(cut + 1);
    // "." and ".." are folder steps, dropped like the others.
    const bool blank =
        file != "." && file != ".." && foundation::SafeRelativeName(file, false, utf8, slashOnly).empty();
    std::string place;
    if (!blank) {
        place = foundation::SafeRelativeName(raw ? name + ".raw" : name, keepFolders, utf8, slashOnly);
        if (!place.empty()) return place;
    } else if (keepFolders && cut != std::string::npos) {
        place = foundation::SafeRelativeName(name.substr(0, cut), true, utf8, slashOnly);
        if (!place.empty()) place += '/';
    }
    return place + "entry-" + foundation::GetRandomHex() + ".raw";
}

namespace {

// One entry to write: where it goes (relative, raw bytes, "/" between
// folders), the step of the bar it completes, and its position for the
// remaining-time estimate.
struct Job {
    std::size_t entry = 0;
    std::string relative;
    bool raw = false;  // ".raw" is added
    std::int64_t step = 0;
    std::int64_t position = 0;
};

// The job of writing entry `i` at `relative` below the target, with ".raw"
// added where the format wants it for a name without a dot.
Job EntryJob(const OpenArchive& archive, const drivers::FormatRow& format, std::size_t i, std::string relative,
             std::int64_t position, std::int64_t step) {
    Job job;
    job.entry = i;
    job.raw = format.rawWhenDotless && archive.entries[i].Name.find('.') == std::string::npos;
    job.relative = std::move(relative);
    job.position = position;
    job.step = step;
    return job;
}

// The "taille" panel while an entry is written: its size and the time left.
std::string EntrySizeAndTimeLeft(std::int64_t size, std::int64_t positions, std::int64_t position,
                                 std::chrono::steady_clock::time_point start, const std::string& stat20,
                                 const std::string& ext004) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::int64_t r = RemainingSeconds(positions, position, elapsed);
    return std::to_string(size) + " " + stat20 + " (" + ext004 + " " + RemainingTimeText(r) + ")";
}

// A folder of the archive to make (relative, raw bytes, "/" between folders).
struct FolderJob {
    std::string relative;
    bool utf8 = false;
    bool slashOnly = false;
    drivers::FileStamp stamp;
};

// The name as the archive spells it, in UTF-8, its parts between "/"
// without the empty, "." and ".." ones that only lead the way: the place a
// user expects, to tell a name that the sanitizer changed.
std::string SpelledName(const std::string& name, bool utf8, bool slashOnly) {
    const std::string text = utf8 && foundation::IsValidUtf8(name) ? name : foundation::Cp1252ToUtf8(name);
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(foundation::FolderSeparators(slashOnly), start);
        if (end == std::string::npos) end = text.size();
        const std::string_view part = std::string_view(text).substr(start, end - start);
        if (!part.empty() && part != "." && part != "..") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

// Makes the archive's own folders, then gives them their modes and times,
// the deepest first: a folder whose mode keeps the user out is not passed
// through again. Done after the files, which would change the folders' times.
void MakeFolders(foundation::TargetFolder& folder, std::vector<FolderJob> jobs, ExtractSummary& summary) {
    std::vector<std::pair<std::string, drivers::FileStamp>> made;
    for (const FolderJob& job : jobs) {
        const std::string relative = foundation::SafeRelativeName(job.relative, true, job.utf8, job.slashOnly);
        if (relative.empty()) continue;
        if (Status s = folder.MakeFolder(relative); !s) {
            summary.Failed(relative + "/: " + s.error().detail, s.error());
            continue;
        }
        if (job.stamp.mode || job.stamp.mtime) made.emplace_back(relative, job.stamp);
    }
    std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) {
        return std::count(a.first.begin(), a.first.end(), '/') > std::count(b.first.begin(), b.first.end(), '/');
    });
    for (const auto& [relative, stamp] : made) folder.StampFolder(relative, stamp);
}

// `steps` is the length of the bar that the jobs' steps count on.
ExtractSummary RunJobs(const OpenArchive& archive, const std::vector<Job>& jobs, std::int64_t steps,
                       std::int64_t positions, const fs::path& target, bool keepFolders, Progress& progress,
                       const StatusSink& status, bool copyProgress, foundation::Prompter* prompter,
                       const ExtractOptions& options = {}, std::vector<FolderJob> folderJobs = {}) {
    using Clock = std::chrono::steady_clock;
    ExtractSummary summary;
    summary.folder = target;
    const auto start = Clock::now();
    const std::size_t bufferLen = foundation::BufferLen();
    const std::string ext003 = foundation::GetLanguageText("EXT003");
    const std::string ext004 = foundation::GetLanguageText("EXT004");
    const std::string stat20 = foundation::GetLanguageText("STAT20");
    progress.SetProgress(0);
    progress.ClearStop();
    auto opened = foundation::TargetFolder::Open(target);
    if (!opened) {
        // No entry was tried: the folder's own reason is the whole story.
        summary.halted = opened.error().detail;
        summary.notTried = jobs.size();
        return summary;
    }
    foundation::TargetFolder& folder = *opened;
    folder.Reserve(jobs.size());
    drivers::ProtectArchiveFiles(folder, archive);
    drivers::ProgressSteps bar(&progress, steps, 1);
    drivers::EntryRun run(archive);
    int reached = 0;  // where the entries before the one on its way left the bar
    bool haltedUntried = false;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const Job& job = jobs[j];
        progress.Yield();
        const ArchiveEntry& entry = archive.entries[job.entry];
        reached = bar.Drawn();
        bar.Step(job.step);
        const std::string relative = ExtractedPlace(job.relative, job.raw, keepFolders, entry.Utf8, entry.SlashOnly);
        if (options.keepExisting && folder.HoldsOther(relative)) {
            summary.kept.push_back(relative);
            if (progress.StopRequested()) break;
            continue;
        }
        std::string place;
        bool shown = false;
        Status s = folder.WriteNew(relative, place, [&](foundation::BinaryFile& out, const std::string& at) {
            if (status) status(ext003 + " " + std::string(foundation::EntryFileName(at, true)),
                               EntrySizeAndTimeLeft(entry.Size, positions, job.position, start, stat20, ext004));
            shown = true;
            return WriteStampedEntry(
                folder, archive, entry, out,
                drivers::EntryCopy{copyProgress ? &progress : nullptr, bufferLen, prompter, &progress});
        });
        if (!shown && status)
            status(ext003 + " " + std::string(foundation::EntryFileName(place, true)),
                   EntrySizeAndTimeLeft(entry.Size, positions, job.position, start, stat20, ext004));
        // An entry cut short by the stop is neither written nor failed: its
        // file is gone and an older file at its place stays as it was.
        if (!s && foundation::IsStoppedCopy(s.error())) break;
        const std::string asked = job.raw ? job.relative + ".raw" : job.relative;
        if (relative != asked) {
            // The sanitizer changed the name (a control character, a blank
            // at a part's end, a drive letter): the user looks for it in vain.
            // A blank name has nothing to look for: it gets a generated one.
            const std::string spelled = SpelledName(asked, entry.Utf8, entry.SlashOnly);
            const auto cut = spelled.rfind('/');
            const bool blank = foundation::SafeRelativeName(
                                   cut == std::string::npos ? spelled : spelled.substr(cut + 1), false, true,
                                   entry.SlashOnly)
                                   .empty();
            if (spelled != relative && !blank) summary.renamed.push_back(foundation::ListedForm(spelled) + " -> " + place);
            else if (place != relative) summary.renamed.push_back(relative + " -> " + place);
        } else if (place != relative) {
            summary.renamed.push_back(relative + " -> " + place);
        }
        // A medium that turned out read-only, or a target folder that
        // refuses the user, takes no later file either: its reason is said
        // once, and what was left counted as not tried.
        if (!s) summary.halted = folder.RefusesAll(s.error());
        if (!summary.halted.empty()) {
            summary.notTried = jobs.size() - j;
            haltedUntried = true;
            break;
        }
        if (s) {
            ++summary.files;
            summary.bytes += std::max<std::int64_t>(entry.Size, 0);
        } else {
            std::string why = s.error().detail.empty() ? foundation::GetLanguageText(s.error().key) : s.error().detail;
            summary.Failed(foundation::SafeRelativeName(entry.Name, true, entry.Utf8, entry.SlashOnly) + ": " + why,
                           s.error());
            // Nothing later can be written either: trying every other entry
            // would only repeat this line.
            if (foundation::IsDiskFull(s.error())) {
                summary.halted = foundation::GetLanguageText("EXTFUL");
                summary.notTried = jobs.size() - j - 1;
                break;
            }
        }
        if (progress.StopRequested()) break;
    }
    summary.stopped = progress.StopRequested();
    if (!summary.stopped && summary.halted.empty()) MakeFolders(folder, std::move(folderJobs), summary);
    progress.ClearStop();
    // A run stopped by the user or halted on its own did not get to the end;
    // an entry that the halt counts as not tried is not shown as done either.
    const int drawn = haltedUntried ? reached : bar.Drawn();
    progress.SetProgress(summary.stopped || !summary.halted.empty() ? drawn : 100);
    summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return summary;
}

// Folder paths of the archive compare with "/" between levels, whichever
// separator the format or the caller uses; a name whose "\" is a character
// keeps it.
std::string Slashed(std::string text, bool slashOnly = false) {
    if (slashOnly) return text;
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// True when `name` lies below the folder `prefix`.
bool Below(const std::string& name, const std::string& prefix, bool caseBlind) {
    if (name.size() <= prefix.size() || name[prefix.size()] != '/') return false;
    if (!caseBlind) return name.compare(0, prefix.size(), prefix) == 0;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (foundation::UpperByte(name[i]) != foundation::UpperByte(prefix[i])) return false;
    return true;
}

}  // namespace

ExtractSummary ExtractFolder(const OpenArchive& archive, const std::string& folder, const fs::path& target,
                             std::size_t firstIndex, Progress& progress, const StatusSink& status,
                             foundation::Prompter* prompter, const ExtractOptions& options) {
    progress.SetPhase('E');
    const drivers::FormatRow& format = drivers::FormatOf(archive.FormatTag);
    // The tree's keys join folders with the format's separator: where that
    // is "/", a "\" in a key is a character of a folder's name.
    std::string prefix = Slashed(folder, archive.separator == '/');
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    const std::size_t count = archive.entries.size();
    std::vector<Job> jobs;
    std::optional<std::size_t> firstMatch;
    for (std::size_t i = firstIndex; i < count; ++i) {
        std::string name = Slashed(archive.entries[i].Name, archive.entries[i].SlashOnly);
        if (!prefix.empty()) {
            if (!Below(name, prefix, format.caseBlindFolders)) continue;
            name.erase(0, prefix.size() + 1);
        }
        if (!firstMatch) firstMatch = i;
        jobs.push_back(EntryJob(archive, format, i, std::move(name), static_cast<std::int64_t>(i) + 1,
                                static_cast<std::int64_t>(i - *firstMatch + 1)));
    }
    std::vector<FolderJob> folders;
    for (const drivers::FolderRecord& record : drivers::SourceOf(archive).Folders()) {
        std::string name = Slashed(record.name, record.slashOnly);
        if (!prefix.empty()) {
            if (!Below(name, prefix, format.caseBlindFolders)) continue;
            name.erase(0, prefix.size() + 1);
        }
        folders.push_back(FolderJob{std::move(name), record.utf8, record.slashOnly, record.stamp});
    }
    // The bar runs over the table from the first entry of the folder on.
    const auto steps = static_cast<std::int64_t>(firstMatch ? count - *firstMatch : 0);
    ExtractSummary summary = RunJobs(archive, jobs, steps, static_cast<std::int64_t>(count), target, true, progress,
                                     status, false, prompter, options, std::move(folders));
    progress.SetPhase('-');
    return summary;
}

ExtractSummary ExtractEntries(const OpenArchive& archive, const std::vector<std::size_t>& indexes,
                              const fs::path& target, Progress& progress, const StatusSink& status,
                              foundation::Prompter* prompter, const ExtractOptions& options) {
    progress.SetPhase('E');
    const drivers::FormatRow& format = drivers::FormatOf(archive.FormatTag);
    std::vector<Job> jobs;
    for (const std::size_t i : indexes) {
        if (i >= archive.entries.size()) continue;
        const auto position = static_cast<std::int64_t>(jobs.size()) + 1;
        jobs.push_back(EntryJob(archive, format, i, Slashed(archive.entries[i].Name, archive.entries[i].SlashOnly),
                                position, position));
    }
    std::vector<FolderJob> folders;
    const auto& records = drivers::SourceOf(archive).Folders();
    for (const std::size_t r : options.folderRecords)
        if (r < records.size())
            folders.push_back(FolderJob{Slashed(records[r].name, records[r].slashOnly), records[r].utf8,
                                        records[r].slashOnly, records[r].stamp});
    const auto steps = static_cast<std::int64_t>(jobs.size());
    ExtractSummary summary =
        RunJobs(archive, jobs, steps, steps, target, true, progress, status, false, prompter, options, std::move(folders));
    progress.SetPhase('-');
    return summary;
}

ExtractSummary ExtractSelection(const OpenArchive& archive, const std::vector<SelectionRow>& rows,
                                const fs::path& target, Progress& progress, const StatusSink& status,
                                foundation::Prompter* prompter) {
    std::size_t selected = 0;
    for (const auto& row : rows)
        if (row.selected && row.entryIndex < archive.entries.size()) ++selected;
    std::vector<Job> jobs;
    std::size_t done = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (!row.selected || row.entryIndex >= archive.entries.size()) continue;
        ++done;
        Job job;
        job.entry = row.entryIndex;
        const ArchiveEntry& entry = archive.entries[row.entryIndex];
        job.relative = std::string(foundation::EntryFileName(entry.Name, entry.SlashOnly));
        job.raw = job.relative.find('.') == std::string::npos;
        job.position = static_cast<std::int64_t>(i) + 1;
        job.step = static_cast<std::int64_t>(done);
        jobs.push_back(std::move(job));
    }
    return RunJobs(archive, jobs, static_cast<std::int64_t>(selected), static_cast<std::int64_t>(rows.size()), target,
                   false, progress, status, true, prompter);
}

std::string ProposedFileName(const std::string& listedName, const std::string& formatTag, std::int32_t lumpType) {
    std::string name = listedName;
    for (char& c : name)
        if (c == '?' || c == '*' || c == '\\' || c == '/') c = '_';
    if (name.find('.') != std::string::npos) return name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const bool quakeMipTex = drivers::FormatOf(formatTag).pictures == drivers::PictureKind::QuakeLumps && lumpType == 0x44;
    return name + (quakeMipTex ? ".mip" : ".raw");
}

fs::path ChooserStartFolder(const std::string& startText) {
    std::string text = startText;
    auto cut = text.find_last_of("/\\");
    if (cut != std::string::npos) text.erase(cut);
    if (text.empty()) return {};
    std::error_code ec;
    if (!fs::is_directory(text, ec)) return {};
    return fs::path(text);
}

fs::path SaveDialogStartFolder(const std::string& startText) {
    if (startText.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(startText, ec)) return fs::path(startText);
    // The single-entry command stores the file it wrote: its folder is meant.
    return fs::path(startText).parent_path();
}

namespace {

std::string CurrentFolder() {
    std::error_code ec;
    return fs::current_path(ec).string();
}

}  // namespace

std::optional<fs::path> ChooseTargetFolder(foundation::Prompter& prompter, const std::string& archivePath,
                                           bool selectionCommand) {
    using foundation::settings::LastExtract;
    std::string start;
    if (selectionCommand)
        start = foundation::settings::LastDir.On() ? LastExtract.Text(CurrentFolder()) : CurrentFolder();
    else
        start = LastExtract.Text();
    if (start.empty()) start = archivePath;
    auto chosen = prompter.ChooseFolder(foundation::GetLanguageText("EXT000"), ChooserStartFolder(start));
    if (!chosen || chosen->empty()) return std::nullopt;
    std::string folder = chosen->string();
    if (folder.back() != '/') folder += '/';
    LastExtract.Write(folder);
    return fs::path(folder);
}

foundation::Result<std::optional<fs::path>> ExtractSingleEntry(const OpenArchive& archive,
                                                               std::optional<std::size_t> index,
                                                               foundation::Prompter& prompter, Progress& progress) {
    using foundation::settings::LastExtract;
    // Without an entry there is nothing to write: no dialog, and no file
    // emptied or made.
    if (!index || *index >= archive.entries.size()) return Error{"EXTNOE", ""};
    const ArchiveEntry& entry = archive.entries[*index];
    std::string start = foundation::settings::LastDir.On() ? LastExtract.Text(CurrentFolder()) : CurrentFolder();
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("E1F000");
    request.startFolder = SaveDialogStartFolder(start);
    request.filters.push_back({foundation::GetLanguageText("ALLFIL"), {"*"}});
    request.fileName = ProposedFileName(foundation::SafeRelativeName(entry.Name, false, entry.Utf8, entry.SlashOnly),
                                        archive.FormatTag, entry.DataX);
    auto chosen = prompter.SaveFile(request);
    if (!chosen || chosen->empty()) return std::optional<fs::path>{};
    fs::path path = *chosen;
    LastExtract.Write(path.string());
    progress.SetPhase('E');
    Status s = ExtractEntryToPath(archive, *index, path, &progress, 0, &prompter);
    progress.SetPhase('-');
    if (!s) return s.error();
    return std::optional<fs::path>{path};
}

}  // namespace cvc::browser
