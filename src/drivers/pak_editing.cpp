/*
 * Edits a PAK archive by writing a complete new file and putting it in place of the old one, never
 * by changing the old file in place. An edit of an existing archive locks it and reads its
 * directory, works out which byte ranges go and which stay, then copies the kept bytes and any new
 * data through a rewriter and commits. The directory goes after the data and record positions are
 * recomputed for the bytes that closed up; only a rename keeps the layout and overwrites one
 * record. The opened archive must stay alive until the commit, which compares the path with what
 * was read. A failure before the commit leaves the old archive as it was.
 */
#include "drivers/pak_editing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "drivers/quake_pak.h"
#include "foundation/binary_file.h"
#include "foundation/block_copy.h"
#include "foundation/code_page.h"
#include "foundation/replacing_file.h"
#include "foundation/texts.h"
#include "foundation/typed_name.h"

namespace cvc::drivers {

using foundation::BinaryFile;
using foundation::Error;
using foundation::Result;
using foundation::Status;

namespace {

// The hook lives in a function-local static, so it is constructed at first use and can be set even
// during static initialisation elsewhere. It starts empty, which Commit tests before calling it.
PakReplaceHook& ReplaceHook() {
    static PakReplaceHook hook;
    return hook;
}

Error WriteError(const std::string& what) { return Error{"ERR001", what}; }

// Both numbers are written as four bytes, lowest first, whatever the host's byte order: 1050 is
// 0x41A and becomes 1A 04 00 00. The edits that add data check the end of the file against
// INT32_MAX beforehand, so the narrowing loses nothing there.
std::string Header(std::int64_t dirOffset, std::int64_t dirLength) {
    std::string h(kPakMagic);
    for (std::int64_t v : {dirOffset, dirLength}) {
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) h += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    return h;
}

// The name is cut or filled with NULs to the exact field width, because records are found by
// multiplying an index by a fixed size. The two numbers use the same byte order as in the header.
std::string Record(const std::string& name, std::int64_t position, std::int64_t length) {
    std::string r = name.substr(0, kPakNameField);
    r.resize(kPakNameField, '\0');
    for (std::int64_t v : {position, length}) {
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) r += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    return r;
}

// Names as the editors write them: "/" between folders, nothing that would
// make an empty folder part, and room for the terminating NUL.
Status CheckNewName(const std::string& name, const char* invalidKey) {
    // The limit counts bytes, not characters. It has its own key, apart from `invalidKey`, and
    // Rename relies on that to attach the name to the error.
    if (name.size() > kPakMaxName) return Error{"CREQPK", ""};
    // The explicit length 2 keeps the NUL in the set of forbidden characters; built from the bare
    // literal, the string would end before it and only the backslash would be searched for.
    bool bad = name.empty() || name.front() == '/' || name.back() == '/' ||
               name.find_first_of(std::string("\\\0", 2)) != std::string::npos || name.find("//") != std::string::npos;
    // Each folder part is tested on its own. For "maps/e1.bsp" the first slash is at 4, giving
    // "maps"; start becomes 5, no slash follows, so the end is the size 11, giving "e1.bsp"; start
    // is then 12 and the loop ends.
    for (std::size_t start = 0; !bad && start <= name.size();) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        bad = foundation::NamesNoFile(std::string_view(name).substr(start, slash - start));
        start = slash + 1;
    }
    if (bad) return Error{invalidKey, ""};
    return Status::Ok();
}

// Names are compared byte for byte, so upper and lower case differ. `except` leaves out the record
// being renamed; without it, giving an entry its present name again would be refused as a
// duplicate.
bool IsDuplicate(const PakDirectory& dir, const std::string& name, std::optional<std::size_t> except = {}) {
    for (std::size_t i = 0; i < dir.records.size(); ++i) {
        if (except && *except == i) continue;
        if (dir.records[i].Name == name) return true;
    }
    return false;
}

// Half open: `end` is the first byte after the range, so ranges that merely touch do not overlap
// and a length is end - begin.
struct Range {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

// An empty entry overlaps nothing, wherever its position points. The sum is made in 64 bits
// because a position and length near the 2 GiB limit would overflow 32.
bool Overlaps(const PakRecord& r, const Range& range) {
    return r.Length > 0 && r.Position < range.end && range.begin < static_cast<std::int64_t>(r.Position) + r.Length;
}

// The archive as an edit read it. Its advisory lock, which our other editors
// wait for, is held from the read to the rename; `read` is what the file was
// when it was read, checked again just before the rename.
struct OpenedPak {
    // Members are destroyed in reverse order, so the lock goes before the file whose descriptor it
    // was taken on. Keep `file` declared ahead of `lock`.
    BinaryFile file;
    PakDirectory dir;
    struct stat read {};
    foundation::InodeLock lock;
};

// Shares the key ERR203 with a damaged directory, but carries a detail: the path, a fixed text and
// the particular reason. ReadForEdit returns ERR203 with an empty detail.
Error Changed(const std::filesystem::path& pak, const std::string& how) {
    return Error{"ERR203", pak.string() + " " + foundation::GetLanguageText("PAK950") + " " + how};
}

// Device and inode reveal a file that was replaced by another; size and modification time, down to
// the nanosecond, reveal one that was written in place.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Opens the archive and locks it. An editor that waited for the lock while
// another replaced the file holds the file that was replaced: it opens the
// new one instead, so that it edits what the other left. Where the file
// system takes no locks (some network mounts), the edit goes on and the
// check before the rename still refuses a file that changed meanwhile.
Result<OpenedPak> LockForEdit(const std::filesystem::path& pak) {
    // Each turn is used up when the path no longer names the file just opened. The bound keeps an
    // edit from looping forever on an archive that is replaced again and again.
    constexpr int kMostReplacements = 64;
    for (int attempt = 0; attempt < kMostReplacements; ++attempt) {
        // Some network file systems lock only a file opened for writing.
        int fd = ::open(pak.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        // Reading is enough for the edit itself, since the new bytes go to another file. Only
        // errors about write access lead here; a missing file, for one, goes straight to ERR201.
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
            fd = ::open(pak.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return Error{"ERR201", ""};
        OpenedPak opened{BinaryFile::Adopt(fd, pak, false), {}, {}, {}};
        const int failure = opened.lock.Lock(fd);
        // EBADF is among the tolerated errors because a lock can fail that way on a descriptor
        // opened only for reading, which is what the fallback above yields.
        if (failure != 0 && failure != ENOLCK && failure != EBADF && failure != EOPNOTSUPP && failure != ENOSYS &&
            failure != EINVAL)
            return WriteError("cannot lock " + pak.string() + ": " + std::strerror(failure));
        struct stat now {};
        // Taken after the lock is held, so that the state remembered for the check in Commit
        // includes whatever an editor we waited for has written.
        if (::fstat(fd, &opened.read) != 0) return WriteError("cannot read " + pak.string() + ": " + std::strerror(errno));
        // Asks the descriptor rather than the path: the path may have come to name something else
        // since ReadForEdit tested it.
        if (!S_ISREG(opened.read.st_mode)) return Error{"ERR201", ""};
        // Only the identity is compared here. If the path names another inode, or nothing,
        // `opened` is dropped at the end of this turn and the next turn opens the path afresh.
        if (::stat(pak.c_str(), &now) == 0 && now.st_dev == opened.read.st_dev && now.st_ino == opened.read.st_ino)
            return opened;
    }
    return Changed(pak, foundation::GetLanguageText("PAK951"));
}

// Reads the archive for an edit. Data that overlaps the header or the
// directory would be damaged by moving the directory: such a file is refused.
Result<OpenedPak> ReadForEdit(const std::filesystem::path& pak) {
    std::error_code ec;
    // Tested before opening, since merely opening a pipe or a device can block or have effects of
    // its own.
    if (!std::filesystem::is_regular_file(pak, ec)) return Error{"ERR201", ""};
    auto locked = LockForEdit(pak);
    if (!locked) return locked.error();
    OpenedPak result = std::move(locked.value());
    auto read = ReadPakDirectory(result.file, pak);
    if (auto* refusal = std::get_if<Refusal>(&read)) return Error{refusal->message.key, ""};
    result.dir = std::move(std::get<PakDirectory>(read));
    const PakHeader& h = result.dir.header;
    Range header{0, kPakHeaderBytes};
    Range directory{h.DirectoryOffset, static_cast<std::int64_t>(h.DirectoryOffset) + h.DirectoryLength};
    // With this, the directory range starts at or after the end of the header. Kept and Remap
    // count on it, as they treat the header as bytes that never move.
    if (h.DirectoryOffset < kPakHeaderBytes) return Error{"ERR203", ""};
    for (const auto& r : result.dir.records) {
        if (Overlaps(r, header) || Overlaps(r, directory)) return Error{"ERR203", ""};
    }
    return result;
}

// The new archive through the one rewrite helper (which refuses an archive
// the user may not write, keeps its mode and owner and rewrites where a link
// leads); failures carry ERR001 with the helper's reason.
class PakRewrite {
public:
    // `read`: the archive as the edit read it, which the path must still name
    // when the new file takes its place. None for a new archive.
    explicit PakRewrite(const std::filesystem::path& target, const OpenedPak* read = nullptr)
        : target_(target), read_(read), out_(target) {}

    // The output is opened in the constructor, which cannot return an error, so the failure is
    // reported here. Call this before any write.
    Status Begin() {
        if (!out_.ok()) return WriteError(out_.error().detail);
        return Status::Ok();
    }

    // The counter moves only once the write has succeeded, so it stays at the end of the bytes
    // known to be written.
    Status Append(std::string_view bytes) {
        if (Status s = Patch(written_, bytes); !s) return s;
        written_ += static_cast<std::int64_t>(bytes.size());
        return Status::Ok();
    }

    // Copies to the current end of the output. With `progress`, the copy moves the bar from
    // `first` to `last`; without it both are ignored. A length of zero writes nothing and
    // succeeds, which is how an empty source file becomes an entry without data. Errors of the
    // copy pass through unchanged.
    Status AppendRange(BinaryFile& source, std::int64_t from, std::int64_t length, foundation::Progress* progress,
                       int first, int last) {
        if (length <= 0) return Status::Ok();
        Status s = progress ? foundation::CopyBlockProgress(source, from, length, out_.Output(), written_, first, last,
                                                            *progress)
                            : foundation::CopyBlock(source, from, length, out_.Output(), written_);
        if (!s) return s;
        written_ += length;
        return Status::Ok();
    }

    // Writes at an absolute place and leaves `written_` alone. Append builds on it, and Rename
    // uses it to overwrite a record within bytes already copied.
    Status Patch(std::int64_t at, std::string_view bytes) {
        if (!out_.Output().WriteAt(at, bytes.data(), bytes.size()))
            return WriteError("cannot write " + out_.Destination().string() + ": " + std::strerror(errno));
        return Status::Ok();
    }

    Status Commit() {
        // The hook sees the finished temporary file and can stop the replacement by returning an
        // error. It runs before the check below, so a change to the archive made while it runs is
        // still noticed.
        if (const auto& hook = ReplaceHook()) {
            if (Status s = hook(out_.TemporaryPath()); !s) return s;
        }
        // Our own editors wait for the lock; this catches any other program
        // that wrote or replaced the archive since it was read.
        if (read_) {
            struct stat now {};
            // An archive that has vanished counts as changed too, so the edit does not bring back
            // a file that was deleted meanwhile.
            if (::stat(target_.c_str(), &now) != 0 || !SameFile(now, read_->read))
                return Changed(target_, foundation::GetLanguageText("PAK952"));
        }
        if (Status s = out_.Commit(); !s) return WriteError(s.error().detail);
        return Status::Ok();
    }

private:
    std::filesystem::path target_;
    // Not owned: the caller's OpenedPak must outlive this object. Null means there is no earlier
    // state to compare, and Commit skips the check.
    const OpenedPak* read_;
    foundation::ReplacingFile out_;
    // The end of the output so far, which is where the next Append or AppendRange writes.
    std::int64_t written_ = 0;
};

// The old file after its header, less `removed` (sorted, disjoint): where a
// position lands once the removed bytes have closed up.
std::int64_t Remap(std::int64_t position, const std::vector<Range>& removed) {
    // With [100,164) and [300,350) removed, position 200 has 64 removed bytes before it and lands
    // at 136.
    std::int64_t shift = 0;
    for (const auto& r : removed) {
        if (r.end <= position) {
            shift += r.end - r.begin;
        } else if (r.begin <= position) {
            // A position inside a removed range lands where that range began: with the ranges
            // above, 320 gives 320 - 64 - 20 = 236, the new place of 300. Only empty entries can
            // point there, since data of a remaining entry is never removed.
            shift += position - r.begin;
        }
    }
    return position - shift;
}

// The complement of `removed` from the header's end to the file's end. For a file of 500 bytes
// less [100,164) and [300,350) it gives the header's end to 100, 164 to 300 and 350 to 500. Bytes
// that belong to no entry are kept as well; dropping them here alone would make Remap wrong, since
// it counts only `removed`.
std::vector<Range> Kept(std::int64_t fileLength, const std::vector<Range>& removed) {
    std::vector<Range> kept;
    std::int64_t at = kPakHeaderBytes;
    for (const auto& r : removed) {
        if (r.begin > at) kept.push_back({at, r.begin});
        at = std::max(at, r.end);
    }
    if (fileLength > at) kept.push_back({at, fileLength});
    return kept;
}

std::int64_t Total(const std::vector<Range>& ranges) {
    std::int64_t n = 0;
    for (const auto& r : ranges) n += r.end - r.begin;
    return n;
}

Result<std::int64_t> SourceLength(const std::filesystem::path& source) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec)) return Error{"ERR201", ""};
    auto size = std::filesystem::file_size(source, ec);
    if (ec) return Error{"ERR201", ""};
    return static_cast<std::int64_t>(size);
}

Status TooLarge(const std::filesystem::path& pak) { return WriteError(pak.string() + " would pass 2 GiB"); }

}  // namespace

