/*
 * LZWEncode extends the current string while the dictionary finds it and passes its code to
 * CodeWriter when the next byte breaks it, ending with Finish because half a byte may still be
 * pending.
 */
#include <cstdint>

#include "compilers/encoders.h"
#include "foundation/lzw_dictionary.h"

namespace cvc::compilers {

namespace {

class CodeWriter {
public:
    explicit CodeWriter(std::string& out) : out_(out) {}
    // Codes 0x123 and 0x456 give the bytes 0x12, 0x36, 0x45: the middle byte holds the low four
    // bits of both, the first code's on top.
    void Put(std::int32_t code) {
        if (firstOfPair_) {
            out_.push_back(static_cast<char>(code >> 4));
            pendingLow_ = static_cast<std::uint8_t>((code & 15) << 4);
        } else {
            out_.push_back(static_cast<char>(pendingLow_ | (code & 15)));
            out_.push_back(static_cast<char>(code >> 4));
        }
        firstOfPair_ = !firstOfPair_;
    }
    void Finish() {
        if (!firstOfPair_) out_.push_back(static_cast<char>(pendingLow_));
    }

private:
    std::string& out_;
    bool firstOfPair_ = true;
    std::uint8_t pendingLow_ = 0;
};

}  // namespace

std::string LZWEncode(std::string_view input) {
    std::string out;
    if (input.empty()) return out;
    out.reserve(input.size());
    foundation::LzwDictionary dictionary;
    CodeWriter writer(out);
    std::int32_t current = -1;
    for (char ch : input) {
        const auto c = static_cast<std::uint8_t>(ch);
        const std::int32_t found = dictionary.AddString(current, c);
        if (current < 0) {
            current = c;
        } else if (found >= 0) {
            current = found;
        } else {
            writer.Put(current);
            current = c;
        }
    }
    // The loop writes a string only when it breaks, so the last one is still open here.
    writer.Put(current);
    writer.Finish();
    return out;
}

}  // namespace cvc::compilers
