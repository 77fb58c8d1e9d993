#pragma once
#include <string>
#include <string_view>

#include "foundation/result.h"

namespace cvc::foundation {

// The key base "common.lkb" may pack its data block with one of these two
// schemes besides the codecs. Both count positions in 16 bits: packed texts
// of 32767 bytes or more are refused.
inline constexpr std::size_t kMaxKeyBasePackedLength = 32766;

// Pair dictionary scheme: a byte below 96 stands for byte + 32, a byte of 96
// or more for the two characters of pair byte - 96. The text is replaced by
// its expansion; on failure it is left as it was.
Status UnpackText(std::string& text);
Status UnpackText(std::string& text, std::string_view dictionary);

// Run scheme: 0xFF, count + 32, c gives count copies of c, and the scan then
// goes on AT c, so c is read once more.
Result<std::string> UnpackRuns(std::string_view packed);

}  // namespace cvc::foundation
