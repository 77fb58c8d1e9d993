/*
 * Runs three language file functions over one view of the same bytes; their results are dropped,
 * so a failure shows only as a crash.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/language_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)cvc::foundation::ReadLanguageTables(bytes);
    (void)cvc::foundation::GradeLanguageFile(bytes);
    (void)cvc::foundation::ReadLanguageInfo(bytes);
    return 0;
}
