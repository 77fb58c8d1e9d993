#include "browser/extraction.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include "drivers/darkstone_mtf.h"
#include "drivers/zip_archive.h"
#include "foundation/block_copy.h"
#include "foundation/common.h"
#include "foundation/rounding.h"
#include "foundation/safe_path.h"
#include "foundation/options.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvc::browser {

namespace fs = std::filesystem;
using foundation::BinaryFile;
using foundation::Error;
using foundation::Message;
using foundation::Progress;

Status ExtractToFile(BinaryFile& source, BinaryFile& target, std::int64_t offset, std::int64_t length,
                     Progress* progress, std::size_t bufferLen) {
    std::int64_t start = target.Tell();
    Status copied = Status::Ok();
    if (length > 0) {
        copied = progress ? foundation::CopyBlockProgress(source, offset, length, target, start, 0, 100, *progress,
                                                          bufferLen)
                          : foundation::CopyBlock(source, offset, length, target, start, bufferLen);
    } else if (length < 0) {
        copied = Error{"ERR203", "negative entry size"};
    }
    if (progress) progress->SetProgress(100);
    if (!copied) return copied;
    if (target.Size() != start + std::max<std::int64_t>(length, 0)) return Error{"", "the target has the wrong length"};
    return Status::Ok();
}

namespace {

void RemoveQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// A file of an earlier run or a link in the way is replaced, never written
// through: a link could point anywhere.
Status ClearTarget(const fs::path& path) {
    std::error_code ec;
    auto st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return Status::Ok();
    if (fs::is_directory(st)) return Error{"", path.string() + ": a folder of that name is in the way"};
    if (!fs::remove(path, ec) || ec) return Error{"", path.string() + ": " + ec.message()};
    return Status::Ok();
}

constexpr std::size_t kKernelPiece = 8u << 20;

// Copies the range inside the kernel, piece by piece, without passing the
// bytes through our memory: large entries come out as fast as the system's
// own copy. Nothing when the system cannot copy that way between these
// files (the caller then copies through a buffer).
std::optional<Status> KernelCopy(const fs::path& source, std::int64_t expectedSize, std::int64_t offset,
                                 std::int64_t length, const fs::path& target, std::size_t piece, Progress* progress) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::nullopt;
    struct stat st {};
    // The archive's file must still be the one the table describes.
    if (::fstat(in, &st) != 0 || static_cast<std::int64_t>(st.st_size) != expectedSize) {
        ::close(in);
        return std::nullopt;
    }
    if (offset < 0 || length < 0 || length > expectedSize - offset) {
        ::close(in);
        return Status(Error{"ERR203", "the source ends before the range does"});
    }
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return Status(Error{"", target.string() + ": " + std::strerror(e)});
    }
    loff_t from = offset;
    loff_t to = 0;
    std::int64_t left = length;
    const std::int64_t pieces = length / static_cast<std::int64_t>(piece);
    std::int64_t done = 0;
    std::optional<Status> result = Status::Ok();
    while (left > 0) {
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(piece)));
        ssize_t got = ::copy_file_range(in, &from, out, &to, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && left == length && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            result = std::nullopt;
            break;
        }
        if (got < 0) {
            result = Status(Error{"", target.string() + ": " + std::strerror(errno)});
            break;
        }
        if (got == 0) {
            result = Status(Error{"ERR203", "short read"});
            break;
        }
        left -= got;
        if (progress && pieces > 0 && static_cast<std::size_t>(got) == piece) {
            ++done;
            progress->ProgressNow = static_cast<int>(foundation::RoundHalfEven(100 * std::min(done, pieces), pieces));
            if (progress->ProgressNow > progress->ProgressShown + 10) {
                progress->ProgressShown = progress->ProgressNow;
                progress->SetProgress(progress->ProgressNow);
            }
        }
    }
    ::close(in);
    if (::close(out) != 0 && result && *result) result = Status(Error{"", target.string() + ": " + std::strerror(errno)});
    if (progress && result) progress->SetProgress(100);
    return result;
}

