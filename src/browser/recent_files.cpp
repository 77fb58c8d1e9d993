/*
 * Keeps the history of opened files in ten settings slots and turns it into menu captions.
 * PushRecent and PromoteRecent reorder a copy of the list and return it, while RememberOpenedFile
 * and ReopenRecent wrap them in a read and a write of the settings. Slots count from 1 in
 * arguments, so slot k sits at index k - 1.
 */
#include "browser/recent_files.h"

#include "foundation/options.h"

namespace cvc::browser {

namespace {

// Moves slots 1..last (1-based) down one place and puts `path` first.
void ShiftDownInto(RecentSlots& slots, std::size_t last, const std::string& path) {
    // Runs from the bottom up so that each text is read before it is overwritten; the text in slot
    // `last` is lost.
    for (std::size_t k = last; k >= 2; --k) slots[k - 1] = slots[k - 2];
    slots[0] = path;
}

// "&" marks the access key in a menu caption; a path shows its own as they are.
std::string MenuText(const std::string& path) {
    std::string s;
    for (char c : path) {
        if (c == '&') s += '&';
        s += c;
    }
    return s;
}

}  // namespace

std::string TrimBlanks(const std::string& text) {
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

RecentSlots ReadRecentSlots() {
    RecentSlots slots;
    for (std::size_t k = 1; k <= kRecentSlots; ++k) slots[k - 1] = foundation::settings::Recent[k - 1].Text();
    return slots;
}

void WriteRecentSlots(const RecentSlots& slots, std::size_t count) {
    for (std::size_t k = 1; k <= count && k <= kRecentSlots; ++k)
        foundation::settings::Recent[k - 1].Write(slots[k - 1]);
}

long long ReadNumRecent() { return foundation::settings::NumRecent.Number(); }

RecentSlots PushRecent(RecentSlots slots, const std::string& path, long long numRecent) {
    for (std::size_t k = 2; k <= kRecentSlots; ++k) {
        if (slots[k - 1] == path && numRecent > static_cast<long long>(k) - 1) {
            ShiftDownInto(slots, k, path);
            return slots;
        }
    }
    if (slots[0] == path) return slots;
    // With numRecent 4 and A B C D E stored, a new X stops at j = 4 and gives X A B C; D is
    // overwritten and E cleared.
    for (std::size_t j = 1; j <= kRecentSlots; ++j) {
        if (slots[j - 1].empty() || numRecent == static_cast<long long>(j)) {
            ShiftDownInto(slots, j, path);
            for (std::size_t k = j + 1; k <= kRecentSlots; ++k) slots[k - 1].clear();
            return slots;
        }
    }
    return slots;
}

RecentSlots PromoteRecent(RecentSlots slots, std::size_t slot) {
    if (slot < 2 || slot > kRecentSlots) return slots;
    // A copy is needed because the shift overwrites the chosen slot before it fills the first one.
    std::string chosen = slots[slot - 1];
    ShiftDownInto(slots, slot, chosen);
    return slots;
}

RecentMenu UpdateRecentMenu(const RecentSlots& slots, long long numRecent) {
    RecentMenu menu;
    if (slots[0].empty() || numRecent == 0) return menu;
    std::size_t shown = kRecentSlots;
    for (std::size_t k = 1; k <= 9; ++k) {
        // slots[k] is slot k + 1, so the menu ends at slot k when the next one is free or the
        // history size is reached.
        if (slots[k].empty() || numRecent == static_cast<long long>(k)) {
            shown = k;
            break;
        }
    }
    for (std::size_t i = 1; i <= shown; ++i) {
        std::string number = i < 10 ? "&" : "";
        number.append(std::to_string(i)).append(". ");
        menu.captions.push_back(number + MenuText(slots[i - 1]));
    }
    menu.separatorVisible = true;
    return menu;
}

RecentMenu UpdateRecentMenu() { return UpdateRecentMenu(ReadRecentSlots(), ReadNumRecent()); }

void RememberOpenedFile(const std::string& path) {
    WriteRecentSlots(PushRecent(ReadRecentSlots(), path, ReadNumRecent()));
}

std::string ReopenRecent(std::size_t slot) {
    if (slot < 1 || slot > kRecentSlots) return {};
    RecentSlots slots = ReadRecentSlots();
    std::string stored = slots[slot - 1];
    // Slots below the chosen one keep their texts, so writing the first `slot` of them is enough.
    if (slot >= 2) WriteRecentSlots(PromoteRecent(slots, slot), slot);
    return TrimBlanks(stored);
}

}  // namespace cvc::browser
