/*
 * Gives positioned byte access to a file descriptor or to a buffer in memory, and decodes
 * little-endian numbers and strings from either. ReadAt and WriteAt do the transfers and pick the
 * backing by testing memory_; Read and Write call them at pos_ and then advance it, so the
 * kernel's own file offset plays no part. The Get… functions read a stored count or look for a NUL
 * through that same position. SpanReader decodes bytes that are already loaded and records a
 * failure in ok_, so a caller may read several fields and check once afterwards.
 */
#include "foundation/binary_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvc::foundation {

namespace {
// Both the largest range that ReadRange reads in one go and the size of its chunks beyond that.
constexpr std::size_t kRangeChunk = 64 * 1024;
}  // namespace

BinaryFile::~BinaryFile() { Close(); }

// The descriptor is a plain number that a move merely copies, so the source must be set to -1;
// otherwise its destructor would close the file under the new owner.
BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : fd_(other.fd_), writable_(other.writable_), pos_(other.pos_), path_(std::move(other.path_)),
      memory_(std::move(other.memory_)) {
    other.fd_ = -1;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    // Without this test a self-assignment would close its own descriptor and then keep the dead
    // number.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        writable_ = other.writable_;
        pos_ = other.pos_;
        path_ = std::move(other.path_);
        memory_ = std::move(other.memory_);
        other.fd_ = -1;
    }
    return *this;
}

Result<BinaryFile> BinaryFile::Open(const std::filesystem::path& path, Mode mode) {
    BinaryFile f;
    f.path_ = path;
    switch (mode) {
        case Mode::Read:
            f.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            break;
        case Mode::ReadWrite:
            f.fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            // A file that may not be written is still opened for reading, with writable_ left
            // false, so success in this mode does not promise that WriteAt will work. If both
            // attempts fail, errno tells of the second.
            if (f.fd_ >= 0) f.writable_ = true;
            else f.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            break;
        case Mode::Create:
            f.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            f.writable_ = f.fd_ >= 0;
            break;
    }
    if (f.fd_ < 0) return Error{"ERR201", path.string() + ": " + std::strerror(errno)};
    struct stat st {};
    // Linux lets a folder be opened read-only, which the fallback above can also reach, so it is
    // refused here; f closes the descriptor on return.
    if (::fstat(f.fd_, &st) == 0 && S_ISDIR(st.st_mode)) return Error{"ERR201", path.string() + ": is a folder"};
    return f;
}

// For memory this is the counted size, which can exceed the bytes held when the buffer was made
// without keep.
std::int64_t BinaryFile::Size() const {
    if (memory_) return memory_->size;
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    // A disk holds as many bytes as the device tells, where its node says 0.
    if (S_ISBLK(st.st_mode)) {
        std::uint64_t bytes = 0;
        if (::ioctl(fd_, BLKGETSIZE64, &bytes) == 0) return static_cast<std::int64_t>(bytes);
        // Moving the kernel's offset to the end does no harm, as reads and writes here pass their
        // own offset.
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        return end > 0 ? static_cast<std::int64_t>(end) : 0;
    }
    return static_cast<std::int64_t>(st.st_size);
}

