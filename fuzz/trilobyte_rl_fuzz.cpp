// The input holds the RL index and then its GJD file (see split_input.h).
#include "driver_fuzz_input.h"
#include "split_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    const auto parts = cvc::fuzzing::SplitInput(data, size, 2);
    const auto rl = folder.Write("a.rl", reinterpret_cast<const std::uint8_t*>(parts[0].data()), parts[0].size());
    folder.Write("a.gjd", reinterpret_cast<const std::uint8_t*>(parts[1].data()), parts[1].size());
    auto out = cvc::fuzzing::OpenWith("OpenRL", rl);
    cvc::fuzzing::CheckRanges(out);
    return 0;
}
