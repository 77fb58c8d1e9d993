#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/build_art.h"
#include "drivers/build_grp.h"

namespace {

struct Scratch {
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvc-fuzz-build-XXXXXX").string();
        if (mkdtemp(pattern.data())) dir = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

}  // namespace

// The same bytes go to both Build readers: a GRP seed is junk to the ART
// reader and the other way round, which is worth running too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    if (scratch.dir.empty()) return 0;
    const auto input = scratch.dir / "input.bin";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    using namespace cvc::drivers;
    (void)OpenGRP(OpenRequest{input, nullptr, nullptr});
    (void)OpenART(OpenRequest{input, nullptr, nullptr});
    std::error_code ec;
    std::filesystem::remove(input, ec);
    return 0;
}
