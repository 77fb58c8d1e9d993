#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/binary_file.h"

namespace cvc::scanner {

// The scanned file as the detectors read it. Bytes past its end read as zero
// (the checks of each detector then refuse the candidate); a read that starts
// before its first byte fails. Reads are served from the engine's block in
// memory when they fall inside it, else from a few small caches, else from
// the file.
class SourceReader {
public:
    explicit SourceReader(const foundation::BinaryFile& file);

    std::int64_t Length() const { return length_; }
    const foundation::BinaryFile& File() const { return file_; }
    bool Within(std::int64_t offset, std::int64_t n) const {
        return offset >= 0 && n >= 0 && offset <= length_ && n <= length_ - offset;
    }

    // The engine's bytes in memory: [start, start + size) of the source.
    void SetWindow(const std::uint8_t* data, std::int64_t start, std::int64_t size) {
        window_ = data;
        windowStart_ = start;
        windowSize_ = size;
    }
    // Keeps recent reads outside the window, in each of a few caches of
    // `bytes` bytes.
    void EnableCache(std::size_t bytes);

    // Copies n bytes at offset into out, zeros past the end. False when
    // offset is negative.
    bool Read(std::int64_t offset, void* out, std::size_t n) {
        ++reads_;
        if (offset < 0) return false;
        if (offset >= windowStart_ && offset - windowStart_ + static_cast<std::int64_t>(n) <= windowSize_) {
            std::memcpy(out, window_ + (offset - windowStart_), n);
            return true;
        }
        // A walk past the window reads on, most often, in the cache it read last.
        Cache& last = caches_[lastCache_];
        if (last.start >= 0 && offset >= last.start && offset - last.start + static_cast<std::int64_t>(n) <= last.size) {
            last.used = ++uses_;
            std::memcpy(out, last.bytes.get() + (offset - last.start), n);
            return true;
        }
        return ReadSlow(offset, static_cast<std::uint8_t*>(out), n);
    }

    // The n bytes at offset where they lie in memory already (the window, or
    // the cache read last), counted as a read: a walk that reads many bytes
    // once looks at them there rather than copying them. Null where Read would
    // have to fetch them; valid until the next read.
    const std::uint8_t* View(std::int64_t offset, std::size_t n) {
        if (offset < 0) return nullptr;
        if (offset >= windowStart_ && offset - windowStart_ + static_cast<std::int64_t>(n) <= windowSize_) {
            ++reads_;
            return window_ + (offset - windowStart_);
        }
        Cache& last = caches_[lastCache_];
        if (last.start >= 0 && offset >= last.start && offset - last.start + static_cast<std::int64_t>(n) <= last.size) {
            ++reads_;
            last.used = ++uses_;
            return last.bytes.get() + (offset - last.start);
        }
        return nullptr;
    }

    // The same in the window alone: valid while other reads fill the caches,
    // until the engine moves the window.
    const std::uint8_t* WindowView(std::int64_t offset, std::size_t n) {
        if (offset < windowStart_ || offset - windowStart_ + static_cast<std::int64_t>(n) > windowSize_) return nullptr;
        ++reads_;
        return window_ + (offset - windowStart_);
    }

    std::uint8_t Byte(std::int64_t offset) {
        std::uint8_t b = 0;
        Read(offset, &b, 1);
        return b;
    }

    // A read of bytes inside the file came back short: the file could not be read.
    bool Failed() const { return failed_; }
    // Reads asked of it so far: the work of the detectors, which tests bound.
    std::int64_t Reads() const { return reads_; }
    // Bytes it read from the file so far, the engine's window aside.
    std::int64_t FileBytes() const { return fileBytes_; }

private:
    bool ReadSlow(std::int64_t offset, std::uint8_t* out, std::size_t n);

    const foundation::BinaryFile& file_;
    std::int64_t length_;
    const std::uint8_t* window_ = nullptr;
    std::int64_t windowStart_ = 0;
    std::int64_t windowSize_ = 0;
    // Walks that reach far from their candidate go back and forth between a
    // few places (a chunk's head and its end, a chain they lead to): one
    // cache for each, the one used longest ago filled again.
    struct Cache {
        // Left unset: a fill writes every byte the cache then holds.
        std::unique_ptr<std::uint8_t[]> bytes;
        std::int64_t start = -1;
        std::int64_t size = 0;
        std::uint64_t used = 0;
    };
    static constexpr std::size_t kCaches = 4;
    Cache caches_[kCaches];
    std::size_t cacheCount_ = kCaches;  // those in use
    std::size_t cacheBytes_ = 0;
    std::size_t lastCache_ = 0;
    std::uint64_t uses_ = 0;
    bool failed_ = false;
    std::int64_t reads_ = 0;
    std::int64_t fileBytes_ = 0;
};

// Fields of the scanned formats, decoded from bytes read through the reader.
inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t Be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline std::int16_t LeI16(const std::uint8_t* p) { return static_cast<std::int16_t>(Le16(p)); }
inline std::int32_t LeI32(const std::uint8_t* p) { return static_cast<std::int32_t>(Le32(p)); }
inline std::int32_t BeI32(const std::uint8_t* p) { return static_cast<std::int32_t>(Be32(p)); }

}  // namespace cvc::scanner
