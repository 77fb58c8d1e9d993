#include "drivers/entry_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drivers/archive.h"
#include "foundation/block_copy.h"
#include "foundation/rounding.h"
#include "foundation/temp_dir.h"

namespace cvc::drivers {

namespace fs = std::filesystem;
using foundation::BinaryFile;
using foundation::Error;
using foundation::Status;

namespace {

constexpr std::size_t kKernelPiece = 8u << 20;

// Copies the range inside the kernel, piece by piece, without passing the
// bytes through our memory: large entries come out as fast as the system's
// own copy. Nothing when the system cannot copy that way between these
// files (the caller then copies through a buffer).
std::optional<foundation::Status> KernelCopy(const fs::path& source, std::int64_t expectedSize, std::int64_t offset,
                                 std::int64_t length, const fs::path& target, std::size_t piece, foundation::Progress* progress) {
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
        return foundation::Status(foundation::Error{"ERR203", "the source ends before the range does"});
    }
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return foundation::Status(foundation::Error{"", target.string() + ": " + std::strerror(e)});
    }
    loff_t from = offset;
    loff_t to = 0;
    std::int64_t left = length;
    const std::int64_t pieces = length / static_cast<std::int64_t>(piece);
    std::int64_t done = 0;
    std::optional<foundation::Status> result = foundation::Status::Ok();
    while (left > 0) {
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(piece)));
        ssize_t got = ::copy_file_range(in, &from, out, &to, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && left == length && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            result = std::nullopt;
            break;
        }
        if (got < 0) {
            result = foundation::Status(foundation::Error{"", target.string() + ": " + std::strerror(errno)});
            break;
        }
        if (got == 0) {
            result = foundation::Status(foundation::Error{"ERR203", "short read"});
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
    if (::close(out) != 0 && result && *result) result = foundation::Status(foundation::Error{"", target.string() + ": " + std::strerror(errno)});
    if (progress && result) progress->SetProgress(100);
    return result;
}

}  // namespace

Status ExtractToFile(BinaryFile& source, BinaryFile& target, std::int64_t offset, std::int64_t length,
                     foundation::Progress* progress, std::size_t bufferLen) {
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

foundation::Result<std::string> EntrySource::Read(const OpenArchive& archive, const foundation::ArchiveEntry& entry,
                                                  std::int64_t limit, foundation::Prompter* prompter) {
    if (entry.Size > limit) return Error{"", "the entry is too large"};
    fs::path temp = foundation::UniqueTempFile("CVC4-", ".tmp");
    Status s = Write(archive, entry, temp, EntryCopy{nullptr, 0, prompter});
    foundation::Result<std::string> bytes = Error{"", "the copy cannot be read"};
    if (s) {
        auto file = BinaryFile::Open(temp, BinaryFile::Mode::Read);
        if (file && file->Size() <= limit) bytes = file->ReadRange(0, file->Size());
        if (file) file->Close();
    } else {
        bytes = s.error();
    }
    std::error_code ec;
    fs::remove(temp, ec);
    return bytes;
}

Status FileRangeSource::Write(const OpenArchive& archive, const foundation::ArchiveEntry& entry, const fs::path& path,
                              const EntryCopy& how) {
    if (!archive.ArchiveFile) return Error{"", "no archive is open"};
    if (entry.Size > 0) {
        // No buffer of ours is involved, so the pieces only pace the
        // progress bar and may be larger than BufferLen; without a bar the
        // whole range goes in one call.
        std::size_t piece = how.progress ? std::max<std::size_t>(how.bufferLen ? how.bufferLen : foundation::BufferLen(),
                                                                 kKernelPiece)
                                         : static_cast<std::size_t>(entry.Size);
        if (auto fast = KernelCopy(archive.ArchiveFile->Path(), archive.ArchiveFile->Size(), entry.Offset, entry.Size,
                                   path, piece, how.progress))
            return *fast;
    }
    auto created = BinaryFile::Open(path, BinaryFile::Mode::Create);
    if (!created) return created.error();
    Status s = ExtractToFile(*archive.ArchiveFile, *created, entry.Offset, entry.Size, how.progress, how.bufferLen);
    created->Close();
    return s;
}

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
    static FileRangeSource ranges;
    return archive.source ? *archive.source : ranges;
}

EntryRun::EntryRun(const OpenArchive& archive) : source_(SourceOf(archive)) { source_.BeginRun(archive); }
EntryRun::~EntryRun() { source_.EndRun(); }

}  // namespace cvc::drivers
