// The first byte picks the layout: odd for the sound list "common.ffl", even
// for an RFFL archive.
#include "driver_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    const char* name = (data[0] & 1) ? "common.ffl" : "a.ffl";
    auto out = cvc::fuzzing::OpenWith("OpenRFFL", folder.Write(name, data + 1, size - 1));
    cvc::fuzzing::CheckRanges(out);
    return 0;
}
