// The fuzz target of an archive reader named in drivers.list: the input is
// written under a file name with the list's extension and opened by the
// list's procedure; every entry of a file-backed archive lies inside it and
// reads back through the archive's entry source at its size.
#include "driver_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    auto out = cvc::fuzzing::OpenWith(CVC_FUZZ_PROCEDURE, folder.Write("input." CVC_FUZZ_EXTENSION, data, size));
    cvc::fuzzing::CheckRanges(out);
    if (!out.ok()) return 0;
    // What the source gives for an entry has the entry's size.
    const auto& archive = out.archive();
    for (std::size_t i = 0; i < archive.entries.size() && i < 64; ++i) {
        const auto& e = archive.entries[i];
        auto bytes = cvc::drivers::SourceOf(archive).Read(archive, e, 1 << 20, nullptr);
        if (bytes.ok() && static_cast<std::int64_t>(bytes.value().size()) != e.Size) std::abort();
    }
    return 0;
}
