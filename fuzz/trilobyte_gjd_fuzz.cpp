// The input holds the name list, the directory and the GJD file (see
// split_input.h); the index files go to a user data folder inside the fuzz
// folder, never the user's own.
#include <cstdlib>

#include "driver_fuzz_input.h"
#include "foundation/data_dirs.h"
#include "split_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvc::fuzzing::FuzzFolder folder;
    if (!folder.ok()) return 0;
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    const auto parts = cvc::fuzzing::SplitInput(data, size, 3);
    const auto user = cvc::foundation::UserDataDir();
    std::filesystem::create_directories(user);
    auto write = [](const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    write(user / "gjd.gjd", parts[0]);
    write(user / "dir.rl", parts[1]);
    write(folder / "a.gjd", parts[2]);
    auto out = cvc::fuzzing::OpenWith("OpenGJD", folder / "a.gjd");
    cvc::fuzzing::CheckRanges(out);
    return 0;
}
