#include "scanner/walk_cache.h"

#include <array>
#include <cstdlib>

namespace cvc::scanner {
namespace detail {

constinit std::atomic<const WalkCacheLimits*> walkCacheLimits{&kNormalWalkCaches};
constinit WalkCacheCounts walkCacheCounts;

namespace {
// Read once, as the program starts: a run of the tests or of the fuzz
// target with every cache at its smallest.
const bool kSmallestFromEnvironment = [] {
    const char* value = std::getenv("CVC_SMALLEST_CACHES");
    const bool smallest = value && *value && *value != '0';
    if (smallest) walkCacheLimits.store(&kSmallestWalkCaches, std::memory_order_relaxed);
    return smallest;
}();
}  // namespace

}  // namespace detail

std::string_view WalkCacheLabel(WalkCacheName name) {
    static constexpr std::array<std::string_view, kWalkCacheNames> kLabels = {
        "record chains",       "position maps",  "position tables", "flat position memos",
        "PNG check values",    "PNG held chunks", "PNG recalled chunks", "GIF runs",
        "Huffman tables",      "signature table", "source reads",
    };
    return kLabels[static_cast<std::size_t>(name)];
}

void UseSmallestWalkCaches(bool smallest) {
    detail::walkCacheLimits.store(smallest ? &kSmallestWalkCaches : &kNormalWalkCaches, std::memory_order_relaxed);
}

}  // namespace cvc::scanner
