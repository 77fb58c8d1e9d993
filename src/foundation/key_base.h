#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/result.h"

namespace cvc::foundation {

// "common.lkb": the key base whose key count a language file made for this
// program must match.
inline constexpr std::string_view kKeyBaseMagic{"LKDB\x1A", 5};
inline constexpr std::uint8_t kKeyBaseVersion = 2;
inline constexpr std::size_t kKeyBaseHeaderSize = 19;

// Data block methods: 0 stored, 1 pair packing, 2 run packing, 3-6 the codecs
// (RLE, LZSS, Huffman, LZW).
struct KeyBase {
    std::int32_t keyCount = 0;
    std::string text;
};

// Reads a whole key base held in memory. A wrong header, a size that passes
// the end of the bytes, an unknown method or a block that does not unpack is
// refused.
Result<KeyBase> ParseKeyBase(std::string_view bytes);

// Reads the key base at `path` and, only when all of it read and unpacked,
// makes it current. On any failure (a missing file included) the current key
// base stays as it was and the reason is returned.
Status LoadLanguageKeyBase(const std::filesystem::path& path);

// 0 until a key base was loaded.
std::int32_t KeyBaseCount();
const std::string& KeyBaseText();
// Back to no key base.
void ResetKeyBase();

}  // namespace cvc::foundation
