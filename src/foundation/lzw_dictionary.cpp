#include "foundation/lzw_dictionary.h"

#include <algorithm>

namespace cvc::foundation {

namespace {

// Twice the learnt codes, so linear probing stays short.
constexpr std::size_t kSlotCount = 8192;

std::size_t SlotOf(std::uint32_t key) { return (key * 2654435761u) >> 19; }

}  // namespace

LzwDictionary::LzwDictionary() : slots_(kSlotCount) {
    for (std::int32_t code = 0; code < kFirstLearnt; ++code) {
        auto& e = entries_[static_cast<std::size_t>(code)];
        e.byte = static_cast<std::uint8_t>(code);
        e.first = e.byte;
    }
    Init();
}

void LzwDictionary::Init() {
    nextCode_ = kFirstLearnt;
    // A new generation empties the hash without touching its slots; learnt
    // entries stay until overwritten, like the strings of a dictionary slot.
    if (++generation_ == 0) {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        generation_ = 1;
    }
}

std::int32_t LzwDictionary::AddString(std::int32_t prefix, std::uint8_t byte) {
    if (nextCode_ >= kCodeCount) Init();
    if (prefix < 0) return byte;
    const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | byte;
    std::size_t slot = SlotOf(key);
    while (slots_[slot].generation == generation_) {
        if (slots_[slot].key == key) return slots_[slot].code;
        slot = (slot + 1) % kSlotCount;
    }
    const Entry& head = entries_[static_cast<std::size_t>(prefix)];
    entries_[static_cast<std::size_t>(nextCode_)] = Entry{prefix, byte, head.first, head.length + 1};
    slots_[slot] = Slot{key, generation_, nextCode_};
    ++nextCode_;
    return -1;
}

std::uint8_t LzwDictionary::FirstByte(std::int32_t code) const {
    return entries_[static_cast<std::size_t>(code)].first;
}

void LzwDictionary::AppendString(std::string& out, std::int32_t code) const {
    const std::size_t length = entries_[static_cast<std::size_t>(code)].length;
    const std::size_t start = out.size();
    out.resize(start + length);
    // The chain is walked backwards from the last byte; stopping at the
    // stored length keeps a chain that corrupt input has rewired finite.
    std::size_t pos = start + length;
    while (pos > start) {
        const Entry& e = entries_[static_cast<std::size_t>(code)];
        out[--pos] = static_cast<char>(e.byte);
        if (e.prefix < 0) break;
        code = e.prefix;
    }
    if (pos > start) out.erase(start, pos - start);
}

}  // namespace cvc::foundation
