/*
 * Turns the recent archive slots into numbered list lines and back, and deletes or clears them in
 * the settings. Slot numbers count from 1 and the array from 0. The second half ties the history
 * list's items to the setting each one edits.
 */
#include "settings_ui/recent_history.h"

#include <algorithm>

namespace cvc::settings_ui {

namespace {

namespace settings = foundation::settings;
constexpr std::size_t kSlots = std::size(settings::Recent);

// The row index is the item number that StoreHistoryText takes.
const HistoryItem kHistory[] = {
    {"HIS000", &settings::ConvertDir},           {"HIS001", &settings::ConvertMDir},
    {"HIS002", &settings::LastAddFileSource},    {"HIS003", &settings::LastAddDirSource},
    {"HIS004", &settings::LastCreate},           {"HIS005", &settings::LastCreateFileSource},
    {"HIS006", &settings::LastCreateDirSource},  {"HIS007", &settings::LastExtract},
    {"HIS008", &settings::LastSift},             {"HIS009", &settings::LastOpenFile},
};

std::string_view TrimBlanks(std::string_view text) {
    // Blanks alone must be caught first, as there is no last character to measure to. "  a b "
    // gives first 2 and last 4, so three characters: "a b". Tabs are kept.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::vector<std::string> RecentListItems() {
    std::vector<std::string> items;
    for (std::size_t k = 0; k < kSlots; ++k)
        if (std::string path = settings::Recent[k].Text(); !path.empty())
            items.push_back(std::to_string(k + 1) + ". " + path);
    return items;
}

std::size_t RecentItemSlot(std::string_view item) {
    const std::int64_t n = foundation::LenientNumber(item.substr(0, item.find('.')));
    // "3. /x" gives 3; zero or less gives 0, which DeleteRecentSlot ignores.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void DeleteRecentSlot(std::size_t slot) {
    if (slot < 1 || slot > kSlots) return;
    // Goes upwards so that each text is read before it is overwritten: deleting slot 3 first
    // copies Recent[3] into Recent[2].
    for (std::size_t k = slot; k < kSlots; ++k) settings::Recent[k - 1].Write(settings::Recent[k].Text());
    settings::Recent[kSlots - 1].Write("");
}

void DeleteAllRecent() {
    for (const auto& slot : settings::Recent) slot.Write("");
}

int ShownNumRecent() { return static_cast<int>(std::clamp<std::int64_t>(settings::NumRecent.Number(), 0, 10)); }

std::span<const HistoryItem> HistoryItems() { return kHistory; }

void StoreHistoryText(std::size_t item, std::string_view text) {
    if (item < std::size(kHistory)) kHistory[item].setting->Write(TrimBlanks(text));
}

}  // namespace cvc::settings_ui
