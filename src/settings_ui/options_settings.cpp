/*
 * Maps the options window's controls to stored settings and back, without touching a widget. A
 * table ties each check box name to its setting, its default and the way it is written, and the
 * load and store functions work from its rows. The buffer list, the saved place and the two path
 * choosers each have a small pair or single function that settles what to show when the stored
 * value is missing or does not fit.
 */
#include "settings_ui/options_settings.h"

#include <algorithm>
#include <limits>

#include "foundation/common.h"
#include "foundation/default_program.h"
#include "foundation/texts.h"

namespace cvc::settings_ui {

namespace {

namespace settings = foundation::settings;

// Step 2 of the loading sets the first two, step 3 the rest; the boxes of
// the associations page are set by that page.
const SwitchBox kSwitches[] = {
    {"OptTmpDefault", &settings::TmpDefault, "1", BoxState::Set},
    {"OptDEFPrgDefault", &settings::OpenFileDefault, "0", BoxState::Clear},
    {"ChkSplash", &settings::ShowSplash, "1", BoxState::Set},
    {"ChkSearchSound", &settings::NoSearchSound, "0", BoxState::Clear},
    {"ChkNoSkin", &settings::NoSkin, "0", BoxState::Clear},
    {"ChkFullRowSelect", &settings::FullRowSelect, "0", BoxState::Clear},
    {"ChkElseOpen", &settings::ElseOpen, "1", BoxState::Clear},
    {"ChkElseSift", &settings::ElseSift, "0", BoxState::Clear},
    {"ChkSavePos", &settings::SavePos, "1", BoxState::Set, true},
    {"ChkLastDir", &settings::LastDir, "1", BoxState::Set},
    {"OptDisable", &settings::DisableCreate, "1", BoxState::Clear},
    {"chkPreviewEnable", &settings::PreviewEnable, "1", BoxState::Clear},
    {"ChkPreviewART", &settings::PreviewART, "1", BoxState::Set},
    {"ChkPreviewBMP", &settings::PreviewBMP, "1", BoxState::Set},
    {"ChkPreviewGIF", &settings::PreviewGIF, "1", BoxState::Set},
    {"ChkPreviewJPG", &settings::PreviewJPG, "1", BoxState::Set},
    {"ChkPreviewWAD", &settings::PreviewWAD, "1", BoxState::Set},
};

// A plain cast would change a number too large for an int beyond recognition; here 3000000000
// becomes 2147483647.
int ClampedInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace

// Odd numbers count as set: -1 and 7 both give Set.
BoxState BoxStateOf(std::int64_t number) {
    if (number == 0) return BoxState::Clear;
    if (number == 2) return BoxState::Greyed;
    return BoxState::Set;
}

std::span<const SwitchBox> OptionsSwitches() { return kSwitches; }

// The name must match in case too: "chkPreviewEnable" begins with a small letter, unlike its
// neighbours. An unknown name gives null.
const SwitchBox* FindSwitch(std::string_view name) {
    for (const SwitchBox& box : kSwitches)
        if (name == box.name) return &box;
    return nullptr;
}

// Reads with the row's atLoad, not its initial state: ChkElseOpen starts out clear but has "1" as
// its default here.
BoxState StoredState(const SwitchBox& box) { return BoxStateOf(box.setting->Number(box.atLoad)); }

void StoreState(const SwitchBox& box, BoxState state) {
    // For such a box a greyed state is written as "0"; the other boxes keep all three states as 0,
    // 1 or 2.
    if (box.setOrClear) return box.setting->WriteFlag(state == BoxState::Set);
    box.setting->WriteNumber(static_cast<int>(state));
}

// The texts are compared exactly, so "04096" matches no item and falls back to item 4, which is
// "4096".
int BufferItemOf(std::string_view stored) {
    for (std::size_t i = 0; i < kBufferSizes.size(); ++i)
        if (kBufferSizes[i] == stored) return static_cast<int>(i);
    return kDefaultBufferItem;
}

std::vector<std::string> BufferItemTexts() {
    const std::string bytes = foundation::GetLanguageText("OPC102");
    // Runs parallel to kBufferSizes and needs one entry for each size. The two sizes below 1024
    // get no kilobyte note; item 4 becomes "4096", the bytes text, " (4k)" and the default mark.
    const char* kilobytes[] = {"", "", " (1k)", " (2k)", " (4k)", " (8k)", " (16k)", " (32k)", " (64k)"};
    std::vector<std::string> items;
    for (std::size_t i = 0; i < kBufferSizes.size(); ++i) {
        std::string item = std::string(kBufferSizes[i]) + " " + bytes + kilobytes[i];
        if (static_cast<int>(i) == kDefaultBufferItem) item += " - " + foundation::GetLanguageText("OPC101");
        items.push_back(std::move(item));
    }
    return items;
}

std::filesystem::path TemporaryFolderStart(const std::string& shown) {
    std::error_code ec;
    if (!shown.empty() && std::filesystem::is_directory(shown, ec)) return shown;
    return foundation::GetAppPath();
}

SavedPlace ReadSavedPlace() {
    SavedPlace place;
    // With SavePos at 0 both coordinates stay empty, whatever is stored. Below, a stored 0 counts
    // as absent, and one coordinate can be present without the other.
    if (settings::SavePos.Number() == 0) return place;
    // Places are read whole: a large desktop puts windows beyond 32767 twips.
    if (const std::int64_t x = settings::Config_X.Number(); x != 0) place.left = ClampedInt(x);
    if (const std::int64_t y = settings::Config_Y.Number(); y != 0) place.top = ClampedInt(y);
    return place;
}

// Writes without looking at SavePos; that switch is checked on reading.
void StorePlace(int leftTwips, int topTwips) {
    settings::Config_X.WriteNumber(leftTwips);
    settings::Config_Y.WriteNumber(topTwips);
}

std::string ShownDefaultProgram() { return settings::DEFPrg.Text(foundation::DetectDefaultProgram()); }

foundation::FileDialogRequest DefaultProgramRequest(const std::string& shown) {
    foundation::FileDialogRequest request;
    request.title = foundation::GetLanguageText("OPC132");
    const std::filesystem::path start = settings::DEFPrg.Text(shown);
    std::error_code ec;
    // A stored folder is used as it is and a file gives its parent, so /usr/bin/foo opens
    // /usr/bin. With no path at all the request keeps its own start folder.
    if (!start.empty()) request.startFolder = std::filesystem::is_directory(start, ec) ? start : start.parent_path();
    // Programs here carry no extension: every file is offered first.
    request.filters = {{foundation::GetLanguageText("ALLFIL"), {"*"}},
                       {foundation::GetLanguageText("OPC133"), {"*.exe"}}};
    return request;
}

}  // namespace cvc::settings_ui
