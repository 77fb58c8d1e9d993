#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/quake_wad.h"

namespace {

struct Scratch {
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvc-fuzz-wad-XXXXXX").string();
        if (mkdtemp(pattern.data())) dir = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    if (scratch.dir.empty()) return 0;
    const auto wad = scratch.dir / "input.wad";
    {
        std::ofstream out(wad, std::ios::binary | std::ios::trunc);
        if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)cvc::drivers::OpenWAD2(cvc::drivers::OpenRequest{wad, nullptr, nullptr});
    std::error_code ec;
    std::filesystem::remove(wad, ec);
    return 0;
}
