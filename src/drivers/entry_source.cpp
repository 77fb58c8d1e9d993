/*
 * Moves the bytes of an entry from an archive into a file or into memory. A write first asks the
 * archive's source to fill an open target through WriteInto; an empty optional means "not this
 * way" rather than failure, and WriteEntryInto then lets the source write a temporary file by path
 * and copies that over. Plain ranges try KernelCopy first and fall back to the buffered
 * ExtractToFile. Reads into memory are bounded by the caller's limit.
 */
#include "drivers/entry_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drivers/archive.h"
#include "drivers/driver.h"
#include "foundation/block_copy.h"
#include "foundation/target_folder.h"
#include "foundation/temp_dir.h"

namespace cvc::drivers {

namespace fs = std::filesystem;
using foundation::BinaryFile;
using foundation::Error;
using foundation::Status;

namespace {

// 8 MiB, the smallest piece used while a bar is shown.
constexpr std::size_t kKernelPiece = 8u << 20;
// A copy that may be stopped goes in pieces of this size at most, so that a
// stop ends it within a few milliseconds.
constexpr std::size_t kStoppablePiece = 1u << 20;

// Copies the range inside the kernel, piece by piece, without passing the
// bytes through our memory: large entries come out as fast as the system's
// own copy. Nothing when the system cannot copy that way between these
// files (the caller then copies through a buffer).
std::optional<Status> KernelCopy(const BinaryFile& source, std::int64_t offset, std::int64_t length,
                                 BinaryFile& target, std::size_t piece, foundation::Progress* progress,
                                 foundation::CopyStop* stop) {
    // A target held in memory takes the bytes through a buffer.
    if (target.Descriptor() < 0) return std::nullopt;
    const std::int64_t size = source.Size();
    // The order of the tests matters: size - offset is taken only once offset lies within 0 to
    // size, so it cannot overflow as offset + length could. With size 100 and offset 90, a length
    // of 20 exceeds the 10 bytes left and is refused.
    if (offset < 0 || length < 0 || offset > size || length > size - offset)
        return Status(Error{"ERR203", "the source ends before the range does"});
    // The system call advances these two offsets itself and leaves the positions of both
    // descriptors alone.
    loff_t from = offset;
    loff_t to = target.Tell();
    // Piece must be above 0, since the length is divided by it here and in the loop.
    std::int64_t left = length;
    // Only whole pieces count: the last, shorter one ends at 100.
    ProgressSteps steps = ProgressSteps(progress, length / static_cast<std::int64_t>(piece), 10).Strictly();
    const bool stoppable = stop && stop->Active();
    // A stoppable copy makes smaller calls, but progress is still counted in whole pieces: with 8
    // MiB pieces, eight full calls of 1 MiB make one step.
    const std::size_t call = stoppable ? std::min(piece, kStoppablePiece) : piece;
    while (left > 0) {
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(call)));
        ssize_t got = ::copy_file_range(source.Descriptor(), &from, target.Descriptor(), &to, n, 0);
        // An interrupted call copied nothing, so the same range is asked for again.
        if (got < 0 && errno == EINTR) continue;
        // Only while nothing has been copied may the work be handed to the buffered copy; after
        // that the same error numbers count as failures.
        if (got < 0 && left == length && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            return std::nullopt;
        if (got < 0) return Status(foundation::SystemError(target.Path().string(), errno));
        // Zero means the source has no bytes at this offset. Without this exit the remainder would
        // never shrink and the loop would not end.
        if (got == 0) return Status(Error{"ERR203", "short read"});
        left -= got;
        steps.Step((length - left) / static_cast<std::int64_t>(piece));
        // The stop is asked for only while bytes remain, so a copy whose last piece is done still
        // succeeds.
        if (left > 0 && stoppable && stop->Stopped()) return Status(foundation::StoppedCopy());
    }
    // Only the local offset has moved so far; the target's own position has to follow it past the
    // written bytes.
    target.Seek(to);
    if (progress) progress->SetProgress(100);
    return Status::Ok();
}

}  // namespace

