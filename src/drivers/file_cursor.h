#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/binary_file.h"

namespace cvc::drivers {

// A read position over an archive's file for directories that are walked item
// by item (chains, nested folders) rather than read as one table. Reads go
// through a window of the file, so a walk costs a few system calls per window,
// and never pass the end: a number that is not wholly there is refused and
// leaves the position at the end.
class FileCursor {
public:
    explicit FileCursor(const foundation::BinaryFile& file, std::size_t window = 64 * 1024);

    std::int64_t Length() const { return length_; }
    std::int64_t Pos() const { return pos_; }
    bool AtEnd() const { return pos_ >= length_; }
    // Clamped to the file: a position before 0 or past the end goes to the nearer bound.
    void Seek(std::int64_t pos);
    // False, with the position at the end, when fewer than n bytes remain.
    bool Skip(std::int64_t n);

    std::optional<std::int32_t> I32();
    std::optional<std::int16_t> I16();
    std::optional<std::string> Bytes(std::size_t n);

    // The bytes up to the next NUL, which is consumed, or up to the end of the
    // file. Only the first `keep` bytes are held; `length` counts them all.
    struct ZText {
        std::string bytes;
        std::int64_t length = 0;
    };
    ZText ZString(std::size_t keep);

private:
    // Makes the window hold `pos`; false at the end of the file.
    bool Load(std::int64_t pos);

    const foundation::BinaryFile& file_;
    std::int64_t length_;
    std::int64_t pos_ = 0;
    std::size_t windowBytes_;
    std::string window_;
    std::int64_t windowStart_ = 0;
};

}  // namespace cvc::drivers
