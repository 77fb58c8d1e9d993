#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace cvc::foundation {

// Shared by the main program and both compilers; a file enciphered or packed
// with other values cannot be read back.
inline constexpr std::size_t kCryptKeyCount = 255;

// Keys 1 to 255 at indexes 0 to 254.
extern const std::array<std::string_view, kCryptKeyCount> kCryptKeyTable;
extern const std::string_view kDefaultCryptKey;

// 160 two-character pairs of the key base's pair packing.
extern const std::string_view kPairDictionary;

}  // namespace cvc::foundation