// The empty list is static because callers get a reference that must outlive the call.
const std::vector<FolderRecord>& EntrySource::Folders() const {
    static const std::vector<FolderRecord> kNone;
    return kNone;
}

Status ExtractToFile(BinaryFile& source, BinaryFile& target, std::int64_t offset, std::int64_t length,
                     foundation::Progress* progress, std::size_t bufferLen, foundation::CopyStop* stop) {
    std::int64_t start = target.Tell();
    Status copied = Status::Ok();
    if (length > 0) {
        copied = progress ? foundation::CopyBlockProgress(source, offset, length, target, start, 0, 100, *progress,
                                                          bufferLen, stop)
                          : foundation::CopyBlock(source, offset, length, target, start, bufferLen, stop);
    } else if (length < 0) {
        copied = Error{"ERR203", "negative entry size"};
    }
    if (progress) progress->SetProgress(100);
    if (!copied) return copied;
    // The size of the whole file is compared, so the target must hold nothing beyond the copied
    // range: from position 100 with 50 bytes it has to be exactly 150 long.
    if (target.Size() != start + std::max<std::int64_t>(length, 0)) return Error{"", "the target has the wrong length"};
    return Status::Ok();
}

// The limit is tested twice: on the recorded size before anything is written, and on the temporary
// file afterwards, because a source may write a different number of bytes than the entry records.
foundation::Result<std::string> EntrySource::Read(const OpenArchive& archive, const foundation::ArchiveEntry& entry,
                                                  std::int64_t limit, foundation::Prompter* prompter) {
    if (entry.Size > limit) return Error{"", "the entry is too large"};
    fs::path temp = foundation::UniqueTempFile("CVC4-", ".tmp");
    Status s = Write(archive, entry, temp, EntryCopy{nullptr, 0, prompter});
    // Stays the result if the copy cannot be opened or exceeds the limit.
    foundation::Result<std::string> bytes = Error{"", "the copy cannot be read"};
    if (s) {
        auto file = BinaryFile::Open(temp, BinaryFile::Mode::Read);
        if (file && file->Size() <= limit) bytes = file->ReadRange(0, file->Size());
        if (file) file->Close();
    } else {
        bytes = s.error();
    }
    // Runs after a failed write too, which may leave a partial file. The error code keeps a failed
    // removal from throwing or replacing the result.
    std::error_code ec;
    fs::remove(temp, ec);
    return bytes;
}

std::optional<Status> FileRangeSource::WriteInto(const OpenArchive& archive, const foundation::ArchiveEntry& entry,
                                                 BinaryFile& out, const EntryCopy& how) {
    if (!archive.ArchiveFile) return Status(Error{"", "no archive is open"});
    foundation::CopyStop stop(how.stopper);
    if (entry.Size > 0) {
        // No buffer of ours is involved, so the pieces only pace the
        // progress bar and may be larger than BufferLen; without a bar the
        // whole range goes in one call.
        std::size_t piece = how.progress ? std::max<std::size_t>(how.bufferLen ? how.bufferLen : foundation::BufferLen(),
                                                                 kKernelPiece)
                                         : static_cast<std::size_t>(entry.Size);
        // An empty result leaves the target's position unmoved, so the buffered copy below can
        // start again at the entry's offset. Entries of size 0 skip this step and get only the
        // length check there.
        if (auto fast = KernelCopy(*archive.ArchiveFile, entry.Offset, entry.Size, out, piece, how.progress, &stop))
            return fast;
    }
    return ExtractToFile(*archive.ArchiveFile, out, entry.Offset, entry.Size, how.progress, how.bufferLen, &stop);
}

Status EntrySource::Write(const OpenArchive& archive, const foundation::ArchiveEntry& entry, const fs::path& target,
                          const EntryCopy& how) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; O_TRUNC
    // empties a regular file already there.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return foundation::SystemError(target.string(), errno);
    BinaryFile out = BinaryFile::Adopt(fd, target, true);
    std::optional<Status> s = WriteInto(archive, entry, out, how);
    // A source that leaves WriteInto at its default must override Write, or each of its writes
    // ends here.
    if (!s) s = Status(Error{"", "the entry cannot be written"});
    // Close comes first in the condition so that it runs after a failed copy as well, but its
    // error replaces only a success: the earlier reason is kept.
    if (!out.Close() && *s) s = Status(foundation::SystemError(target.string(), errno));
    return *s;
}

