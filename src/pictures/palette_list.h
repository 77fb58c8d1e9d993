#pragma once
// The palettes offered wherever a palette is chosen: the collection
// "common.gkp" first, then the user's KPAL palettes, each marked " *User*".
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/prompter.h"

namespace cvc::pictures {

// One palette of the list: its text and where it comes from. A collection
// palette's source is "common.gkp" (its position is then also its number in
// the collection); a user palette's source is its KPAL file's name.
struct PaletteItem {
    std::string text;  // UTF-8
    std::string source;
};

struct PaletteList {
    std::vector<PaletteItem> items;  // items[0] is position 1
    std::size_t Count() const { return items.size(); }
    // The source at `position` (from 1), or empty when the list holds none there.
    std::string At(std::size_t position) const;
    // The first position whose text is exactly `text`; none when no item has it.
    std::optional<std::size_t> Find(const std::string& text) const;
    // The palette of a game: the first item named `name`, shipped or
    // imported by the user under that name; none for an empty name.
    std::optional<std::size_t> FindGame(const std::string& name) const;
};

// A KPAL Name field as lists show it: trailing blanks removed, cut at its
// first NUL byte.
std::string KpalDisplayName(const std::string& field);

// The collection's palettes (when its header is valid), then every valid
// user palette of the data folders (the user's folder first; a name there
// hides a shipped file of the same name). The list has no fixed capacity.
PaletteList FillPaletteList();

// The box of a list that holds no palette at all (ERR101).
foundation::Message NoPalettesMessage();

// A palette as conversions name it: its source and, in the collection, its
// number. An empty source means that no palette was chosen.
struct PaletteChoice {
    std::string source;
    int number = 0;
};

// The palette chosen with the preview's palette chooser for archives of one
// format; ART tiles and WAD lumps of that format are previewed with it.
std::optional<PaletteChoice> PreviewPaletteChoice(const std::string& formatTag);
void SetPreviewPaletteChoice(std::optional<PaletteChoice> choice, const std::string& formatTag);

}  // namespace cvc::pictures
