/*
 * Expands the two text packings of the key base, one by a table of character pairs and one by
 * counted runs. Both refuse overlong input first and build the result in a separate string, so a
 * failure hands out no partial text.
 */
#include "foundation/key_base_text.h"

#include <cstdint>

#include "foundation/cipher_keys.h"

namespace cvc::foundation {

namespace {

constexpr std::size_t kPairDictionaryLength = 320;

Error TooLong(std::string_view what) {
    return Error{"", std::string(what) + ": packed text of 32767 bytes or more"};
}

}  // namespace

Status UnpackText(std::string& text) { return UnpackText(text, kPairDictionary); }

Status UnpackText(std::string& text, std::string_view dictionary) {
    // Bytes 96 to 255 name 160 pairs of two characters, hence 320; with that size no lookup can
    // pass the end.
    if (dictionary.size() != kPairDictionaryLength) {
        return Error{"", "PACKING ERROR: Dictionary has the wrong size"};
    }
    if (text.size() > kMaxKeyBasePackedLength) return TooLong("UnpackText");
    std::string result;
    result.reserve(text.size() * 2);
    for (char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        // Byte 33 gives character 65, "A"; byte 98 gives the pair at offsets 4 and 5.
        if (b < 96) {
            result.push_back(static_cast<char>(b + 32));
        } else {
            result.append(dictionary.substr(2 * static_cast<std::size_t>(b - 96), 2));
        }
    }
    text = std::move(result);
    return Status::Ok();
}

Result<std::string> UnpackRuns(std::string_view packed) {
    if (packed.size() > kMaxKeyBasePackedLength) return TooLong("UnpackRuns");
    std::string result;
    result.reserve(packed.size());
    std::size_t p = 0;
    while (p < packed.size()) {
        const auto b = static_cast<std::uint8_t>(packed[p]);
        if (b != 0xFF) {
            result.push_back(packed[p]);
            ++p;
            continue;
        }
        if (p + 2 >= packed.size()) {
            return Error{"", "UnpackRuns: run marker without its length and byte"};
        }
        const auto length = static_cast<std::uint8_t>(packed[p + 1]);
        if (length < 32) return Error{"", "UnpackRuns: run length byte below 32"};
        result.append(length - 32u, packed[p + 2]);
        // Stops on the repeated byte, not after it: FF 23 41 appends 35 - 32 = 3 copies, then
        // reads 41 again for a fourth. If that byte is FF, it opens another run.
        p += 2;
    }
    return result;
}

}  // namespace cvc::foundation
