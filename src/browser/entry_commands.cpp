/*
 * Works out what the menus offer for listed entries, and writes entries to disk as temporary
 * copies. The menu and naming helpers turn lump types, format tags and typed names into flags,
 * preview kinds and stored names without touching a file. The two copy functions share one path:
 * check the index, derive a relative place from the entry's own file name, drop a read-only
 * leftover there, then write through a TargetFolder. The archive's own files must be registered as
 * protected before the first write, because the archive may lie in that same folder.
 */
#include "browser/entry_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <system_error>

#include "browser/extraction.h"
#include "drivers/format_table.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/default_program.h"
#include "foundation/rounding.h"
#include "foundation/safe_path.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "foundation/target_folder.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"

namespace cvc::browser {

namespace fs = std::filesystem;

ConversionItems ConversionItemsForLump(std::int32_t lumpType) {
    ConversionItems c;
    if (lumpType == 66 || lumpType == 69) {
        c.bmp = c.tga = c.tga24 = true;
        c.noConvert = false;
    } else if (lumpType == 67 || lumpType == 68) {
        c.bmp = c.m8 = c.wal = c.tga = c.tga24 = true;
        c.noConvert = false;
    }
    return c;
}

ConversionItems ConversionItemsForSelection(const std::vector<std::int32_t>& selectedLumpTypes) {
    if (selectedLumpTypes.empty()) return ConversionItems{};
    // Starts from the first lump's set and only narrows it. Types 66 and 67 together lose m8 and
    // wal but keep bmp, tga and tga24; adding a type outside 66 to 69 clears all five.
    ConversionItems c = ConversionItemsForLump(selectedLumpTypes.front());
    for (std::int32_t t : selectedLumpTypes) {
        const ConversionItems allowed = ConversionItemsForLump(t);
        c.bmp = c.bmp && allowed.bmp;
        c.m8 = c.m8 && allowed.m8;
        c.wal = c.wal && allowed.wal;
        c.tga = c.tga && allowed.tga;
        c.tga24 = c.tga24 && allowed.tga24;
    }
    // Worked out again from the narrowed flags, since the value taken from the first lump may no
    // longer hold.
    c.noConvert = !(c.bmp || c.m8 || c.wal || c.tga || c.tga24);
    return c;
}

bool IsWadTag(const std::string& formatTag) {
    return drivers::FormatOf(formatTag).wadLumps();
}

std::string PreviewKind(const std::string& formatTag, const std::string& listedName, std::int32_t lumpType) {
    // In a WAD the lump type alone decides and the name is ignored; a type outside 66 to 69 has no
    // preview kind.
    if (IsWadTag(formatTag)) return lumpType >= 66 && lumpType <= 69 ? "wad2or3" : "";
    if (drivers::FormatOf(formatTag).pictures == drivers::PictureKind::ArtTiles) return "RAWART";
    auto dot = listedName.find('.');
    // The cut is at the first dot, so "a.b.tga" gives "b.tga" and not "tga".
    return dot == std::string::npos ? std::string() : listedName.substr(dot + 1);
}

bool FolderMenuOffered(const std::string& formatTag) { return drivers::FormatOf(formatTag).folderMenu; }

std::string RenamedPakName(const std::string& folderKey, const std::string& typed) {
    std::string base = typed;
    // Replacing separators keeps the typed text a single name, so a rename cannot move the entry
    // into another folder.
    for (char& c : base)
        if (c == ' ' || c == '\\' || c == '/') c = '_';
    if (folderKey.empty()) return base;
    // A key with or without its closing slash gives the same result: "maps" and "maps/" both turn
    // "my map" into "maps/my_map".
    return folderKey + (folderKey.back() == '/' ? "" : "/") + base;
}

std::string DroppedEntryName(const std::string& folderKey, const fs::path& dropped) {
    // Host file names are UTF-8; entry names are Windows-1252 bytes.
    std::string name = dropped.filename().string();
    // Bytes that are not valid UTF-8 stay as they are. The folder key is joined only afterwards,
    // so it is never converted.
    if (foundation::IsValidUtf8(name)) name = foundation::Utf8ToCp1252(name);
    if (!folderKey.empty()) name = folderKey + "/" + name;
    return foundation::MakeEntryName(name);
}

namespace {

bool IsFile(const std::string& path) {
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as no file instead of
    // throwing.
    return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

std::string FallbackProgram() {
    // The detected program is an ordinary argument, so detection runs on each call, even when the
    // setting holds a value.
    std::string program = foundation::settings::DEFPrg.Text(foundation::DetectDefaultProgram());
    return IsFile(program) ? program : std::string();
}

namespace {

// What lies in the private folder is a copy made earlier by this program:
// one that took an entry's read-only mode is removed, so that a new copy
// can take its place (never a file the archive reads).
void DropReadOnlyCopy(const OpenArchive& archive, const fs::path& folder, const std::string& relative) {
    const fs::path path = folder / relative;
    struct stat st {};
    // lstat judges a symbolic link as itself, so a link is left alone, as is a file its owner may
    // still write.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) != 0) return;
    if (!drivers::ArchiveFiles(archive).Check(path)) return;
    ::unlink(path.c_str());
}

}  // namespace

foundation::Result<fs::path> MakeTempCopy(const OpenArchive& archive, std::size_t index, foundation::Progress* progress,
                                          bool rawWhenDotless, foundation::Prompter* prompter) {
    if (index >= archive.entries.size()) return foundation::Error{"", "no such entry"};
    const auto& entry = archive.entries[index];
    const std::string name(foundation::EntryFileName(entry.Name, entry.SlashOnly));
    auto opened = foundation::TargetFolder::Open(foundation::TempDirPath());
    if (!opened) return opened.error();
    foundation::TargetFolder& folder = *opened;
    // An archive opened from the temporary folder may hold an entry of its own name.
    drivers::ProtectArchiveFiles(folder, archive);
    // The raw flag needs both the caller's wish and a name without a dot: "readme" can set it,
    // "readme.txt" cannot.
    const std::string relative = ExtractedPlace(name, rawWhenDotless && name.find('.') == std::string::npos, false,
                                                entry.Utf8, entry.SlashOnly);
    DropReadOnlyCopy(archive, folder.Path(), relative);
    std::string place;
    const Status s = folder.WriteNew(relative, place, [&](foundation::BinaryFile& out, const std::string&) {
        return WriteStampedEntry(folder, archive, entry, out, drivers::EntryCopy{progress, 0, prompter});
    });
    if (!s) return s.error();
    // Built from `place`, which WriteNew was handed to fill in, and not from the place first asked
    // for.
    return folder.Path() / place;
}

foundation::Result<std::vector<fs::path>> MakeTempCopies(const OpenArchive& archive,
                                                         const std::vector<std::size_t>& indexes,
                                                         foundation::Progress& progress,
                                                         foundation::Prompter* prompter, const StatusSink& status) {
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps the elapsed time from jumping when the system time is changed.
    const auto start = Clock::now();
    auto opened = foundation::TargetFolder::Open(foundation::TempDirPath());
    if (!opened) return opened.error();
    foundation::TargetFolder& folder = *opened;
    // An archive opened from the temporary folder may hold an entry of its own name.
    drivers::ProtectArchiveFiles(folder, archive);
    std::vector<fs::path> made;
    std::set<std::string> asked;
    // Held by name so that it lives until the function returns and spans every write in the loop.
    drivers::EntryRun run(archive);
    // Covers finished copies only; the entry being written when a failure occurs is not in `made`
    // yet. Removal errors are ignored so that the first failure is the one returned.
    auto undo = [&] {
        std::error_code ec;
        for (const auto& p : made) fs::remove(p, ec);
    };
    std::size_t done = 0;
    for (std::size_t index : indexes) {
        ++done;
        // `done` is raised before the work, so the bar counts the entry about to be written: three
        // entries report 33, 67 and 100.
        progress.SetProgress(static_cast<int>(foundation::RoundHalfEven(static_cast<std::int64_t>(100 * done),
                                                                        static_cast<std::int64_t>(indexes.size()))));
        if (index >= archive.entries.size()) {
            undo();
            return foundation::Error{"", "no such entry"};
        }
        const auto& entry = archive.entries[index];
        const std::string name(foundation::EntryFileName(entry.Name, entry.SlashOnly));
        const std::string relative =
            ExtractedPlace(name, name.find('.') == std::string::npos, false, entry.Utf8, entry.SlashOnly);
        // A copy of this run at that place stays: the new one takes a number.
        if (asked.insert(relative).second) DropReadOnlyCopy(archive, folder.Path(), relative);
        auto created = folder.CreateNew(relative);
        if (!created) {
            undo();
            return created.error();
        }
        const std::string& place = created->place;
        foundation::BinaryFile* out = &created->file;
        if (status) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const std::int64_t left = RemainingSeconds(static_cast<std::int64_t>(indexes.size()),
                                                       static_cast<std::int64_t>(done), elapsed);
            status(foundation::GetLanguageText("EXT003") + " " + fs::path(place).filename().string(),
                   std::to_string(entry.Size) + " " + foundation::GetLanguageText("STAT20") + " (" +
                       foundation::GetLanguageText("EXT004") + " " + RemainingTimeText(left) + ")");
        }
        // No progress is passed for the single entry, because the bar here moves by whole entries.
        Status s = WriteStampedEntry(folder, archive, entry, *out, drivers::EntryCopy{nullptr, 0, prompter});
        // The file is closed even after a failed write, but a close error counts only when the
        // write succeeded, so the earlier cause is kept.
        if (!out->Close() && s) s = foundation::SystemError(out->Path().string(), errno);
        if (s)
            s = folder.Keep();
        else
            folder.Remove(place);
        if (!s) {
            undo();
            return s.error();
        }
        made.push_back(folder.Path() / place);
    }
    return made;
}

}  // namespace cvc::browser