// Holds for later commits in the whole process until it is set again; an empty hook turns it off.
void SetPakReplaceHook(PakReplaceHook hook) { ReplaceHook() = std::move(hook); }

Status CreatePAK(const std::filesystem::path& destination, const std::filesystem::path& source,
                 const std::string& entryName) {
    // The blanks at the ends go, as from a name typed for a rename: the
    // reader drops those at the end, so the list would show another name, and
    // a name of blanks alone would leave the entry nameless.
    const std::string name = foundation::TrimTypedName(entryName);
    if (Status s = CheckNewName(name, "CRE908"); !s) return s;
    auto length = SourceLength(source);
    if (!length) return length.error();
    const std::int64_t dirOffset = kPakHeaderBytes + *length;
    // The end of the directory is tested, not just its start, so that every position and the
    // file's size fit a signed 32-bit value. The test comes before the rewriter exists, so nothing
    // has been written when it fails.
    if (dirOffset + kPakRecordBytes > INT32_MAX) return TooLarge(destination);
    auto opened = BinaryFile::Open(source, BinaryFile::Mode::Read);
    if (!opened) return Error{"ERR201", ""};

    PakRewrite out(destination);
    if (Status s = out.Begin(); !s) return s;
    if (Status s = out.Append(Header(dirOffset, kPakRecordBytes)); !s) return s;
    if (Status s = out.AppendRange(opened.value(), 0, *length, nullptr, 0, 0); !s) return s;
    if (Status s = out.Append(Record(name, kPakHeaderBytes, *length)); !s) return s;
    return out.Commit();
}

