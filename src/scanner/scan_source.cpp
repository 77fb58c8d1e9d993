#include "scanner/scan_source.h"

#include <algorithm>

namespace cvc::scanner {

SourceReader::SourceReader(const foundation::BinaryFile& file) : file_(file), length_(file.Size()) {}

void SourceReader::EnableCache(std::size_t bytes) {
    cache_.assign(bytes, 0);
    cacheStart_ = -1;
    cacheSize_ = 0;
}

bool SourceReader::ReadSlow(std::int64_t offset, std::uint8_t* out, std::size_t n) {
    std::memset(out, 0, n);
    if (offset >= length_ || n == 0) return true;
    const std::int64_t inFile = std::min<std::int64_t>(static_cast<std::int64_t>(n), length_ - offset);
    const auto want = static_cast<std::size_t>(inFile);
    if (!cache_.empty() && want <= cache_.size()) {
        if (cacheStart_ < 0 || offset < cacheStart_ || offset + inFile > cacheStart_ + cacheSize_) {
            // Walks move forward: the cache starts at the read.
            const auto fill = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(cache_.size()), length_ - offset));
            const std::size_t got = file_.ReadAt(offset, cache_.data(), fill);
            if (got < fill) {
                failed_ = true;
                cacheStart_ = -1;
                cacheSize_ = 0;
                return true;
            }
            cacheStart_ = offset;
            cacheSize_ = static_cast<std::int64_t>(fill);
        }
        std::memcpy(out, cache_.data() + (offset - cacheStart_), want);
        return true;
    }
    const std::size_t got = file_.ReadAt(offset, out, want);
    if (got < want) failed_ = true;
    return true;
}

}  // namespace cvc::scanner
