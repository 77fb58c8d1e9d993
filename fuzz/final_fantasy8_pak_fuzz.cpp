/*
 * Opens the input as disc1.pak through OpenFF8 and aborts if a listed entry falls outside its
 * file.
 */
#include "driver_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    auto out = cvc::fuzzing::OpenWith("OpenFF8", folder.Write("disc1.pak", data, size));
    cvc::fuzzing::CheckRanges(out);
    return 0;
}