// Plain ranges of the archive's file, or the driver's own copy for formats
// whose entries may be compressed blocks.
Status CopyStoredEntry(const OpenArchive& archive, const ArchiveEntry& entry, const fs::path& path,
                       Progress* progress, std::size_t bufferLen) {
    if (!archive.ArchiveFile) return Error{"", "no archive is open"};
    const bool mtf = archive.access == DataAccess::Driver;
    if (mtf && archive.FormatTag != "MTF")
        return Error{"", "extraction from " + archive.FormatTag + " archives is not supported"};
    if (!mtf && entry.Size > 0) {
        // No buffer of ours is involved, so the pieces only pace the
        // progress bar and may be larger than BufferLen; without a bar the
        // whole range goes in one call.
        std::size_t piece = progress ? std::max<std::size_t>(bufferLen ? bufferLen : foundation::BufferLen(), kKernelPiece)
                                     : static_cast<std::size_t>(entry.Size);
        if (auto fast = KernelCopy(archive.ArchiveFile->Path(), archive.ArchiveFile->Size(), entry.Offset, entry.Size,
                                   path, piece, progress))
            return *fast;
    }
    auto created = BinaryFile::Open(path, BinaryFile::Mode::Create);
    if (!created) return created.error();
    BinaryFile& target = *created;
    Status s = Status::Ok();
    if (!mtf) s = ExtractToFile(*archive.ArchiveFile, target, entry.Offset, entry.Size, progress, bufferLen);
    else if (entry.Size > 0)
        s = drivers::MTF_Extract(*archive.ArchiveFile, target, entry.Offset, entry.Size, progress, bufferLen);
    target.Close();
    return s;
}

}  // namespace

Status MoveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return Status::Ok();
    if (ec != std::errc::cross_device_link) return Error{"", to.string() + ": " + ec.message()};
    ec.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        RemoveQuietly(to);
        return Error{"", to.string() + ": " + ec.message()};
    }
    RemoveQuietly(from);
    return Status::Ok();
}

Status ExtractEntryToPath(const OpenArchive& archive, std::size_t index, const fs::path& path, Progress* progress,
                          std::size_t bufferLen, foundation::Prompter* prompter) {
    if (index >= archive.entries.size()) return Error{"", "no such entry"};
    if (Status s = ClearTarget(path); !s) return s;
    const ArchiveEntry& entry = archive.entries[index];
    Status s = Status::Ok();
    switch (archive.access) {
        case DataAccess::File:
        case DataAccess::Driver:
            s = CopyStoredEntry(archive, entry, path, progress, bufferLen);
            break;
        case DataAccess::ZipLibrary: {
            auto extracted = drivers::ExtractZipEntry(archive.ArchivePath, entry.Name, prompter);
            s = extracted ? MoveFile(*extracted, path) : Status(extracted.error());
            if (extracted && !s) RemoveQuietly(*extracted);
            break;
        }
    }
    if (!s) RemoveQuietly(path);
    return s;
}

foundation::Result<std::string> ReadEntryBytes(const OpenArchive& archive, std::size_t index, std::int64_t limit,
                                               foundation::Prompter* prompter) {
    if (index >= archive.entries.size()) return Error{"", "no such entry"};
    const ArchiveEntry& entry = archive.entries[index];
    if (entry.Size > limit) return Error{"", "the entry is too large"};
    if (archive.access == DataAccess::File) {
        if (!archive.ArchiveFile) return Error{"", "no archive is open"};
        if (entry.Size <= 0) return std::string();
        auto bytes = archive.ArchiveFile->ReadRange(entry.Offset, entry.Size);
        if (!bytes) return Error{"ERR203", bytes.error().detail};
        return std::move(bytes.value());
    }
    fs::path temp = foundation::UniqueTempFile("CVC4-", ".tmp");
    Status s = ExtractEntryToPath(archive, index, temp, nullptr, 0, prompter);
    if (!s) return s.error();
    auto file = BinaryFile::Open(temp, BinaryFile::Mode::Read);
    foundation::Result<std::string> bytes = Error{"", "the copy cannot be read"};
    if (file && file->Size() <= limit) bytes = file->ReadRange(0, file->Size());
    if (file) file->Close();
    RemoveQuietly(temp);
    return bytes;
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
    if (!summary.AnyMatched()) {
        if (!summary.stopped) return std::nullopt;
        m.text = GetLanguageText("EXT005");
        m.icon = foundation::Icon::Information;
        return m;
    }
    const char* nl = "\r\n";
    std::string first = summary.stopped ? "EXT005" : summary.failed > 0 ? "ERR001" : "EXT001";
    std::string text = GetLanguageText(first) + nl + nl;
    text += std::to_string(summary.files) + " " + GetLanguageText("STAT10") + nl;
    if (summary.failed > 0)
        text += std::to_string(summary.failed) + " " + GetLanguageText("STAT10") + " - " + GetLanguageText("ERR000") + nl;
    text += std::to_string(summary.bytes) + " " + GetLanguageText("STAT20") + nl;
    text += ElapsedText(summary.seconds) + " " + GetLanguageText("EXT002");
    for (const auto& f : summary.failures) text += nl + f;
    for (const auto& r : summary.renamed) text += nl + r;
    m.text = text;
    m.icon = summary.failed > 0 ? foundation::Icon::Warning : foundation::Icon::None;
    return m;
}

