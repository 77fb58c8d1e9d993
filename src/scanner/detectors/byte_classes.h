#pragma once
// The classes of bytes that the four-character codes naming records (RIFF
// chunks, movie atoms, PNG chunks, IFF chunks) are made of.
#include <cstdint>

namespace cvc::scanner {

inline bool IsPrintable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }
// ASCII letters only: the bytes above 0x7F of other code pages are no letters here.
inline bool IsLetter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
inline bool IsDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

}  // namespace cvc::scanner
