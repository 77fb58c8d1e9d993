#include <cstdint>
#include <vector>

#include "compilers/encoders.h"

namespace cvc::compilers {

namespace {

constexpr std::size_t kLeadingBytes = 4;
constexpr std::size_t kWindow = 65535;
constexpr std::size_t kMaxLength = 255;
constexpr std::size_t kMinLength = 3;
constexpr unsigned kMaxBucketBits = 16;

void PutBigEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Earlier positions grouped by a hash of their first three bytes, oldest
// first, so that the scan meets the farthest occurrence first: the match kept
// is the longest and, among equally long ones, the one farthest back.
class MatchFinder {
public:
    // Small parts, the usual case, get a small table.
    explicit MatchFinder(std::string_view data) : data_(data) {
        while (bucketBits_ < kMaxBucketBits && (std::size_t{1} << bucketBits_) < data.size()) ++bucketBits_;
        buckets_.resize(std::size_t{1} << bucketBits_);
        starts_.resize(buckets_.size(), 0);
    }

    // Longest run of at most `limit` bytes at `pos` that occurs wholly before
    // `pos` within the window; its length (0 when under 3) and source.
    std::size_t Find(std::size_t pos, std::size_t limit, std::size_t& source) {
        while (inserted_ + kMinLength <= pos) {
            buckets_[BucketOf(inserted_)].push_back(static_cast<std::uint32_t>(inserted_));
            ++inserted_;
        }
        const std::size_t bucket = BucketOf(pos);
        const std::vector<std::uint32_t>& candidates = buckets_[bucket];
        const std::size_t windowStart = pos > kWindow ? pos - kWindow : 0;
        std::size_t& start = starts_[bucket];
        while (start < candidates.size() && candidates[start] < windowStart) ++start;

        std::size_t best = 0;
        for (std::size_t k = start; k < candidates.size(); ++k) {
            const std::size_t s = candidates[k];
            // The source must end before `pos`; later candidates only get closer.
            const std::size_t room = pos - s < limit ? pos - s : limit;
            if (room <= best) break;
            if (best > 0 && data_[s + best] != data_[pos + best]) continue;
            std::size_t length = 0;
            while (length < room && data_[s + length] == data_[pos + length]) ++length;
            if (length >= kMinLength && length > best) {
                best = length;
                source = s;
                if (best == limit) break;
            }
        }
        return best;
    }

private:
    std::size_t BucketOf(std::size_t pos) const {
        const std::uint32_t key = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(data_[pos])) << 16) |
                                  (static_cast<std::uint32_t>(static_cast<std::uint8_t>(data_[pos + 1])) << 8) |
                                  static_cast<std::uint8_t>(data_[pos + 2]);
        return (key * 2654435761u) >> (32 - bucketBits_);
    }

    std::string_view data_;
    std::vector<std::vector<std::uint32_t>> buckets_;
    std::vector<std::size_t> starts_;
    std::size_t inserted_ = 0;
    unsigned bucketBits_ = 4;
};

}  // namespace

std::string LZSSEncode(std::string_view input) {
    if (input.size() < 5) return std::string(input);
    MatchFinder finder(input);
    std::string flags;
    std::string items;
    std::uint32_t itemCount = 0;
    std::uint8_t flagByte = 0;
    unsigned flagBit = 0;
    std::size_t p = kLeadingBytes;
    while (p < input.size()) {
        // The last byte is never part of a match.
        const std::size_t following = input.size() - 1 - p;
        const std::size_t limit = following < kMaxLength ? following : kMaxLength;
        std::size_t source = 0;
        const std::size_t length = limit >= kMinLength ? finder.Find(p, limit, source) : 0;
        if (length > 0) {
            const std::size_t distance = p - source;
            items.push_back(static_cast<char>(distance >> 8));
            items.push_back(static_cast<char>(distance & 0xFF));
            items.push_back(static_cast<char>(length));
            flagByte |= static_cast<std::uint8_t>(1u << flagBit);
            p += length;
        } else {
            items.push_back(input[p]);
            ++p;
        }
        ++itemCount;
        if (++flagBit == 8) {
            flags.push_back(static_cast<char>(flagByte));
            flagByte = 0;
            flagBit = 0;
        }
    }
    if (flagBit > 0) flags.push_back(static_cast<char>(flagByte));

    std::string out;
    out.reserve(8 + flags.size() + kLeadingBytes + items.size());
    PutBigEndian32(out, itemCount);
    PutBigEndian32(out, static_cast<std::uint32_t>(flags.size()));
    out += flags;
    out.append(input.substr(0, kLeadingBytes));
    out += items;
    return out;
}

}  // namespace cvc::compilers
