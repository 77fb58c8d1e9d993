/*
 * Rebuilds LZW-packed bytes by relearning the encoder's dictionary while reading: each code after
 * the first adds one string, made of the previous code's string and the first byte of the current
 * one. A code is checked before the dictionary learns from it and written out after the new string
 * exists. An empty or one-byte block gives empty output.
 */
#include <cstdint>

#include "foundation/codecs.h"
#include "foundation/lzw_dictionary.h"

namespace cvc::foundation {

namespace {

Error Corrupt(const char* why) { return Error{"", std::string("LZWDecode: ") + why}; }

}  // namespace

Result<std::string> LZWDecode(std::string_view block) {
    LzwDictionary dictionary;
    std::string out;
    out.reserve(block.size() * 2);
    std::int32_t previous = -1;
    bool firstOfPair = true;
    std::size_t p = 0;
    while (p + 1 < block.size()) {
        const auto b0 = static_cast<std::uint8_t>(block[p]);
        const auto b1 = static_cast<std::uint8_t>(block[p + 1]);
        std::int32_t code;
        // Two codes share the middle of three bytes: 04 12 10 gives 0x041 (65), then 0x102 (258),
        // whose low four bits come from the shared 12. Hence p moves by one, then by two.
        if (firstOfPair) {
            code = (b0 << 4) | (b1 >> 4);
            p += 1;
        } else {
            code = (b1 << 4) | (b0 & 15);
            p += 2;
        }
        firstOfPair = !firstOfPair;

        if (previous < 0) {
            if (code >= LzwDictionary::kFirstLearnt) return Corrupt("first code is not a byte");
        } else {
            const bool full = dictionary.IsFull();
            // The code the encoder learnt just before writing it: the
            // previous string followed by its own first byte.
            const bool selfReferent = code == dictionary.NextCode() || (full && code == LzwDictionary::kFirstLearnt);
            if (!selfReferent && !(code < LzwDictionary::kFirstLearnt || (!full && dictionary.IsDefined(code)))) {
                return Corrupt("code outside the dictionary");
            }
            // The encoder always starts over right after writing a single byte.
            if (full && previous >= LzwDictionary::kFirstLearnt) return Corrupt("dictionary starts over after a string");
            // A self-referent code may have no entry yet, but its string begins with the previous
            // one, so both have the same first byte.
            const std::uint8_t byte = dictionary.FirstByte(selfReferent ? previous : code);
            dictionary.AddString(previous, byte);
            if (!dictionary.IsDefined(code)) return Corrupt("code outside the dictionary");
        }
        dictionary.AppendString(out, code);
        previous = code;
    }
    return out;
}

}  // namespace cvc::foundation
