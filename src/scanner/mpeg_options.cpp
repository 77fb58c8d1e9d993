/*
 * Turns the stored texts of nineteen settings into MpegOptions, and typed limits into plain
 * numbers. LoadMpegOptions reads each setting by its index in kSettings and passes the text
 * through TickValue for a box or LimitValue for a limit. Both rest on LeadingNumber, which ignores
 * whatever follows the number. NormaliseLimitText goes through LimitValue as well, so typed and
 * stored limits keep the same bounds.
 */
#include "scanner/mpeg_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "foundation/rounding.h"

namespace cvc::scanner {
namespace {

namespace s = foundation::settings;
// LoadMpegOptions picks by position: 0 to 8 are version * 3 + layer, so index 6 is SKF_MP251, and
// 9 to 16 alternate a limit's tick box and its value. Moving an entry means changing the indices
// there.
constexpr std::array<const foundation::Setting*, 19> kSettings{
    &s::SKF_MP101,       &s::SKF_MP102,          &s::SKF_MP103,      &s::SKF_MP201,          &s::SKF_MP202,
    &s::SKF_MP203,       &s::SKF_MP251,          &s::SKF_MP252,      &s::SKF_MP253,          &s::SKF_MPAFrmMin,
    &s::SKF_MPAFrmMinValue, &s::SKF_MPAFrmMax,   &s::SKF_MPAFrmMaxValue, &s::SKF_MPASizeMin, &s::SKF_MPASizeMinValue,
    &s::SKF_MPASizeMax,  &s::SKF_MPASizeMaxValue, &s::SKF_MPAVBR,    &s::SKF_MPATAG,
};

constexpr double kLimitMax = 2147483647.0;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix of `text` (after leading blanks) that reads as a decimal number.
double LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    // An exponent counts only when a digit follows: "2e3x" gives 2000, but "2ex" gives 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    const std::string number(text.substr(start, i - start));
    const double v = std::strtod(number.c_str(), nullptr);
    // A number too large for a double, such as "1e999", comes back infinite and becomes the limit,
    // even with a minus sign.
    return std::isfinite(v) ? v : kLimitMax;
}

int TickValue(const std::string& stored, std::string_view fallback) {
    const double v = LeadingNumber(stored);
    const std::int64_t rounded = foundation::RoundHalfEven(v);
    if (rounded >= 0 && rounded <= 2) return static_cast<int>(rounded);
    return static_cast<int>(LeadingNumber(fallback));
}

}  // namespace

const std::array<const foundation::Setting*, 19>& MpegSettings() { return kSettings; }

double LimitValue(std::string_view text) {
    double v = std::fabs(LeadingNumber(text));
    return v > kLimitMax ? kLimitMax : v;
}

std::string NormaliseLimitText(std::string_view text) {
    const double v = LimitValue(text);
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    // A tiny value such as 1e-300 needs some 300 characters in fixed notation, more than the
    // buffer holds, and so becomes "0".
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

MpegOptions LoadMpegOptions() {
    auto read = [&](std::size_t i) { return kSettings[i]->Text(); };
    auto tick = [&](std::size_t i) { return TickValue(read(i), kSettings[i]->fallback); };
    MpegOptions o;
    for (std::size_t v = 0; v < 3; ++v)
        for (std::size_t l = 0; l < 3; ++l) o.layers[v][l] = tick(v * 3 + l);
    o.frameMinOn = tick(9);
    o.frameMin = LimitValue(read(10));
    o.frameMaxOn = tick(11);
    o.frameMax = LimitValue(read(12));
    o.sizeMinOn = tick(13);
    o.sizeMin = LimitValue(read(14));
    o.sizeMaxOn = tick(15);
    o.sizeMax = LimitValue(read(16));
    o.vbr = tick(17);
    o.tag = tick(18);
    return o;
}

void ToggleLayer(MpegOptions& options, int layer) {
    // A grey 2 is not a tick here: 1, 2, 1 becomes 1, 1, 1, and the next call clears all three.
    // `layer` must be 1 to 3, since it is used as an index unchecked.
    bool allOn = true;
    for (auto& version : options.layers) allOn = allOn && version[layer - 1] == 1;
    for (auto& version : options.layers) version[layer - 1] = allOn ? 0 : 1;
}

}  // namespace cvc::scanner
