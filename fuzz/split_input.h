// Archives that come as several files (an index and its data) take them from
// one input: each part but the last is preceded by its length (32 bits,
// little-endian, cut to what the input still holds).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvc::fuzzing {

inline std::vector<std::string> SplitInput(const std::uint8_t* data, std::size_t size, std::size_t parts) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < parts; ++i) {
        std::uint32_t n = 0;
        for (std::size_t b = 0; b < 4 && b < rest.size(); ++b)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest[b])) << (8 * b);
        rest.remove_prefix(rest.size() < 4 ? rest.size() : 4);
        const std::size_t take = n < rest.size() ? n : rest.size();
        out.emplace_back(rest.substr(0, take));
        rest.remove_prefix(take);
    }
    out.emplace_back(rest);
    return out;
}

// The input of SplitInput for the given parts (how the seeds are written).
inline std::string JoinInput(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i + 1 < parts.size()) {
            const auto n = static_cast<std::uint32_t>(parts[i].size());
            for (int b = 0; b < 4; ++b) out += static_cast<char>((n >> (8 * b)) & 0xFF);
        }
        out += parts[i];
    }
    return out;
}

}  // namespace cvc::fuzzing