// The checks that need no archive come first, so a bad name or a missing source is refused without
// waiting for the lock. Unlike CreatePAK, this stores the name exactly as given, without trimming
// it.
Status AddFileToPAK(const std::filesystem::path& pak, const std::filesystem::path& source,
                    const std::string& entryName) {
    if (Status s = CheckNewName(entryName, "ADD910"); !s) return s;
    auto length = SourceLength(source);
    if (!length) return length.error();
    std::error_code ec;
    // Also catches the same file reached through a link or another spelling of the path. If the
    // comparison itself fails, as for a missing archive, it counts as different and ReadForEdit
    // reports the trouble.
    if (std::filesystem::equivalent(pak, source, ec)) return Error{"ADD910", ""};
    auto read = ReadForEdit(pak);
    if (!read) return read.error();
    OpenedPak& old = read.value();
    if (IsDuplicate(old.dir, entryName)) return Error{"CRE903", ""};
    auto src = BinaryFile::Open(source, BinaryFile::Mode::Read);
    if (!src) return Error{"ERR201", ""};

    const PakHeader& h = old.dir.header;
    // Only the old directory goes; the new data follows the kept bytes and the longer directory
    // comes last. If the directory was the last 128 bytes from 1000 on and the source has 50
    // bytes, the data starts at 1000 and the directory at 1050, one record longer than 128.
    std::vector<Range> removed{{h.DirectoryOffset, static_cast<std::int64_t>(h.DirectoryOffset) + h.DirectoryLength}};
    std::vector<Range> kept = Kept(old.dir.fileLength, removed);
    const std::int64_t newData = kPakHeaderBytes + Total(kept);
    const std::int64_t dirOffset = newData + *length;
    const std::int64_t dirLength = static_cast<std::int64_t>(h.DirectoryLength) + kPakRecordBytes;
    if (dirOffset + dirLength > INT32_MAX) return TooLarge(pak);

    PakRewrite out(pak, &old);
    if (Status s = out.Begin(); !s) return s;
    if (Status s = out.Append(Header(dirOffset, dirLength)); !s) return s;
    for (const auto& k : kept) {
        if (Status s = out.AppendRange(old.file, k.begin, k.end - k.begin, nullptr, 0, 0); !s) return s;
    }
    if (Status s = out.AppendRange(src.value(), 0, *length, nullptr, 0, 0); !s) return s;
    std::string directory;
    // Old records keep their order and the new one goes last, so the indexes of existing entries
    // stay valid.
    for (const auto& r : old.dir.records) directory += Record(r.Name, Remap(r.Position, removed), r.Length);
    directory += Record(entryName, newData, *length);
    if (Status s = out.Append(directory); !s) return s;
    return out.Commit();
}

