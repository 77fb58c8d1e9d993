/*
 * Runs the JPG and GIF info readers over the same bytes, whatever they hold, and drops both
 * results.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pictures/picture_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)cvc::pictures::ReadJPGInfo(bytes);
    (void)cvc::pictures::ReadGIFInfo(bytes);
    return 0;
}