std::string EntryFileName(const std::string& name) {
    auto cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

namespace {

// One entry to write: where it goes (relative, raw bytes, "/" between
// folders), the percent to draw once it is done, and its position for the
// remaining-time estimate.
struct Job {
    std::size_t entry = 0;
    std::string relative;
    int percent = 0;
    std::int64_t position = 0;
};

// "name (2).ext", "name (3).ext" ... beside a path already written.
fs::path NumberedPath(const fs::path& path, const std::set<fs::path>& used) {
    std::string stem = path.stem().string();
    std::string ext = path.extension().string();
    for (int n = 2;; ++n) {
        fs::path candidate = path.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
        if (!used.count(candidate)) return candidate;
    }
}

ExtractSummary RunJobs(const OpenArchive& archive, const std::vector<Job>& jobs, std::int64_t positions,
                       const fs::path& target, bool keepFolders, Progress& progress, const StatusSink& status,
                       bool copyProgress, foundation::Prompter* prompter) {
    using Clock = std::chrono::steady_clock;
    ExtractSummary summary;
    const auto start = Clock::now();
    const std::size_t bufferLen = foundation::BufferLen();
    const std::string ext003 = foundation::GetLanguageText("EXT003");
    const std::string ext004 = foundation::GetLanguageText("EXT004");
    const std::string stat20 = foundation::GetLanguageText("STAT20");
    progress.SetProgress(0);
    progress.ClearStop();
    int drawn = 0;
    std::set<fs::path> used;
    for (const Job& job : jobs) {
        progress.Yield();
        const ArchiveEntry& entry = archive.entries[job.entry];
        if (job.percent > drawn) {
            drawn = job.percent;
            progress.SetProgress(drawn);
        }
        fs::path path = foundation::SafeEntryPath(target, job.relative, keepFolders);
        std::string shown = path.filename().string();
        if (used.count(path)) {
            fs::path numbered = NumberedPath(path, used);
            summary.renamed.push_back(fs::relative(path, target).string() + " -> " +
                                      fs::relative(numbered, target).string());
            path = numbered;
        }
        used.insert(path);
        if (status) {
            double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            std::int64_t r = RemainingSeconds(positions, job.position, elapsed);
            status(ext003 + " " + shown, std::to_string(entry.Size) + " " + stat20 + " (" + ext004 + " " +
                                             RemainingTimeText(r) + ")");
        }
        Status s = Status::Ok();
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) s = Error{"", path.parent_path().string() + ": " + ec.message()};
        if (s) s = ExtractEntryToPath(archive, job.entry, path, copyProgress ? &progress : nullptr, bufferLen,
                                   prompter);
        if (s) {
            ++summary.files;
            summary.bytes += std::max<std::int64_t>(entry.Size, 0);
        } else {
            ++summary.failed;
            std::string why = s.error().detail.empty() ? foundation::GetLanguageText(s.error().key) : s.error().detail;
            summary.failures.push_back(foundation::SafeRelativeName(entry.Name) + ": " + why);
        }
        if (progress.StopRequested()) break;
    }
    summary.stopped = progress.StopRequested();
    progress.ClearStop();
    progress.SetProgress(100);
    summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return summary;
}

// Folder paths of the archive compare with "/" between levels, whichever
// separator the format or the caller uses.
std::string Slashed(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

}  // namespace

ExtractSummary ExtractFolder(const OpenArchive& archive, const std::string& folder, const fs::path& target,
                             std::size_t firstIndex, Progress& progress, const StatusSink& status,
                             foundation::Prompter* prompter) {
    progress.SetPhase('E');
    const std::string prefix = Slashed(folder);
    const std::size_t count = archive.entries.size();
    std::vector<Job> jobs;
    std::optional<std::size_t> firstMatch;
    for (std::size_t i = firstIndex; i < count; ++i) {
        std::string name = archive.entries[i].Name;
        if (name.find('.') == std::string::npos) name += ".raw";
        name = Slashed(name);
        if (!prefix.empty()) {
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 || name[prefix.size()] != '/')
                continue;
            name.erase(0, prefix.size() + 1);
        }
        if (!firstMatch) firstMatch = i;
        Job job;
        job.entry = i;
        job.relative = name;
        job.position = static_cast<std::int64_t>(i) + 1;
        job.percent = static_cast<int>(foundation::RoundHalfEven(static_cast<std::int64_t>(100 * (i - *firstMatch + 1)),
                                                                 static_cast<std::int64_t>(count - *firstMatch)));
        jobs.push_back(std::move(job));
    }
    ExtractSummary summary = RunJobs(archive, jobs, static_cast<std::int64_t>(count), target, true, progress, status,
                                     false, prompter);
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
        std::string name = EntryFileName(archive.entries[row.entryIndex].Name);
        if (name.find('.') == std::string::npos) name += ".raw";
        Job job;
        job.entry = row.entryIndex;
        job.relative = name;
        job.position = static_cast<std::int64_t>(i) + 1;
        job.percent = static_cast<int>(foundation::RoundHalfEven(static_cast<std::int64_t>(100 * done),
                                                                 static_cast<std::int64_t>(selected)));
        jobs.push_back(std::move(job));
    }
    return RunJobs(archive, jobs, static_cast<std::int64_t>(rows.size()), target, false, progress, status, true,
                   prompter);
}

