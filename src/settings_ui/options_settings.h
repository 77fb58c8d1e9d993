#pragma once
// What the options window stores, without the window: its check boxes and the
// settings behind them, the buffer sizes, the temporary folder, the saved
// place and the default program.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/options.h"
#include "foundation/prompter.h"

namespace cvc::settings_ui {

// A switch is stored as its box's state in decimal.
enum class BoxState { Clear = 0, Set = 1, Greyed = 2 };
// 0 clear, 2 greyed; any other number shows set, as the program reads it.
BoxState BoxStateOf(std::int64_t number);

// A check box of the window and the setting it mirrors.
struct SwitchBox {
    const char* name;  // the box's object name
    const foundation::Setting* setting;
    std::string_view atLoad;  // the default the window reads with
    BoxState initial;         // the box's state before the loading sets it
    bool setOrClear = false;  // written "1" when set and "0" otherwise
};
// The window's own boxes, in the order the loading sets them.
std::span<const SwitchBox> OptionsSwitches();
const SwitchBox* FindSwitch(std::string_view name);
BoxState StoredState(const SwitchBox& box);
void StoreState(const SwitchBox& box, BoxState state);

// The buffer sizes offered, by item; any other stored text shows the default item.
inline constexpr std::array<std::string_view, 9> kBufferSizes = {"256",  "512",   "1024",  "2048", "4096",
                                                                 "8192", "16384", "32768", "65536"};
inline constexpr int kDefaultBufferItem = 4;
int BufferItemOf(std::string_view stored);
// The item texts in the current language.
std::vector<std::string> BufferItemTexts();

// Where the folder chooser opens: the shown folder, or the program's folder
// when that is empty or gone.
std::filesystem::path TemporaryFolderStart(const std::string& shown);

// The window's saved place in twips; a coordinate absent keeps the centred
// one. Nothing when places are not saved.
struct SavedPlace {
    std::optional<int> left;
    std::optional<int> top;
};
SavedPlace ReadSavedPlace();
void StorePlace(int leftTwips, int topTwips);

// The default program shown: Paths\DEFPrg, else the shell's program for all files.
std::string ShownDefaultProgram();
// The program dialog: it starts where the stored (else shown) program lies.
foundation::FileDialogRequest DefaultProgramRequest(const std::string& shown);

}  // namespace cvc::settings_ui
