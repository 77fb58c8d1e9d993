/*
 * Serves reads of the source through a few equally large caches, so that detectors walking through
 * a file in small steps seldom touch the disk. A read is answered from the cache used last, then
 * from another that holds it whole, and otherwise by refilling the least recently used one. Reads
 * larger than a cache go straight to the file. A short file read is recorded in failed_, not in
 * the return value.
 */
#include "scanner/scan_source.h"

#include <algorithm>

#include "scanner/walk_cache.h"

namespace cvc::scanner {

SourceReader::SourceReader(const foundation::BinaryFile& file) : file_(file), length_(file.Size()) {}

void SourceReader::EnableCache(std::size_t bytes) {
    cacheCount_ = std::clamp<std::size_t>(CacheLimits().sourceCaches, 1, kCaches);
    // The buffers start uninitialized; a cache counts as filled only once its start is set after a
    // complete read.
    for (std::size_t i = 0; i < cacheCount_; ++i)
        caches_[i] = Cache{.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bytes)};
    cacheBytes_ = bytes;
    lastCache_ = 0;
    CacheCounts().Held(WalkCacheName::SourceReads, cacheCount_);
}

bool SourceReader::ReadSlow(std::int64_t offset, std::uint8_t* out, std::size_t n) {
    // Bytes past the end of the source read as 0: 16 bytes asked for 10 before the end give 10
    // real ones and 6 zeros.
    std::memset(out, 0, n);
    if (offset >= length_ || n == 0) return true;
    const std::int64_t inFile = std::min<std::int64_t>(static_cast<std::int64_t>(n), length_ - offset);
    const auto want = static_cast<std::size_t>(inFile);
    const std::size_t room = cacheBytes_;
    if (want > room) {
        const std::size_t got = file_.ReadAt(offset, out, want);
        fileBytes_ += static_cast<std::int64_t>(got);
        if (got < want) failed_ = true;
        return true;
    }
    // The range must lie whole in one cache; one that straddles two is a miss. A negative start
    // marks an empty cache.
    const auto holds = [&](const Cache& c) { return c.start >= 0 && offset >= c.start && offset + inFile <= c.start + c.size; };
    Cache* cache = &caches_[lastCache_];
    if (!holds(*cache)) {
        // kCaches is no valid index and stands for "not found".
        std::size_t pick = kCaches;
        for (std::size_t i = 0; i < cacheCount_ && pick == kCaches; ++i)
            if (holds(caches_[i])) pick = i;
        if (pick == kCaches) {
            pick = 0;
            for (std::size_t i = 1; i < cacheCount_; ++i)
                if (caches_[i].used < caches_[pick].used) pick = i;
            // Walks move forward: the cache starts at the read. A read that
            // ends right before a cache's start, or runs into it (heads whose
            // walks each stop a few bytes before the last one's stop), fills
            // it up to that cache, with that cache's bytes when they fit.
            const auto size = static_cast<std::int64_t>(room);
            constexpr std::int64_t kJustBefore = 64;
            // With 65536-byte caches, a 16-byte read at 100000 and a full cache starting at
            // 100050, the first try gives 100050, past the read, so the second gives 34514 and the
            // fill ends where that cache starts. Had that cache held only 1000 bytes, the first
            // try, 35514, would take them in too. The minimum keeps the fill from starting after
            // the read.
            std::int64_t from = offset;
            for (std::size_t i = 0; i < cacheCount_; ++i) {
                const Cache& c = caches_[i];
                if (c.start <= offset || c.start > offset + inFile + kJustBefore) continue;
                std::int64_t before = std::max(c.start + c.size, offset + inFile) - size;
                if (before > offset) before = std::max(c.start, offset + inFile) - size;
                from = std::min(from, before);
            }
            from = std::max<std::int64_t>(0, from);
            Cache& c = caches_[pick];
            if (c.start >= 0) {
                CacheCounts().Evicted(WalkCacheName::SourceReads);
                CacheCounts().Held(WalkCacheName::SourceReads, cacheCount_);
            }
            const auto fill = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(room), length_ - from));
            const std::size_t got = file_.ReadAt(from, c.bytes.get(), fill);
            fileBytes_ += static_cast<std::int64_t>(got);
            // The buffer may be partly overwritten by now, so the cache is marked empty lest its
            // old range be served; out keeps its zeros.
            if (got < fill) {
                failed_ = true;
                c.start = -1;
                c.size = 0;
                return true;
            }
            c.start = from;
            c.size = static_cast<std::int64_t>(fill);
        }
        lastCache_ = pick;
        cache = &caches_[pick];
    }
    // The rising stamp is what the choice of the least recently used cache compares.
    cache->used = ++uses_;
    std::memcpy(out, cache->bytes.get() + (offset - cache->start), want);
    return true;
}

}  // namespace cvc::scanner
