#pragma once
// The history page without the window: the recent archives as the list shows
// them, their deletion, and the last file or folder each dialog remembers.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/options.h"

namespace cvc::settings_ui {

// One item per filled slot, in slot order: the slot's own number, ". " and
// the path, so empty slots leave gaps in the numbering.
std::vector<std::string> RecentListItems();
// The slot of a list item: the number before its first full stop.
std::size_t RecentItemSlot(std::string_view item);
// Removes slot `slot` (1 to 10): the later slots move up one place and the
// last becomes empty.
void DeleteRecentSlot(std::size_t slot);
void DeleteAllRecent();

// The history size the slider shows (the stored one, kept within 0 to 10).
int ShownNumRecent();

// The dialogs' remembered files and folders, by item of the history list.
struct HistoryItem {
    const char* key;  // the item's text
    const foundation::Setting* setting;
};
std::span<const HistoryItem> HistoryItems();
// Stores the text of the history box for item `item`, without its outer blanks.
void StoreHistoryText(std::size_t item, std::string_view text);

}  // namespace cvc::settings_ui
