#include "console/entry_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <set>

#include "console/commands.h"
#include "console/terminal.h"
#include "foundation/block_copy.h"
#include "foundation/code_page.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"
#include "foundation/unnamed_file.h"

namespace cvc::console {

namespace {

using drivers::OpenArchive;

void Say(std::FILE* err, const std::string& line) { std::fprintf(err, "cvcrate: %s\n", line.c_str()); }

// The archive as the user named it.
const std::string& Named(const OpenArchive& archive) {
    return archive.openedPath.empty() ? archive.ArchivePath : archive.openedPath;
}

// One error about an entry: the archive, the entry's listed path, why.
void SayAbout(std::FILE* err, const OpenArchive& archive, const std::string& listed, const std::string& why) {
    Say(err, Named(archive) + ": " + foundation::ListedForm(listed) + ": " + foundation::InUserLanguage(why));
}

std::string Text(const std::string& key) {
    std::string text = foundation::GetLanguageText(key);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The list's rows in its order: the entry and the driver's row that shows it.
std::vector<std::pair<std::size_t, std::optional<std::size_t>>> Rows(const OpenArchive& archive) {
    std::vector<std::pair<std::size_t, std::optional<std::size_t>>> rows;
    if (archive.driverRows) {
        const auto& own = *archive.driverRows;
        for (std::size_t k = 0; k < own.size(); ++k)
            if (own[k].entryIndex < archive.entries.size()) rows.emplace_back(own[k].entryIndex, k);
        return rows;
    }
    for (std::size_t i = 0; i < archive.entries.size(); ++i) rows.emplace_back(i, std::nullopt);
    return rows;
}

// A listed path asked for, without the "/" a shell's completion leaves at a folder's end.
std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// An entry that `cat` holds in memory until it was read whole; a larger one
// waits in a private file.
constexpr std::int64_t kHeldEntryBytes = 4 << 20;

// Reads the entry into `out` as an extraction reads it. False with `why`
// set when it failed, and `stopped` when a signal cut it short.
bool ReadEntry(const OpenArchive& archive, std::size_t index, foundation::Prompter& prompter,
               foundation::BinaryFile& out, std::string& why, bool& stopped, int* code = nullptr) {
    ConsoleProgress progress;
    const foundation::Status s = drivers::WriteEntryInto(archive, archive.entries[index], out,
                                                         drivers::EntryCopy{nullptr, 0, &prompter, &progress});
    if (s) return true;
    if (code) *code = s.error().code;
    stopped = foundation::IsStoppedCopy(s.error());
    why = s.error().detail.empty() ? foundation::GetLanguageText(s.error().key) : s.error().detail;
    return false;
}

// The entry's bytes in a private file that has no name: a pipe on standard
// output cannot take what a reader does to its target (rewinding for another
// password, checking where the copy ended). -1 with `why` set when it failed.
int ReadIntoPrivateFile(const OpenArchive& archive, std::size_t index, foundation::Prompter& prompter,
                        foundation::UnnamedFile& file, std::string& why, bool& stopped) {
    const int dir = ::open(foundation::TempDirPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        why = foundation::TempDirPath().string() + ": " + std::strerror(errno);
        return -1;
    }
    const int code = file.Create(dir, 0600);
    ::close(dir);
    if (code != 0) {
        why = foundation::TempDirPath().string() + ": " + std::strerror(code);
        return -1;
    }
    foundation::BinaryFile out =
        foundation::BinaryFile::Adopt(::fcntl(file.Descriptor(), F_DUPFD_CLOEXEC, 0), foundation::TempDirPath(), true);
    const bool read = ReadEntry(archive, index, prompter, out, why, stopped);
    out.Close();
    if (!read) {
        file.Discard();
        return -1;
    }
    return file.Descriptor();
}

// The entry's bytes, read whole, on `out`. False when they could not be
// read (told on `err`) or written; `quit` then says that the run ends with
// that status.
bool CatEntry(const OpenArchive& archive, std::size_t index, const std::string& listed, foundation::Prompter& prompter,
              std::FILE* out, std::FILE* err, std::optional<int>& quit) {
    std::string why;
    bool stopped = false;
    auto failed = [&] {
        if (stopped || StopFlag().load()) quit = StopStatus();
        else SayAbout(err, archive, listed, why);
        return false;
    };
    auto written = [&](std::string_view bytes) {
        // A failed write is told once, with its reason, at the end; a reader
        // that has gone stops the run as a signal would.
        if (WriteResults(out, bytes) && FlushResults(out)) return true;
        quit = StopFlag().load() ? StopStatus() : kNotAllWritten;
        return false;
    };
    // The bytes go out only once the whole entry was read: a damaged entry
    // leaves no half of itself on the output.
    if (archive.entries[index].Size <= kHeldEntryBytes) {
        foundation::BinaryFile held = foundation::BinaryFile::InMemory(true, kHeldEntryBytes);
        int code = 0;
        if (ReadEntry(archive, index, prompter, held, why, stopped, &code)) return written(held.Held());
        // An entry larger than it said is read again into a file.
        if (stopped || code != EFBIG) return failed();
        why.clear();
    }
    foundation::UnnamedFile file;
    const int fd = ReadIntoPrivateFile(archive, index, prompter, file, why, stopped);
    if (fd < 0) return failed();
    std::vector<char> buffer(1 << 16);
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        // The private copy that cannot be read back is told, never taken
        // for the entry's end.
        if (got < 0) {
            why = std::strerror(errno);
            return failed();
        }
        if (got == 0) break;
        at += got;
        if (!WriteResults(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            quit = StopFlag().load() ? StopStatus() : kNotAllWritten;
            return false;
        }
    }
    return written({});
}

// A folder record's path as the entries' paths are listed.
std::string ListedFolderPath(const drivers::FolderRecord& folder) {
    std::string listed = folder.utf8 && foundation::IsValidUtf8(folder.name) ? folder.name
                                                                             : foundation::Cp1252ToUtf8(folder.name);
    if (!folder.slashOnly) std::replace(listed.begin(), listed.end(), '\\', '/');
    return listed;
}

}  // namespace

std::vector<FolderLine> FolderLines(const OpenArchive& archive) {
    std::vector<FolderLine> lines;
    if (archive.driverRows) return lines;
    const auto& folders = drivers::SourceOf(archive).Folders();
    std::vector<std::pair<std::string, const drivers::FolderRecord*>> keys;
    for (const drivers::FolderRecord& folder : folders) keys.emplace_back(folder.name + '/', &folder);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return foundation::CompareEntryNames(a.first, b.first) < 0;
    });
    for (const auto& keyed : keys) {
        const std::string& key = keyed.first;
        const auto at = std::partition_point(archive.entries.begin(), archive.entries.end(),
                                             [&](const foundation::ArchiveEntry& e) {
                                                 return foundation::CompareEntryNames(e.Name, key) < 0;
                                             });
        FolderLine line{static_cast<std::size_t>(at - archive.entries.begin()), "0\t-\t"};
        foundation::AppendListedForm(line.line, ListedFolderPath(*keyed.second) + '/');
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::size_t> FolderRecordsAsked(const OpenArchive& archive, const std::vector<std::string>& wanted,
                                            std::vector<bool>& matched) {
    std::vector<std::size_t> records;
    const auto& folders = drivers::SourceOf(archive).Folders();
    for (std::size_t r = 0; r < folders.size(); ++r) {
        const std::string listed = ListedFolderPath(folders[r]);
        bool asked = false;
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            const std::string path = Trimmed(wanted[w]);
            if (!PathChosen(listed, path)) continue;
            asked = true;
            if (w < matched.size()) matched[w] = true;
        }
        if (asked) records.push_back(r);
    }
    return records;
}

int CatEntries(const OpenArchive& archive, const std::vector<std::string>& paths, foundation::Prompter& prompter,
               std::FILE* out, std::FILE* err) {
    std::vector<std::string> wanted;
    for (const std::string& path : paths) wanted.push_back(Trimmed(path));
    std::vector<bool> matched(wanted.size(), false);
    // Each entry once, in the list's order, as unzip -p writes them.
    std::vector<std::pair<std::size_t, std::string>> chosen;
    std::set<std::size_t> taken;
    for (const auto& [index, row] : Rows(archive)) {
        std::string listed = ListedPath(archive, index, row);
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            if (!PathChosen(listed, wanted[w])) continue;
            matched[w] = true;
            if (taken.insert(index).second) chosen.emplace_back(index, listed);
        }
    }
    int status = kAllDone;
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        if (matched[w]) continue;
        Say(err, Named(archive) + ": " + paths[w] + ": " + Text("CLI010"));
        status = kNotAllWritten;
    }
    drivers::EntryRun run(archive);
    for (const auto& [index, listed] : chosen) {
        std::optional<int> quit;
        if (!CatEntry(archive, index, listed, prompter, out, err, quit)) {
            if (quit) return *quit;
            status = kNotAllWritten;
        }
    }
    return status;
}

int TestEntries(const OpenArchive& archive, foundation::Prompter& prompter, std::FILE* err) {
    int status = kAllDone;
    drivers::EntryRun run(archive);
    for (const auto& [index, row] : Rows(archive)) {
        // Read through the same checks, its bytes counted and dropped.
        foundation::BinaryFile dropped =
            foundation::BinaryFile::InMemory(false, std::numeric_limits<std::int64_t>::max());
        std::string why;
        bool stopped = false;
        const bool read = ReadEntry(archive, index, prompter, dropped, why, stopped);
        if (stopped || StopFlag().load()) return StopStatus();
        if (read) continue;
        SayAbout(err, archive, ListedPath(archive, index, row), why);
        status = kNotAllWritten;
    }
    return status;
}

}  // namespace cvc::console
