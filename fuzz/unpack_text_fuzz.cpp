/*
 * Unpacks the input as packed text and aborts unless this succeeds exactly when the input's length
 * is within the limit.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/key_base_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const bool fits = size <= cvc::foundation::kMaxKeyBasePackedLength;
    // Unpacks in place: afterwards only `size` still holds the packed length, so 3 bytes must
    // leave 3 to 6 characters.
    const cvc::foundation::Status status = cvc::foundation::UnpackText(text);
    // Each packed byte gives one or two characters.
    if (status.ok() != fits || (fits && (text.size() < size || text.size() > 2 * size))) std::abort();
    return 0;
}