ExtractSummary ExtractTreeFolder(const OpenArchive& archive, const std::string& folder, std::size_t firstIndex,
                                 const fs::path& target, Progress& progress, foundation::Prompter* prompter,
                                 const StatusSink& status) {
    if (archive.access != DataAccess::ZipLibrary)
        return ExtractFolder(archive, folder, target, firstIndex, progress, status, prompter);
    const auto start = std::chrono::steady_clock::now();
    std::string prefix = Slashed(folder);
    auto report = drivers::ExtractZipFolder(archive, prefix, target, progress, prompter);
    ExtractSummary summary;
    summary.files = report.done;
    summary.failed = report.failed;
    summary.stopped = report.stopped;
    // The bytes of the entries that were written: those below the folder
    // that are not among the failures.
    std::set<std::string> failedNames;
    for (const auto& f : report.failures) {
        failedNames.insert(f.entryName);
        summary.failures.push_back(foundation::SafeRelativeName(f.entryName) + ": " + f.detail);
    }
    std::string upperPrefix = foundation::UpperBytes(prefix) + "/";
    for (const auto& e : archive.entries) {
        if (!prefix.empty() && foundation::UpperBytes(Slashed(e.Name)).rfind(upperPrefix, 0) != 0) continue;
        if (!failedNames.count(e.Name)) summary.bytes += std::max<std::int64_t>(e.Size, 0);
    }
    if (summary.files == 0) summary.bytes = 0;
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return summary;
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
    bool valid = index && *index < archive.entries.size();
    std::string start = foundation::settings::LastDir.On() ? LastExtract.Text(CurrentFolder()) : CurrentFolder();
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("E1F000");
    request.startFolder = start;
    request.filters.push_back({foundation::GetLanguageText("ALLFIL"), {"*"}});
    std::string listed;
    std::int32_t lump = 0;
    if (valid) {
        listed = foundation::SafeRelativeName(archive.entries[*index].Name, false);
        lump = archive.entries[*index].DataX;
    }
    request.fileName = ProposedFileName(listed, archive.FormatTag, lump);
    auto chosen = prompter.SaveFile(request);
    if (!chosen || chosen->empty()) return std::optional<fs::path>{};
    fs::path path = *chosen;
    if (Status s = ClearTarget(path); !s) return s.error();
    LastExtract.Write(path.string());
    progress.SetPhase('E');
    Status s = Status::Ok();
    if (valid) {
        s = ExtractEntryToPath(archive, *index, path, &progress, 0, &prompter);
    } else {
        auto created = BinaryFile::Open(path, BinaryFile::Mode::Create);
        if (!created) s = created.error();
    }
    progress.SetPhase('-');
    if (!s) return s.error();
    return std::optional<fs::path>{path};
}

}  // namespace cvc::browser
