#include "scanner/walk_cache.h"

#include <cstdlib>

namespace cvc::scanner {
namespace detail {

constinit std::atomic<const WalkCacheLimits*> walkCacheLimits{&kNormalWalkCaches};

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

void UseSmallestWalkCaches(bool smallest) {
    detail::walkCacheLimits.store(smallest ? &kSmallestWalkCaches : &kNormalWalkCaches, std::memory_order_relaxed);
}

}  // namespace cvc::scanner
