/*
 * Parses the input and sends each part to the include splitter or the text decoder by its record
 * id; results are dropped, so only a crash or sanitizer report counts.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compilers/cvtp_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = cvc::compilers::ReadCvtp(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    for (const auto& part : parsed->parts) {
        if (part.record.id == "IM") {
            (void)cvc::compilers::SplitCvtpInclude(part);
        } else {
            (void)cvc::compilers::DecodeCvtpText(part);
        }
    }
    return 0;
}
