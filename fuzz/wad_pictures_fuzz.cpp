#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/wad_pictures.h"

namespace {

cvc::pictures::Palette Ramp(int step) {
    cvc::pictures::Palette p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * static_cast<std::size_t>(step));
    return p;
}

}  // namespace

// The input is one lump; every converter gets it with every target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvc::drivers;
    // A copy of its own, so that a read past the lump is caught.
    const std::string lump(reinterpret_cast<const char*>(data), size);
    const auto chosen = Ramp(3), wal = Ramp(5);
    for (const char* target : {"BMP", "TGA", "T24", "WAL", "M8"}) {
        (void)RenderWADPicture(target, lump, "WAD2", chosen, 10);
        (void)RenderWADPicture(target, lump, "WAD3", chosen, -10);
        (void)RenderWAD3MipTex(target, lump, "fuzz", wal);
        (void)RenderWAD2MipTex(target, lump, "fuzz", chosen, 40, wal);
        (void)RenderWADRawPicture(target, lump, chosen, 0);
    }
    return 0;
}
