/*
 * Passes settings to and from the settings store as text and converts that text to numbers on
 * reading. Setting's members build the key path from the sub-key, and the numeric ones go through
 * Text, so a fallback is parsed just like a stored value. The parsers report no errors: unusable
 * text becomes 0.
 */
#include "foundation/options.h"

#include <cmath>
#include <cstdlib>

#include "foundation/rounding.h"
#include "foundation/settings_store.h"

namespace cvc::foundation {

std::string SubkeyPath(Subkey subkey) {
    switch (subkey) {
        case Subkey::StartUp: return SettingsPath("\\StartUp");
        case Subkey::Options: return SettingsPath("\\Options");
        case Subkey::Windows: return SettingsPath("\\Windows");
        case Subkey::Paths: return SettingsPath("\\Paths");
        case Subkey::Association: return SettingsPath("\\Association");
    }
    return SettingsKey;
}

std::int64_t LenientNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    bool any = false;
    // At most 18 significant digits are kept, so value stays below 10^18 and cannot overflow.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        any = true;
        // Digits beyond what any setting needs are read and dropped.
        if (value < 100000000000000000LL) value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (!any) return 0;
    return negative ? -value : value;
}

double LenientDecimal(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return 0;
    const std::size_t digit = start + (text[start] == '-' || text[start] == '+' ? 1 : 0);
    // Turns away words such as "inf" and "nan", which strtod would accept; the next test does the
    // same for hexadecimal.
    if (digit >= text.size() || !((text[digit] >= '0' && text[digit] <= '9') || text[digit] == '.')) return 0;
    if (text.substr(digit, 2) == "0x" || text.substr(digit, 2) == "0X") return 0;
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string copy(text.substr(start));
    const double value = std::strtod(copy.c_str(), nullptr);
    // A number too large for a double, such as "1e999", arrives as infinity and reads as 0.
    return std::isfinite(value) ? value : 0;
}

std::int64_t RoundedDecimal(std::string_view text) {
    // Far beyond any setting's range; keeps the conversion defined.
    constexpr double kLimit = 4e18;
    const double value = LenientDecimal(text);
    if (value >= kLimit) return static_cast<std::int64_t>(kLimit);
    if (value <= -kLimit) return -static_cast<std::int64_t>(kLimit);
    return RoundHalfEven(value);
}

std::string Setting::Text() const { return Text(fallback); }

std::string Setting::Text(std::string_view fallbackNow) const {
    return ReadUserKey(KeyPath(), std::string(name), std::string(fallbackNow));
}

std::int64_t Setting::Number() const { return Number(fallback); }

std::int64_t Setting::Number(std::string_view fallbackNow) const {
    const std::string text = Text(fallbackNow);
    // Only Decimal rounds: "3.5" gives 4 there, but 3 under the other readings, which stop at the
    // point.
    return reading == Reading::Decimal ? RoundedDecimal(text) : LenientNumber(text);
}

double Setting::Decimal() const { return LenientDecimal(Text()); }

void Setting::Write(std::string_view text) const { WriteUserKey(KeyPath(), std::string(name), std::string(text)); }

void Setting::WriteNumber(std::int64_t value) const { Write(std::to_string(value)); }

void Setting::Delete() const { DeleteUserValue(KeyPath(), std::string(name)); }

}  // namespace cvc::foundation
