#pragma once
#include <cstddef>
#include <string>

namespace cvc::browser {

class MainWindow;

// The picture preview of a clicked entry, by the kind the entry click found
// ("RAWART", "wad2or3", or the name after its first "."). The picture is
// made in memory; an entry without a preview, or one that cannot be shown,
// hides the picture; a kind switched off in the options keeps what is shown.
void PreviewEntry(MainWindow& w, std::size_t entryIndex, const std::string& kind);

// Places the picture inside the preview frame, never enlarged, its ratio
// kept, and shows its size as the tooltip ("64x32"). False (picture hidden)
// when a side is not positive.
bool FitPreview(MainWindow& w, int width, int height);

// Whether the preview shows an entry whose colours come from a palette (an
// ART tile or a WAD lump, drawn or waiting for a palette): only there does
// choosing the preview's palette change anything.
bool PreviewTakesPalette(const MainWindow& w);

// The preview's own text (the notice of a missing palette) in the language
// now in use.
void RetranslatePreview(MainWindow& w);

}  // namespace cvc::browser
