#pragma once
#include <cstdint>
#include <string_view>

#include "drivers/driver.h"

namespace cvc::drivers {

// Build engine GRP: the signature, an entry count, 16-byte records (12-byte
// name, size), then the data packed in directory order. Flat.
inline constexpr std::string_view kGRPSignature = "KenSilverman";
inline constexpr std::int64_t kGRPHeaderBytes = 16;
inline constexpr std::int64_t kGRPRecordBytes = 16;

// A wrong signature, a negative count, or a directory or entry data that
// does not fit the file is ERR301.
OpenOutcome OpenGRP(const OpenRequest& request);
DriverInfo InfoGRP();

}  // namespace cvc::drivers