Status WriteEntryInto(const OpenArchive& archive, const foundation::ArchiveEntry& entry, BinaryFile& out,
                      const EntryCopy& how) {
    EntrySource& source = SourceOf(archive);
    if (auto s = source.WriteInto(archive, entry, out, how)) return *s;
    // Written by path into our private folder, where no link can be in the
    // way, then copied over.
    const fs::path temp = foundation::UniqueTempFile("CVC4-", ".tmp");
    Status s = source.Write(archive, entry, temp, how);
    if (s) {
        foundation::CopyStop stop(how.stopper);
        auto copy = BinaryFile::Open(temp, BinaryFile::Mode::Read);
        // An empty copy has size 0, so the piece is raised to 1 to keep KernelCopy from dividing
        // by zero. No bar is passed, as the first write already had it.
        if (!copy) s = copy.error();
        else if (auto fast = KernelCopy(*copy, 0, copy->Size(), out, static_cast<std::size_t>(std::max<std::int64_t>(copy->Size(), 1)), nullptr, &stop))
            s = *fast;
        else
            s = ExtractToFile(*copy, out, 0, copy->Size(), nullptr, 0, &stop);
    }
    std::error_code ec;
    fs::remove(temp, ec);
    return s;
}

// Takes the range straight from the open archive, so unlike the default it needs no temporary
// file.
foundation::Result<std::string> FileRangeSource::Read(const OpenArchive& archive, const foundation::ArchiveEntry& entry,
                                                      std::int64_t limit, foundation::Prompter*) {
    if (entry.Size > limit) return Error{"", "the entry is too large"};
    if (!archive.ArchiveFile) return Error{"", "no archive is open"};
    if (entry.Size <= 0) return std::string();
    auto bytes = archive.ArchiveFile->ReadRange(entry.Offset, entry.Size);
    if (!bytes) return Error{"ERR203", bytes.error().detail};
    return std::move(bytes.value());
}

EntrySource& SourceOf(const OpenArchive& archive) {
    // One instance can serve every archive without a source of its own because FileRangeSource has
    // no data members.
    static FileRangeSource ranges;
    return archive.source ? *archive.source : ranges;
}

namespace {

// Calls add with a path and a descriptor, or -1 for a path alone. An open data file a.dat reached
// through index a.idx gives three calls: a.dat with its descriptor, a.dat with -1 and a.idx with
// -1.
template <typename Add>
void EachArchiveFile(const OpenArchive& archive, Add add) {
    if (archive.ArchiveFile && archive.ArchiveFile->IsOpen()) add(archive.ArchivePath, archive.ArchiveFile->Descriptor());
    if (!archive.ArchivePath.empty()) add(archive.ArchivePath, -1);
    // A two-file format was opened by its index, which no run reads but the
    // archive cannot be opened again without.
    if (!archive.openedPath.empty() && archive.openedPath != archive.ArchivePath) add(archive.openedPath, -1);
}

}  // namespace

void ProtectArchiveFiles(foundation::TargetFolder& folder, const OpenArchive& archive) {
    EachArchiveFile(archive, [&](const std::string& path, int fd) { folder.Protect(path, fd); });
}

foundation::GuardedFiles ArchiveFiles(const OpenArchive& archive) {
    foundation::GuardedFiles files;
    EachArchiveFile(archive, [&](const std::string& path, int fd) { files.Add(path, fd); });
    return files;
}

// The source is held by reference and must live until the destructor. If BeginRun throws, the
// destructor does not run and EndRun is not called.
EntryRun::EntryRun(const OpenArchive& archive) : source_(SourceOf(archive)) { source_.BeginRun(archive); }
EntryRun::~EntryRun() { source_.EndRun(); }

}  // namespace cvc::drivers
