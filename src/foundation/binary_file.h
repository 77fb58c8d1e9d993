#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace cvc::foundation {

// A file opened for binary access with a current position (0-based), as the
// drivers and readers use it. Reads never pass the end of the file: a short
// read reports how much was read.
class BinaryFile {
public:
    enum class Mode { Read, ReadWrite, Create };

    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;

    // Read: existing file, read only. ReadWrite: existing file, falling back to
    // read only when writing is not allowed. Create: new or truncated file.
    static Result<BinaryFile> Open(const std::filesystem::path& path, Mode mode);
    // Takes over a descriptor opened elsewhere (closed with the object).
    static BinaryFile Adopt(int fd, std::filesystem::path path, bool writable);
    // A new empty file held in memory, for bytes that are only checked or
    // passed on: no file is made. It keeps what is written (Held()) when
    // `keep` says so, else only counts its length; a write that would take
    // it past `limit` bytes fails (EFBIG). It has no descriptor.
    static BinaryFile InMemory(bool keep, std::int64_t limit);
    const std::string& Held() const;

    bool IsOpen() const { return fd_ >= 0 || memory_ != nullptr; }
    bool Writable() const { return writable_; }
    const std::filesystem::path& Path() const { return path_; }
    std::int64_t Size() const;
    std::int64_t Tell() const { return pos_; }
    void Seek(std::int64_t pos) { pos_ = pos < 0 ? 0 : pos; }

    // Reads up to n bytes at the position; returns the count read.
    std::size_t Read(void* buffer, std::size_t n);
    // Reads at an absolute offset without moving the position.
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t n) const;
    bool ReadExactAt(std::int64_t offset, void* buffer, std::size_t n) const { return ReadAt(offset, buffer, n) == n; }
    // The bytes [offset, offset + length), refused when they pass the end of the file.
    Result<std::string> ReadRange(std::int64_t offset, std::int64_t length) const;

    bool Write(const void* buffer, std::size_t n);
    bool WriteAt(std::int64_t offset, const void* buffer, std::size_t n);
    bool Truncate(std::int64_t length);
    // Forces the bytes to the disk: for files that replace others, not for
    // extracted copies.
    bool Flush();
    // False when the system reports a late write error.
    bool Close();
    int Descriptor() const { return fd_; }

private:
    struct Memory {
        bool keep = false;
        std::int64_t limit = 0;
        std::int64_t size = 0;
        std::string bytes;
    };
    int fd_ = -1;
    bool writable_ = false;
    std::int64_t pos_ = 0;
    std::filesystem::path path_;
    std::unique_ptr<Memory> memory_;
};

// Length-prefixed and zero-terminated string readers at the file's position.
// A string cut short by the end of the file yields what is there; a length
// larger than what the file still holds never allocates more than that.
void GetLongString(BinaryFile& file, std::string& out);
void GetWordString(BinaryFile& file, std::string& out);
void GetByteString(BinaryFile& file, std::string& out);
void GetZString(BinaryFile& file, std::string& out);

// A bounded little-endian reader over bytes held in memory. Every read past
// the end fails, sets the sticky failure flag and yields zeros, so a loop over
// records can test `ok()` once per record.
class SpanReader {
public:
    SpanReader() = default;
    SpanReader(std::string_view bytes) : data_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t Pos() const { return pos_; }
    std::size_t Size() const { return data_.size(); }
    std::size_t Remaining() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
    bool Seek(std::size_t pos);
    bool Skip(std::size_t n);
    bool Has(std::size_t n) const { return Remaining() >= n; }

    std::uint8_t U8();
    std::uint16_t U16();
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::uint32_t U32();
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::uint64_t U64();
    std::uint16_t U16BE();
    std::uint32_t U32BE();
    std::int32_t I32BE() { return static_cast<std::int32_t>(U32BE()); }
    std::string Bytes(std::size_t n);
    // The same bytes without a copy: valid while the reader's bytes are.
    std::string_view BytesView(std::size_t n);
    // A fixed-width text field cut at its first NUL.
    std::string FixedText(std::size_t width);
    // Bytes up to a NUL (which is consumed); fails when no NUL comes before the end.
    std::string ZText();
    std::string_view View() const { return data_; }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Cuts a stored name at its first NUL.
inline std::string CutAtNul(std::string_view s) {
    auto p = s.find('\0');
    return std::string(p == std::string_view::npos ? s : s.substr(0, p));
}

}  // namespace cvc::foundation
