// The first two bytes give the expanded size; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "drivers/darkstone_mtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::int64_t length = data[0] | (data[1] << 8);
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
    auto out = cvc::drivers::MtfDecompress(stream, length);
    if (out.ok() && static_cast<std::int64_t>(out->size()) != length) std::abort();
    return 0;
}
