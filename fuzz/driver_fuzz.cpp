// The fuzz target of an archive reader named in drivers.list: the input is
// written under a file name with the list's extension and opened by the
// list's procedure; every entry of a file-backed archive lies inside it.
#include "driver_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    auto out = cvc::fuzzing::OpenWith(CVC_FUZZ_PROCEDURE, folder.Write("input." CVC_FUZZ_EXTENSION, data, size));
    cvc::fuzzing::CheckRanges(out);
    return 0;
}