// Returns the number of bytes obtained, fewer than n at the end of the file or on an error; 0 also
// stands for a negative offset or a closed file. A buffer made without keep holds no bytes and so
// reads as empty.
std::size_t BinaryFile::ReadAt(std::int64_t offset, void* buffer, std::size_t n) const {
    if (memory_) {
        if (offset < 0 || offset >= static_cast<std::int64_t>(memory_->bytes.size())) return 0;
        const std::size_t got = std::min(n, memory_->bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, memory_->bytes.data() + offset, got);
        return got;
    }
    if (fd_ < 0 || offset < 0) return 0;
    std::size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < n) {
        ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        // A signal may interrupt the call before any byte is transferred; the same piece is then
        // asked for again.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

std::size_t BinaryFile::Read(void* buffer, std::size_t n) {
    std::size_t got = ReadAt(pos_, buffer, n);
    pos_ += static_cast<std::int64_t>(got);
    return got;
}

Result<std::string> BinaryFile::ReadRange(std::int64_t offset, std::int64_t length) const {
    // Comparing length with what is left avoids the sum offset + length, which could overflow.
    // With a size of 100 and an offset of 90, a length of 10 passes and 11 is refused.
    if (offset < 0 || length < 0 || offset > Size() || length > Size() - offset)
        return Error{"", "range outside the file"};
    const auto n = static_cast<std::size_t>(length);
    if (n <= kRangeChunk) {
        std::string out(n, '\0');
        if (!ReadExactAt(offset, out.data(), n)) return Error{"", "short read"};
        return out;
    }
    // A large range (a whole directory) is read a chunk at a time and
    // appended, so that its storage is written once rather than zero-filled
    // and then read into.
    std::string out;
    out.reserve(n);
    const auto chunk = std::make_unique_for_overwrite<char[]>(kRangeChunk);
    // 150000 bytes, for example, come as 65536, 65536 and 18928. The reserve above keeps the
    // appends from reallocating.
    while (out.size() < n) {
        const std::size_t want = std::min(kRangeChunk, n - out.size());
        if (!ReadExactAt(offset + static_cast<std::int64_t>(out.size()), chunk.get(), want))
            return Error{"", "short read"};
        out.append(chunk.get(), want);
    }
    return out;
}

bool BinaryFile::WriteAt(std::int64_t offset, const void* buffer, std::size_t n) {
    if (memory_ && writable_ && offset >= 0) {
        Memory& m = *memory_;
        // The room left is worked out by subtraction so that a huge offset cannot overflow: with a
        // limit of 100 and an offset of 90, 10 bytes fit and 11 give EFBIG with nothing changed.
        if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(m.limit - std::min(offset, m.limit))) {
            errno = EFBIG;
            return false;
        }
        const std::int64_t end = offset + static_cast<std::int64_t>(n);
        if (m.keep) {
            // Writing past the end fills the gap with zeros, as a file does.
            if (static_cast<std::int64_t>(m.bytes.size()) < end) m.bytes.resize(static_cast<std::size_t>(end));
            if (n != 0) std::memcpy(m.bytes.data() + offset, buffer, n);
        }
        // Kept even when the bytes are dropped, so a buffer without keep measures how long the
        // output would be.
        m.size = std::max(m.size, end);
        return true;
    }
    // errno tells the caller why a write failed, also when no call was made.
    if (fd_ < 0 || !writable_ || offset < 0) {
        errno = offset < 0 ? EINVAL : EBADF;
        return false;
    }
    std::size_t done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < n) {
        ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (r < 0 && errno == EINTR) continue;
        // A pwrite that returns 0 sets no errno, so one is supplied; going round again could loop
        // for ever.
        if (r == 0) errno = EIO;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

bool BinaryFile::Write(const void* buffer, std::size_t n) {
    // On failure pos_ stays where it was, although part of the data may already have reached the
    // file.
    if (!WriteAt(pos_, buffer, n)) return false;
    pos_ += static_cast<std::int64_t>(n);
    return true;
}

// Cuts or extends to length, with zeros in the added part; pos_ is not moved, so it may end up
// past the new end.
bool BinaryFile::Truncate(std::int64_t length) {
    if (memory_) {
        if (!writable_ || length < 0 || length > memory_->limit) return false;
        memory_->size = length;
        if (memory_->keep) memory_->bytes.resize(static_cast<std::size_t>(length));
        return true;
    }
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

bool BinaryFile::Flush() { return memory_ ? writable_ : fd_ >= 0 && ::fsync(fd_) == 0; }

bool BinaryFile::Close() {
    bool ok = fd_ < 0 || ::close(fd_) == 0;
    // Forgotten even when close reports an error, since Linux has released the number by then and
    // another open may be using it. A second Close therefore does nothing and returns true.
    fd_ = -1;
    writable_ = false;
    return ok;
}

// With keep the bytes are stored and can be read back through Held or ReadAt; without it they are
// just counted. A negative limit is taken as 0.
BinaryFile BinaryFile::InMemory(bool keep, std::int64_t limit) {
    BinaryFile f;
    f.memory_ = std::make_unique<Memory>();
    f.memory_->keep = keep;
    f.memory_->limit = std::max<std::int64_t>(limit, 0);
    f.writable_ = true;
    return f;
}

const std::string& BinaryFile::Held() const {
    static const std::string kNone;
    return memory_ ? memory_->bytes : kNone;
}

// Takes ownership of fd: the returned object closes it, so the caller must not.
BinaryFile BinaryFile::Adopt(int fd, std::filesystem::path path, bool writable) {
    BinaryFile f;
    f.fd_ = fd;
    f.writable_ = writable && fd >= 0;
    f.path_ = std::move(path);
    return f;
}

namespace {

template <class Int>
bool ReadInt(BinaryFile& file, Int& value) {
    unsigned char b[sizeof(Int)];
    if (file.Read(b, sizeof(Int)) != sizeof(Int)) return false;
    std::uint64_t v = 0;
    // Built byte by byte, lowest first, so the result does not depend on the host's byte order: 34
    // 12 gives 0x1234. For a signed type the cast brings back the sign, so FF FF read as 16 bits
    // is -1.
    for (std::size_t i = 0; i < sizeof(Int); ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    value = static_cast<Int>(v);
    return true;
}

void ReadCounted(BinaryFile& file, std::int64_t length, std::string& out) {
    out.clear();
    if (length <= 0) return;
    std::int64_t left = file.Size() - file.Tell();
    if (left <= 0) return;
    // A damaged count cannot force a huge allocation: 500 with 20 bytes left reads 20. The second
    // resize then drops whatever a short read did not fill.
    if (length > left) length = left;
    out.resize(static_cast<std::size_t>(length));
    out.resize(file.Read(out.data(), out.size()));
}

}  // namespace

void GetLongString(BinaryFile& file, std::string& out) {
    std::int32_t n = 0;
    out.clear();
    if (ReadInt(file, n)) ReadCounted(file, n, out);
}

// The count is signed, so a stored value of 0x8000 or above turns negative and gives an empty
// text, with the position just after the count.
void GetWordString(BinaryFile& file, std::string& out) {
    std::int16_t n = 0;
    out.clear();
    if (ReadInt(file, n)) ReadCounted(file, n, out);
}

void GetByteString(BinaryFile& file, std::string& out) {
    std::uint8_t n = 0;
    out.clear();
    if (ReadInt(file, n)) ReadCounted(file, n, out);
}

// ReadAt leaves the position alone while a chunk is searched; Seek then puts it just past the NUL,
// so a 3-byte text at 100 ends at 104. Without a NUL, the rest of the file is returned.
void GetZString(BinaryFile& file, std::string& out) {
    out.clear();
    char chunk[256];
    while (true) {
        std::int64_t start = file.Tell();
        std::size_t got = file.ReadAt(start, chunk, sizeof chunk);
        if (got == 0) return;
        for (std::size_t i = 0; i < got; ++i) {
            if (chunk[i] == '\0') {
                out.append(chunk, i);
                file.Seek(start + static_cast<std::int64_t>(i) + 1);
                return;
            }
        }
        out.append(chunk, got);
        file.Seek(start + static_cast<std::int64_t>(got));
    }
}

// Moving exactly to the end is allowed. A failed move clears ok_ and parks the position at the
// end, so later reads of one or more bytes fail too instead of decoding from a wrong place.
bool SpanReader::Seek(std::size_t pos) {
    if (pos > data_.size()) {
        ok_ = false;
        pos_ = data_.size();
        return false;
    }
    pos_ = pos;
    return true;
}

bool SpanReader::Skip(std::size_t n) {
    if (!Has(n)) {
        ok_ = false;
        pos_ = data_.size();
        return false;
    }
    pos_ += n;
    return true;
}

std::uint8_t SpanReader::U8() {
    if (!Has(1)) {
        ok_ = false;
        return 0;
    }
    return static_cast<std::uint8_t>(data_[pos_++]);
}

std::uint16_t SpanReader::U16() {
    if (!Has(2)) {
        ok_ = false;
        pos_ = data_.size();
        return 0;
    }
    auto b = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    pos_ += 2;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t SpanReader::U32() {
    if (!Has(4)) {
        ok_ = false;
        pos_ = data_.size();
        return 0;
    }
    auto b = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    pos_ += 4;
    // Widened to unsigned before the shift, as a top byte of 0x80 or more would not fit a signed
    // int.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint64_t SpanReader::U64() {
    // Two statements fix the order of the reads, low half first; inside a single expression the
    // compiler could choose either.
    std::uint64_t lo = U32();
    std::uint64_t hi = U32();
    return lo | (hi << 32);
}

std::uint16_t SpanReader::U16BE() {
    std::uint16_t v = U16();
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

std::uint32_t SpanReader::U32BE() {
    std::uint32_t v = U32();
    // Reverses the four bytes: 00 00 01 02 is read as 0x02010000 and becomes 0x00000102, that is
    // 258.
    return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
}

std::string SpanReader::Bytes(std::size_t n) { return std::string(BytesView(n)); }

// The view points into the reader's data and holds no copy, so it must not outlive that buffer;
// Bytes returns a copy instead.
std::string_view SpanReader::BytesView(std::size_t n) {
    if (!Has(n)) {
        ok_ = false;
        pos_ = data_.size();
        return {};
    }
    const std::string_view out = data_.substr(pos_, n);
    pos_ += n;
    return out;
}

// Consumes the whole width even when the text ends sooner, so the next field starts in the right
// place.
std::string SpanReader::FixedText(std::size_t width) { return CutAtNul(Bytes(width)); }

std::string SpanReader::ZText() {
    // A missing terminator counts as a failure and gives an empty text, unlike GetZString, which
    // returns what it found.
    auto p = data_.find('\0', pos_);
    if (p == std::string_view::npos || pos_ > data_.size()) {
        ok_ = false;
        pos_ = data_.size();
        return std::string();
    }
    std::string out(data_.substr(pos_, p - pos_));
    pos_ = p + 1;
    return out;
}

}  // namespace cvc::foundation
