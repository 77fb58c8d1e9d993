#pragma once
#include <cstddef>
#include <filesystem>
#include <system_error>

// The descriptors this process holds: a refused archive leaves none behind.
inline std::size_t OpenDescriptorCount() {
    std::size_t n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}