Result<PakBatchReport> WritePAKWithAdditions(const std::filesystem::path& pak, const std::vector<PakAddition>& additions,
                                             bool createNew, foundation::Progress* progress,
                                             const std::function<void(std::size_t)>& adding) {
    std::optional<OpenedPak> old;
    if (!createNew) {
        auto read = ReadForEdit(pak);
        if (!read) return read.error();
        old = std::move(read.value());
    }
    std::vector<std::string> names;
    if (old) {
        for (const auto& r : old->dir.records) names.push_back(r.Name);
    }
    // The binary search below needs the names sorted, and each accepted name is inserted at its
    // sorted place.
    std::sort(names.begin(), names.end());

    PakBatchReport report;
    // Indexed like `additions`, not like `report.added`; refused files keep 0 and their slots are
    // not read.
    std::vector<std::int64_t> lengths(additions.size(), 0);
    std::int64_t addedBytes = 0;
    std::error_code ec;
    for (std::size_t i = 0; i < additions.size(); ++i) {
        const auto& a = additions[i];
        // A file that fails one of these tests is noted with its index and key and the others go
        // on. The first failing test decides the key.
        if (Status s = CheckNewName(a.entryName, createNew ? "CRE908" : "ADD910"); !s) {
            report.refused.emplace_back(i, s.error().key);
            continue;
        }
        auto length = SourceLength(a.source);
        if (!length) {
            report.refused.emplace_back(i, length.error().key);
            continue;
        }
        if (std::filesystem::equivalent(pak, a.source, ec)) {
            report.refused.emplace_back(i, "ADD910");
            continue;
        }
        // `names` holds the archive's entries and the additions accepted so far, so of two
        // additions with the same name the first is taken and the second is refused with CRE903.
        auto at = std::lower_bound(names.begin(), names.end(), a.entryName);
        if (at != names.end() && *at == a.entryName) {
            report.refused.emplace_back(i, "CRE903");
            continue;
        }
        names.insert(at, a.entryName);
        lengths[i] = *length;
        addedBytes += *length;
        report.added.push_back(i);
    }
    // A new archive without entries is not made, while an existing one with nothing to add is left
    // untouched and the report tells why each file was refused.
    if (report.added.empty() && createNew) return Error{"CRE908", ""};
    if (report.added.empty()) return report;

    // For a new archive these stay empty: the first addition then starts right after the header,
    // and the loop that copies old bytes never touches `old`.
    std::vector<Range> removed;
    std::vector<Range> kept;
    std::int64_t oldRecords = 0;
    if (old) {
        const PakHeader& h = old->dir.header;
        removed.push_back({h.DirectoryOffset, static_cast<std::int64_t>(h.DirectoryOffset) + h.DirectoryLength});
        kept = Kept(old->dir.fileLength, removed);
        oldRecords = static_cast<std::int64_t>(old->dir.records.size());
    }
    const std::int64_t newData = kPakHeaderBytes + Total(kept);
    const std::int64_t dirOffset = newData + addedBytes;
    const std::int64_t dirLength = (oldRecords + static_cast<std::int64_t>(report.added.size())) * kPakRecordBytes;
    if (dirOffset + dirLength > INT32_MAX) return TooLarge(pak).error();

    PakRewrite out(pak, old ? &*old : nullptr);
    if (Status s = out.Begin(); !s) return s.error();
    if (Status s = out.Append(Header(dirOffset, dirLength)); !s) return s.error();
    for (const auto& k : kept) {
        if (Status s = out.AppendRange(old->file, k.begin, k.end - k.begin, nullptr, 0, 0); !s) return s.error();
    }
    std::string directory;
    if (old) {
        for (const auto& r : old->dir.records) directory += Record(r.Name, Remap(r.Position, removed), r.Length);
    }
    // Follows the data as it is copied. With newData 1000 and lengths 50 and 30, the records get
    // 1000 and 1050, and the end, 1080, is the directory offset already written in the header.
    // Files must therefore be copied in the order of `report.added`.
    std::int64_t position = newData;
    ProgressSteps steps = ProgressSteps(progress, static_cast<std::int64_t>(report.added.size()), 0).Strictly();
    for (std::size_t n = 0; n < report.added.size(); ++n) {
        const std::size_t i = report.added[n];
        // Called before the file is opened, so the caller knows which one an error concerns. The
        // argument is an index into `additions`, not the number of files done.
        if (adding) adding(i);
        auto src = BinaryFile::Open(additions[i].source, BinaryFile::Mode::Read);
        // A source that can no longer be opened ends the whole batch, because the header already
        // counts its bytes and its record. Nothing has been committed, so the archive keeps its
        // old content.
        if (!src) return Error{"ERR201", additions[i].source.string()};
        if (Status s = out.AppendRange(src.value(), 0, lengths[i], nullptr, 0, 0); !s) return s.error();
        directory += Record(additions[i].entryName, position, lengths[i]);
        position += lengths[i];
        steps.Step(static_cast<std::int64_t>(n + 1));
    }
    if (Status s = out.Append(directory); !s) return s.error();
    if (Status s = out.Commit(); !s) return s.error();
    return report;
}

