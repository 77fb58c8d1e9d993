// The fuzz target of an archive reader named in drivers.list: the input is
// written under a file name with the list's extension and opened by the
// list's procedure; every entry of a file-backed archive lies inside it and
// reads back through the archive's entry source at its size.
#include <string>

#include "driver_fuzz_input.h"

namespace {

// A libFuzzer build makes one program per reader, named at compile time; the
// replays of the test suite share one program and name the reader in the
// environment.
#ifdef CVC_FUZZ_PROCEDURE
std::string Procedure() { return CVC_FUZZ_PROCEDURE; }
std::string Extension() { return CVC_FUZZ_EXTENSION; }
#else
std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
std::string Procedure() { return FromEnvironment("CVC_FUZZ_PROCEDURE"); }
std::string Extension() { return FromEnvironment("CVC_FUZZ_EXTENSION"); }
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string procedure = Procedure();
    static const std::string extension = Extension();
    if (procedure.empty()) std::abort();
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    auto out = cvc::fuzzing::OpenWith(procedure.c_str(), folder.Write("input." + extension, data, size));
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
