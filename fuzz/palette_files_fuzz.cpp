/*
 * Puts the input on disk under two names, looks palettes up by number and by file name, then runs
 * two header parsers on the bytes in memory. Results are dropped, so a failure shows as a crash.
 * The scratch folder and environment are set up once per process, the files anew for each input.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"

#include "foundation/data_dirs.h"
#include "pictures/palette_files.h"

// The input serves as the palette collection and as a KPAL file of the user
// data folder, which lives in the scratch folder so that no real palette is
// read or touched.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const cvc::fuzzing::ScratchFolder scratch("palette");
    if (scratch.dir.empty()) return 0;
    // The static initialiser runs on the first input only, and has to come before UserDataDir() so
    // that the folder returned lies in the scratch folder.
    static const bool environment = [] {
        setenv("XDG_DATA_HOME", scratch.dir.c_str(), 1);
        setenv("CVC_DATA_DIR", (scratch.dir / "shipped").c_str(), 1);
        return true;
    }();
    (void)environment;
    const auto folder = cvc::foundation::UserDataDir();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto collection = folder / cvc::pictures::kCommonPaletteFile;
    const auto user = folder / "input.kpal";
    std::filesystem::copy_file(scratch.Write("input.bin", data, size), collection,
                               std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::copy_file(collection, user, std::filesystem::copy_options::overwrite_existing, ec);

    for (int number : {-1, 0, 1, 2, 4, 43, 44, 70000}) (void)cvc::pictures::GetCommonPalette(number);
    (void)cvc::pictures::GetUserPalette("input.kpal");
    (void)cvc::pictures::GetUserPalette("absent.kpal");
    (void)cvc::pictures::ParseKPALHeader(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)cvc::pictures::ParseGKPFHeader(std::string_view(reinterpret_cast<const char*>(data), size));
    // Both copies go before the next input; input.bin stays and is truncated by the next Write.
    std::filesystem::remove(collection, ec);
    std::filesystem::remove(user, ec);
    return 0;
}
