#include "console/entry_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    ConsoleProgress progress;
    const foundation::Status s = drivers::WriteEntryInto(archive, archive.entries[index], out,
                                                         drivers::EntryCopy{nullptr, 0, &prompter, &progress});
    out.Close();
    if (!s) {
        stopped = foundation::IsStoppedCopy(s.error());
        why = s.error().detail.empty() ? foundation::GetLanguageText(s.error().key) : s.error().detail;
        file.Discard();
        return -1;
    }
    return file.Descriptor();
}

}  // namespace

std::vector<std::size_t> FolderRecordsAsked(const OpenArchive& archive, const std::vector<std::string>& wanted,
                                            std::vector<bool>& matched) {
    std::vector<std::size_t> records;
    const auto& folders = drivers::SourceOf(archive).Folders();
    for (std::size_t r = 0; r < folders.size(); ++r) {
        std::string listed = folders[r].utf8 && foundation::IsValidUtf8(folders[r].name)
                                 ? folders[r].name
                                 : foundation::Cp1252ToUtf8(folders[r].name);
        std::replace(listed.begin(), listed.end(), '\\', '/');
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
    std::vector<char> buffer(1 << 16);
    for (const auto& [index, listed] : chosen) {
        foundation::UnnamedFile file;
        std::string why;
        bool stopped = false;
        const int fd = ReadIntoPrivateFile(archive, index, prompter, file, why, stopped);
        if (stopped || StopFlag().load()) return StopStatus();
        if (fd < 0) {
            SayAbout(err, archive, listed, why);
            status = kNotAllWritten;
            continue;
        }
        // The bytes go out only once the whole entry was read: a damaged
        // entry leaves no half of itself on the output.
        off_t at = 0;
        for (;;) {
            const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
            if (got < 0 && errno == EINTR) continue;
            // The private copy that cannot be read back is told, never
            // taken for the entry's end.
            if (got < 0) {
                SayAbout(err, archive, listed, std::strerror(errno));
                status = kNotAllWritten;
                break;
            }
            if (got == 0) break;
            at += got;
            // A failed write is told once, with its reason, at the end; a
            // reader that has gone stops the run as a signal would.
            if (!WriteResults(out, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
                return StopFlag().load() ? StopStatus() : kNotAllWritten;
        }
        if (!FlushResults(out)) return StopFlag().load() ? StopStatus() : kNotAllWritten;
    }
    return status;
}

int TestEntries(const OpenArchive& archive, foundation::Prompter& prompter, std::FILE* err) {
    int status = kAllDone;
    drivers::EntryRun run(archive);
    for (const auto& [index, row] : Rows(archive)) {
        foundation::UnnamedFile file;
        std::string why;
        bool stopped = false;
        const int fd = ReadIntoPrivateFile(archive, index, prompter, file, why, stopped);
        if (stopped || StopFlag().load()) return StopStatus();
        if (fd >= 0) continue;
        SayAbout(err, archive, ListedPath(archive, index, row), why);
        status = kNotAllWritten;
    }
    return status;
}

}  // namespace cvc::console
