#pragma once
#include <cstdint>
#include <string_view>

#include "drivers/driver.h"

namespace cvc::drivers {

// WAD2 (Quake) and WAD3 (Half-Life): a 12-byte header and a directory of
// 32-byte lump records. Flat: no folders, entries in directory order.
inline constexpr std::string_view kWAD2Magic = "WAD2";
inline constexpr std::string_view kWAD3Magic = "WAD3";
inline constexpr std::int64_t kWADHeaderBytes = 12;
inline constexpr std::int64_t kWADRecordBytes = 32;
inline constexpr std::size_t kWADNameField = 16;

// Lump types (the entry's DataX) that hold pictures.
inline constexpr std::int32_t kLumpStatusBar = 0x42;
inline constexpr std::int32_t kLumpHalfLifeMipTex = 0x43;
inline constexpr std::int32_t kLumpQuakeMipTex = 0x44;
inline constexpr std::int32_t kLumpConsoleFlat = 0x45;

// A file that does not start with either magic is refused without a
// message. A lump count or directory that does not fit the file, or a lump
// whose data lies outside it, is ERR203.
OpenOutcome OpenWAD2(const OpenRequest& request);
DriverInfo InfoWAD2();
DriverInfo InfoWAD3();

}  // namespace cvc::drivers
