#pragma once
#include <string>
#include <vector>

namespace cvc::browser {

// Where each palette of the conversions lives, by position from 1: the
// collection "common.gkp" (the position is then also the palette's number in
// it), or the file name of a user palette (KPAL) of the data folders.
struct PaletteList {
    std::vector<std::string> files;  // files[0] is position 1
    std::size_t Count() const { return files.size(); }
    // The source at `position`, or empty when the list holds none there.
    std::string At(std::size_t position) const;
};

inline constexpr std::size_t kMaxPalettes = 100;

// The collection's palettes first (when its header is valid), then every
// valid user palette of the data folders, at most 100 in all.
PaletteList FillPaletteList();

// Fixed positions of the preview's conversions.
inline constexpr std::size_t kArtPalettePosition = 2;
inline constexpr std::size_t kWad2PalettePosition = 3;
inline constexpr std::size_t kWad3PalettePosition = 1;

}  // namespace cvc::browser
