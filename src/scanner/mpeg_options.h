#pragma once
#include <array>
#include <string>
#include <string_view>

#include "foundation/options.h"

namespace cvc::scanner {

// What the MPEG audio detector accepts: the values of the scanner window's
// "mpa" tab. Tick boxes hold 0, 1 or 2 (grey); a version-and-layer box counts
// unless it is 0, the six other boxes only when they are 1. Limits are the
// numbers of their text boxes (fractions count).
struct MpegOptions {
    // [version: 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5][layer - 1]
    std::array<std::array<int, 3>, 3> layers{{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
    int frameMinOn = 1;
    double frameMin = 20;
    int frameMaxOn = 0;
    double frameMax = 30000;
    int sizeMinOn = 1;
    double sizeMin = 2048;
    int sizeMaxOn = 0;
    double sizeMax = 30000000;
    int vbr = 1;
    int tag = 1;

    bool Wanted(int version, int layer) const { return layers[version][layer - 1] != 0; }
};

// The settings of the controls, in the order of the fields above (the nine
// boxes by version, then layer).
const std::array<const foundation::Setting*, 19>& MpegSettings();

// The options as stored; a tick box whose stored number is not 0, 1 or 2
// keeps its default, a limit is normalised like a typed one.
MpegOptions LoadMpegOptions();

// A limit box's text after typing: the absolute value of the number it begins
// with (0 when none), at most 2147483647, in plain decimal.
std::string NormaliseLimitText(std::string_view text);
double LimitValue(std::string_view text);

// Ticks one layer in the three versions, or unticks it when all three were
// ticked (value 1).
void ToggleLayer(MpegOptions& options, int layer);

}  // namespace cvc::scanner