namespace {

// The record at the listed position still holds the listed entry.
Status StillListed(const PakDirectory& dir, const std::filesystem::path& pak, const ListedRecord& listed) {
    // The index alone could point to another entry after an edit elsewhere, so name, position and
    // length must agree too. The stored name goes through StoredEntryName before it is compared
    // with the listed one.
    if (listed.index < dir.records.size()) {
        const PakRecord& r = dir.records[listed.index];
        if (foundation::StoredEntryName(r.Name) == listed.name && r.Position == listed.position &&
            r.Length == listed.length)
            return Status::Ok();
    }
    return Changed(pak, foundation::GetLanguageText("PAK953") + " " + foundation::Cp1252ToUtf8(listed.name) + " " +
                        foundation::GetLanguageText("PAK954"));
}

Result<std::string> Rename(const std::filesystem::path& pak, std::size_t directoryIndex, const std::string& typedName,
                           const std::optional<ListedRecord>& listed) {
    // A rename changes the last part of the name only; a separator would move the entry to another
    // folder.
    if (typedName.find_first_of("/\\") != std::string::npos) return Error{"ADD910", ""};
    std::string part = foundation::TrimTypedName(typedName);
    // Done after trimming, so that only inner blanks become underscores: " new map.bsp " gives
    // "new_map.bsp". In the other order the outer blanks would turn into underscores and stay.
    std::replace(part.begin(), part.end(), ' ', '_');
    if (part.empty()) return Error{"REN951", ""};
    if (foundation::NamesNoFile(part)) return Error{"REN954", ""};
    auto read = ReadForEdit(pak);
    if (!read) return read.error();
    OpenedPak& old = read.value();
    if (listed) {
        if (Status s = StillListed(old.dir, pak, *listed); !s) return s.error();
    }
    if (directoryIndex >= old.dir.records.size()) return Error{"ERR203", ""};
    const std::string& current = old.dir.records[directoryIndex].Name;
    auto slash = current.rfind('/');
    // The folder is kept with its slash: "maps/e1m1.bsp" has its last slash at 4, so "maps/" is
    // joined with "start.bsp" to "maps/start.bsp". An entry without a folder takes the typed part
    // alone.
    std::string name = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + part;
    // What is left to refuse comes of the entry's folder ("a//b", "a/../b").
    if (Status s = CheckNewName(name, "REN954"); !s) {
        // A name over the limit is told with the name, for the box that shows it.
        if (s.error().key == "CREQPK") return Error{"CREQPK", name};
        return s.error();
    }
    if (IsDuplicate(old.dir, name, directoryIndex)) return Error{"CRE903", name};

    const PakRecord& r = old.dir.records[directoryIndex];
    PakRewrite out(pak, &old);
    if (Status s = out.Begin(); !s) return s.error();
    // Records have a fixed size, so a new name moves nothing: the whole file is copied as it is,
    // header included, and one record is overwritten with the same position and length.
    if (Status s = out.AppendRange(old.file, 0, old.dir.fileLength, nullptr, 0, 0); !s) return s.error();
    const std::int64_t at = old.dir.header.DirectoryOffset + kPakRecordBytes * static_cast<std::int64_t>(directoryIndex);
    if (Status s = out.Patch(at, Record(name, r.Position, r.Length)); !s) return s.error();
    if (Status s = out.Commit(); !s) return s.error();
    return name;
}

// Every listed entry goes in one rewrite; one that no longer is where it was
// listed stops the whole edit before anything is written.
Status Remove(const std::filesystem::path& pak, std::vector<std::size_t> indexes, foundation::Progress* progress,
              const std::vector<ListedRecord>& listed) {
    auto read = ReadForEdit(pak);
    if (!read) return read.error();
    OpenedPak& old = read.value();
    for (const auto& l : listed) {
        if (Status s = StillListed(old.dir, pak, l); !s) return s;
    }
    const auto& records = old.dir.records;
    std::sort(indexes.begin(), indexes.end());
    // The same entry may be named twice. Left in, it would shorten the directory length by two
    // records while only one is left out.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // After sorting, the last index is the largest, so this one comparison covers them all. An
    // empty selection is refused as well.
    if (indexes.empty() || indexes.back() >= records.size()) return Error{"ERR203", ""};
    std::vector<bool> gone(records.size(), false);
    for (std::size_t i : indexes) gone[i] = true;

    const PakHeader& h = old.dir.header;
    std::vector<Range> removed{{h.DirectoryOffset, static_cast<std::int64_t>(h.DirectoryOffset) + h.DirectoryLength}};
    for (std::size_t i : indexes) {
        const PakRecord& r = records[i];
        Range data{r.Position, static_cast<std::int64_t>(r.Position) + r.Length};
        // Data that an entry which stays shares stays with it.
        bool shared = false;
        // Sharing even one byte with a remaining entry keeps the whole range, which then stays in
        // the file as bytes no record may fully cover.
        for (std::size_t k = 0; k < records.size(); ++k) {
            if (!gone[k] && Overlaps(records[k], data)) shared = true;
        }
        if (r.Length > 0 && !shared) removed.push_back(data);
    }
    std::sort(removed.begin(), removed.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    // Removed entries may share data among themselves: the ranges are merged.
    std::vector<Range> merged;
    // Touching ranges are joined too: [100,200), [150,250) and [250,300) become [100,300).
    // Unmerged, Remap would subtract the 50 bytes shared by the first two twice and later entries
    // would point too low.
    for (const auto& r : removed) {
        if (!merged.empty() && r.begin <= merged.back().end) merged.back().end = std::max(merged.back().end, r.end);
        else merged.push_back(r);
    }
    removed = std::move(merged);
    std::vector<Range> kept = Kept(old.dir.fileLength, removed);
    const std::int64_t dirOffset = kPakHeaderBytes + Total(kept);
    const std::int64_t dirLength =
        static_cast<std::int64_t>(h.DirectoryLength) - kPakRecordBytes * static_cast<std::int64_t>(indexes.size());

    if (progress) {
        progress->ProgressNow = 0;
        progress->ProgressShown = 0;
        progress->SetProgress(0);
    }
    PakRewrite out(pak, &old);
    if (Status s = out.Begin(); !s) return s;
    if (Status s = out.Append(Header(dirOffset, dirLength)); !s) return s;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        int first = k == 0 ? 0 : 25;
        int last = k == 0 ? 25 : 50;
        if (Status s = out.AppendRange(old.file, kept[k].begin, kept[k].end - kept[k].begin, progress, first, last); !s) {
            return s;
        }
    }
    std::string directoryBytes;
    // The directory is the second half of the bar.
    ProgressSteps steps(progress, static_cast<std::int64_t>(records.size()), 5, 50, 50);
    for (std::size_t i = 0; i < records.size(); ++i) {
        steps.Step(static_cast<std::int64_t>(i + 1));
        // Remaining records keep their order but move up over the removed ones, so indexes taken
        // before this edit may now mean other entries; the listed variants detect that.
        if (gone[i]) continue;
        directoryBytes += Record(records[i].Name, Remap(records[i].Position, removed), records[i].Length);
    }
    if (Status s = out.Append(directoryBytes); !s) return s;
    return out.Commit();
}

}  // namespace

