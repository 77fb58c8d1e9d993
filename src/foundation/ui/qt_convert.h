#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <QString>

#include "foundation/code_page.h"

namespace cvc::foundation {

// Window sizes are given in twips, 15 to the pixel.
inline constexpr int kTwipsPerPixel = 15;
constexpr int Px(int twips) { return twips / kTwipsPerPixel; }
constexpr int Twips(int pixels) { return pixels * kTwipsPerPixel; }

// The core's texts are UTF-8.
inline QString QText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string StdText(const QString& text) { return text.toStdString(); }

// Names stored in archives are Windows-1252 bytes.
inline QString QName(std::string_view cp1252) { return QText(Cp1252ToUtf8(cp1252)); }
inline std::string NameBytes(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

inline QString QPath(const std::filesystem::path& path) { return QText(path.string()); }
inline std::filesystem::path StdPath(const QString& path) { return std::filesystem::path(path.toStdString()); }

}  // namespace cvc::foundation
