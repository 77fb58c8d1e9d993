#pragma once
#include <array>
#include <string>
#include <vector>

namespace cvc::browser {

// Paths\Recent1 .. Paths\Recent10: slot 1 is the most recent file; an empty
// text is a free slot. Options\NumRecent is the size of the history.
constexpr std::size_t kRecentSlots = 10;
using RecentSlots = std::array<std::string, kRecentSlots>;

RecentSlots ReadRecentSlots();
// Writes slots 1 to `count`.
void WriteRecentSlots(const RecentSlots& slots, std::size_t count = kRecentSlots);
long long ReadNumRecent();

// A newly opened path goes to the front: found within the first `numRecent`
// slots it moves up, otherwise the list up to its first free slot (or slot
// `numRecent`) moves down one place and the slots after it are emptied.
// Paths are compared exactly: two spellings may name two files.
RecentSlots PushRecent(RecentSlots slots, const std::string& path, long long numRecent);

// Reopening slot `slot` (1-based) moves it to the front and the slots above
// it down one place; the history size plays no part.
RecentSlots PromoteRecent(RecentSlots slots, std::size_t slot);

// The recent items of the File menu: the captions of the items shown, from
// the first, and whether the separator below them shows.
struct RecentMenu {
    std::vector<std::string> captions;
    bool separatorVisible = false;
};
RecentMenu UpdateRecentMenu(const RecentSlots& slots, long long numRecent);
RecentMenu UpdateRecentMenu();  // from the settings

// The open command's update: reads the list, puts `path` in front, writes all ten slots.
void RememberOpenedFile(const std::string& path);

// A recent item's command: the path to open (blanks trimmed); for slots
// after the first the list is reordered and written back first.
std::string ReopenRecent(std::size_t slot);

std::string TrimBlanks(const std::string& text);

}  // namespace cvc::browser