// Here the index alone picks the record, so it must come from the directory as it is now. One past
// the end gives ERR203, but an outdated index within range is not noticed.
Result<std::string> RenamePAKEntry(const std::filesystem::path& pak, std::size_t directoryIndex,
                                   const std::string& typedName) {
    return Rename(pak, directoryIndex, typedName, std::nullopt);
}

Result<std::string> RenamePAKEntry(const std::filesystem::path& pak, const ListedRecord& listed,
                                   const std::string& typedName) {
    return Rename(pak, listed.index, typedName, listed);
}

// Like the rename by index, this takes the index on trust; the variant with a ListedRecord checks
// the entry first.
Status RemovePAKEntry(const std::filesystem::path& pak, std::size_t directoryIndex, foundation::Progress* progress) {
    return Remove(pak, {directoryIndex}, progress, {});
}

Status RemovePAKEntry(const std::filesystem::path& pak, const ListedRecord& listed, foundation::Progress* progress) {
    return Remove(pak, {listed.index}, progress, {listed});
}

// Entries are removed together in one rewrite, since indexes listed before would no longer fit
// after a first removal. An empty list ends in ERR203.
Status RemovePAKEntries(const std::filesystem::path& pak, const std::vector<ListedRecord>& listed,
                        foundation::Progress* progress) {
    std::vector<std::size_t> indexes;
    for (const auto& l : listed) indexes.push_back(l.index);
    return Remove(pak, std::move(indexes), progress, listed);
}

// A name with a character that Windows-1252 lacks is refused, with the name as detail, rather than
// stored altered. The result can be shorter than the input: "café" is five bytes in UTF-8 and four
// here, and the name limit applies to the bytes passed on.
Result<std::string> PakNameBytes(const std::string& utf8) {
    if (!foundation::Cp1252Missing(utf8).empty()) return Error{"PAK956", utf8};
    return foundation::Utf8ToCp1252(utf8);
}

std::string UnstorableReason(const std::string& name) {
    return foundation::GetLanguageText("PAK956") + " " + foundation::UnstorableCharacters(name);
}

// A single name travels in `path`, several in `items`, each with its own key. An empty list takes
// the second form, with no items.
foundation::Message TakenNamesMessage(const std::vector<std::string>& names) {
    foundation::Message m;
    if (names.size() == 1) {
        m.key = "ADD911";
        m.path = names.front();
    } else {
        m.key = "ADD912";
        m.items = names;
    }
    return m;
}

}  // namespace cvc::drivers
