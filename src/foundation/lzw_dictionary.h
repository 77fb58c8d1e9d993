#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cvc::foundation {

// The 12-bit LZW string dictionary shared by the decoder and the compilers'
// encoder. Codes 0-255 are the single bytes; learnt strings get 256 upwards
// in the order they are added, and the dictionary starts over at 256 once
// 4095 has been given out.
//
// A learnt string is always a string already in the dictionary plus one byte,
// so it is held as (prefix code, byte) and found through a hash of that pair;
// within one filling of the dictionary this finds exactly the strings a
// byte-wise search of the whole strings would.
class LzwDictionary {
public:
    static constexpr std::int32_t kFirstLearnt = 256;
    static constexpr std::int32_t kCodeCount = 4096;

    LzwDictionary();

    void Init();

    // Looks up the string of `prefix` (-1 for the empty string) followed by
    // `byte`. A one-byte string gives the byte, a known string its code; a
    // new one is added under NextCode() and gives -1. A full dictionary
    // starts over before the lookup.
    std::int32_t AddString(std::int32_t prefix, std::uint8_t byte);

    std::int32_t NextCode() const { return nextCode_; }
    bool IsFull() const { return nextCode_ >= kCodeCount; }
    // Single bytes and the codes learnt since the last start-over.
    bool IsDefined(std::int32_t code) const { return code >= 0 && code < nextCode_; }
    std::uint8_t FirstByte(std::int32_t code) const;
    void AppendString(std::string& out, std::int32_t code) const;

private:
    struct Entry {
        std::int32_t prefix = -1;
        std::uint8_t byte = 0;
        std::uint8_t first = 0;
        std::uint32_t length = 1;
    };
    struct Slot {
        std::uint32_t key = 0;
        std::uint32_t generation = 0;
        std::int32_t code = 0;
    };

    std::array<Entry, kCodeCount> entries_;
    std::vector<Slot> slots_;
    std::uint32_t generation_ = 0;
    std::int32_t nextCode_ = kFirstLearnt;
};

}  // namespace cvc::foundation
