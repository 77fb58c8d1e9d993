// The input holds the data file and then its index (see split_input.h).
#include "driver_fuzz_input.h"
#include "split_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    const auto parts = cvc::fuzzing::SplitInput(data, size, 2);
    const auto dta = folder.Write("a.dta", reinterpret_cast<const std::uint8_t*>(parts[0].data()), parts[0].size());
    folder.Write("a.cnt", reinterpret_cast<const std::uint8_t*>(parts[1].data()), parts[1].size());
    auto out = cvc::fuzzing::OpenWith("OpenDTA_CNT", dta);
    cvc::fuzzing::CheckRanges(out);
    return 0;
}
