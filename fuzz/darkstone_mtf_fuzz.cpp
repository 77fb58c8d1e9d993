// Opens the input as an MTF archive and takes every entry out.
#include "driver_fuzz_input.h"
#include "drivers/darkstone_mtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    auto out = cvc::fuzzing::OpenWith("OpenMTF", folder.Write("a.mtf", data, size));
    if (!out.ok()) return 0;
    auto& archive = out.archive();
    for (const auto& e : archive.entries) {
        // Every entry goes to the same path, so the size check below relies on Create starting
        // from an empty file.
        auto target = cvc::foundation::BinaryFile::Open(folder / "out", cvc::foundation::BinaryFile::Mode::Create);
        if (!target) return 0;
        auto status = cvc::drivers::MTF_Extract(*archive.ArchiveFile, *target, e.Offset, e.Size, nullptr, 64);
        // Damaged input may make an extraction fail, but one that reports success must have
        // written exactly the size listed.
        if (status.ok() && target->Size() != e.Size) std::abort();
    }
    return 0;
}
