/*
 * Feeds arbitrary bytes to ParseKeyBase and drops the result, so only a crash counts as a failure.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/key_base.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)cvc::foundation::ParseKeyBase(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
