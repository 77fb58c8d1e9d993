/*
 * Reads a file through a window held in memory, so that small fields need not each cost a file
 * read. Bytes and ZString call Load to bring the current position into the window, and the integer
 * readers build on Bytes. The position stays between 0 and the length taken at construction; a
 * failed Skip or Bytes moves it to the end.
 */
#include "drivers/file_cursor.h"

#include <algorithm>
#include <cstring>

namespace cvc::drivers {

// A window of 0 would make every load come back empty, hence the minimum of 16.
FileCursor::FileCursor(const foundation::BinaryFile& file, std::size_t window)
    : file_(file), length_(file.Size()), windowBytes_(std::max<std::size_t>(window, 16)) {}

void FileCursor::Seek(std::int64_t pos) { pos_ = std::clamp<std::int64_t>(pos, 0, length_); }

// A negative count is no step back: it fails like one that is too large. At position 6 of 10,
// skipping 4 succeeds and 5 fails.
bool FileCursor::Skip(std::int64_t n) {
    if (n < 0 || n > length_ - pos_) {
        pos_ = length_;
        return false;
    }
    pos_ += n;
    return true;
}

bool FileCursor::Load(std::int64_t pos) {
    if (pos >= length_) return false;
    // A window of 1024 bytes from 4096 serves position 5000 (904) but not 5120 (1024); an earlier
    // position gives a negative value and also reloads.
    const auto inWindow = pos - windowStart_;
    if (inWindow >= 0 && inWindow < static_cast<std::int64_t>(window_.size())) return true;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(windowBytes_), length_ - pos));
    window_.resize(want);
    // Cuts the window to what was really read, so stale bytes are never served.
    window_.resize(file_.ReadAt(pos, window_.data(), want));
    windowStart_ = pos;
    return !window_.empty();
}

std::optional<std::string> FileCursor::Bytes(std::size_t n) {
    // Checked before reserving, so a damaged length cannot ask for more memory than the file has
    // bytes left.
    if (static_cast<std::int64_t>(n) > length_ - pos_) {
        pos_ = length_;
        return std::nullopt;
    }
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
        if (!Load(pos_)) {
            pos_ = length_;
            return std::nullopt;
        }
        const auto at = static_cast<std::size_t>(pos_ - windowStart_);
        // A request may span windows: with 6 bytes left in this one, a request for 10 takes 6,
        // then 4 after the next load.
        const std::size_t take = std::min(n - out.size(), window_.size() - at);
        out.append(window_, at, take);
        pos_ += static_cast<std::int64_t>(take);
    }
    return out;
}

std::optional<std::int32_t> FileCursor::I32() {
    auto b = Bytes(4);
    if (!b) return std::nullopt;
    std::uint32_t v = 0;
    // Lowest byte first in the file: 2C 01 00 00 gives 300.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>((*b)[static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

std::optional<std::int16_t> FileCursor::I16() {
    auto b = Bytes(2);
    if (!b) return std::nullopt;
    const auto v = static_cast<std::uint16_t>(static_cast<unsigned char>((*b)[0]) |
                                              (static_cast<unsigned char>((*b)[1]) << 8));
    return static_cast<std::int16_t>(v);
}

// Keeps at most `keep` bytes but counts the full length: "abcdef" with a keep of 4 gives "abcd",
// length 6, and moves 7 bytes. Without a zero byte the text ends where loading fails.
FileCursor::ZText FileCursor::ZString(std::size_t keep) {
    ZText text;
    while (Load(pos_)) {
        const auto at = static_cast<std::size_t>(pos_ - windowStart_);
        const char* begin = window_.data() + at;
        const std::size_t avail = window_.size() - at;
        const void* nul = std::memchr(begin, 0, avail);
        const std::size_t run = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : avail;
        if (text.bytes.size() < keep) text.bytes.append(begin, std::min(run, keep - text.bytes.size()));
        text.length += static_cast<std::int64_t>(run);
        pos_ += static_cast<std::int64_t>(run);
        if (nul) {
            ++pos_;
            break;
        }
    }
    return text;
}

}  // namespace cvc::drivers
