#pragma once
// What the two conversion windows decide without showing anything: the
// palette list they offer, the names they propose, where the preview goes,
// and the batch run over the selected entries.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"
#include "drivers/archive.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"

namespace cvc::conversion {

// The name of the palette that belongs to a format's game ("Duke Nukem 3D"
// for ART tiles, "Quake" for WAD2 lumps, "Quake 2" for WAD3 ones); empty for
// a format without one. A palette of that name, shipped or imported by the
// user, is the one the windows and the preview take without asking.
std::string GamePaletteName(const std::string& kind);

// Whether the entry needs a palette, and the name of the game's palette the
// window selects when the list holds it. A WAD3 picture (type 66) and a
// Half-Life texture (67) bring their own colours; other lumps offer only
// the disabled "no palette needed" item and no brightness.
struct PaletteOffer {
    bool palette = false;
    bool brightness = true;
    std::string preselect;
};
PaletteOffer PaletteOfferFor(const std::string& kind, std::int32_t lumpType);

// The list position a window passes on: the selected item + 1, 0 with no
// item selected (an empty source: no palette chosen, which conversions refuse).
pictures::PaletteChoice ChoiceAt(const pictures::PaletteList& list, int selectedItem);

// The file name the single-entry window proposes: the folder of the last
// file saved (`convertDir` up to its last "/"; none without one), the entry's
// name without blanks at its ends and cut before its last ".", then "." and
// the target ("TGA" for "T24"). The name passes through SafeEntryPath.
struct ProposedFile {
    std::filesystem::path folder;
    std::string fileName;
    std::filesystem::path Path() const { return folder / fileName; }
};
ProposedFile ProposeConvertFile(const std::string& convertDir, const std::string& entryName, std::string_view target);

// The preview box inside the frame, in twips, from the picture's size in
// hundredths of a millimetre taken as twips: at most 3060 high (3060 wide
// when the picture is as wide as the frame), centred in the 6495 x 3375
// frame, never wider than the frame.
struct PreviewBox {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};
PreviewBox FitConvertPreview(double width, double height);

// The batch run. The output name of a listed entry: its name up to its last
// "." (a "." added when it has none), then the extension in lower case
// ("tga" for "T24"), made safe by SafeEntryPath; a blank name becomes a
// generated one. Entries of one output name are numbered in a run.
std::string BatchOutputName(const std::string& listedName, std::string_view target);

// One row of the entry list as the batch run sees it.
struct BatchRow {
    std::size_t entryIndex = 0;
    std::string listedName;  // UTF-8, as the list shows it
    bool selected = false;
};

// What the status bar shows while an entry is converted.
struct BatchStep {
    std::string outputName;
    std::int64_t entrySize = 0;
    std::int64_t remainingSeconds = 0;
};

struct BatchRun {
    std::filesystem::path folder;
    ConvertRequest request;  // kind, target, palette and brightness; the entry is each row's
    foundation::Progress* progress = nullptr;
    foundation::Prompter* prompter = nullptr;
    std::function<void(const BatchStep&)> status;
    PictureConverters* converters = nullptr;  // null: the drivers'
    std::function<double()> clock;  // seconds on a monotonic clock; empty: the system's
};

// Converts every selected row into `folder`, yielding before each one and
// testing the stop flag after every row; the bar is drawn in steps of 5
// percent of the selected rows and at 100 at the end. Rows whose entry is
// not a picture or whose target the converter does not write are counted
// as failed, like refused ones: only the entries written count as
// converted, with the length of the file each wrote in the byte sum, and
// the summary names the folder. A target folder that cannot be made or that
// refuses the user, and a full disk, end the run with their reason said once
// and the rows left counted as not tried.
drivers::ExtractSummary ConvertSelection(const drivers::OpenArchive& archive, const std::vector<BatchRow>& rows,
                                         const BatchRun& run);

}  // namespace cvc::conversion
