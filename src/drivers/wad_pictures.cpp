/*
 * Turns the bytes of one WAD picture lump into the bytes of a picture or texture file. Each
 * converter first settles the dimensions, then answers a target it does not write with an empty
 * result, and only then passes pixels and a palette to the writers in the pictures namespace. The
 * two mip texture converters differ in where their palettes come from and share RenderMipTex for
 * the rest. Lumps with a header are read through Lump, which refuses any range outside the bytes;
 * the raw converter relies on an exact length instead.
 */
#include "drivers/wad_pictures.h"

#include <algorithm>

#include "drivers/format_table.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

using foundation::Error;
using foundation::Result;
using foundation::SpanReader;
using pictures::IndexedPicture;
using pictures::MipTexture;
using pictures::Palette;
using pictures::PictureBytes;

namespace {

constexpr const char* kErrStatusBar = "ERR442";
constexpr const char* kErrHalfLifeMip = "ERR443";
constexpr const char* kErrQuakeMip = "ERR444";
constexpr const char* kErrConsoleFlat = "ERR445";

// The 16-byte name, two 4-byte sides and four 4-byte level offsets.
constexpr std::int64_t kMipHeaderBytes = 40;

// Bounded views into the lump's bytes.
class Lump {
public:
    explicit Lump(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::string_view> Slice(std::int64_t pos, std::int64_t length) const {
        const auto size = static_cast<std::int64_t>(bytes_.size());
        // Comparing the length with what remains after pos avoids the sum pos + length, which
        // could overflow. In a 100-byte lump, 20 bytes at 90 are refused because 20 exceeds 10; an
        // empty slice at 100 is allowed.
        if (pos < 0 || length < 0 || pos > size || length > size - pos) return std::nullopt;
        return bytes_.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(length));
    }
    std::int64_t Size() const { return static_cast<std::int64_t>(bytes_.size()); }
    std::string_view View() const { return bytes_; }

private:
    // The view owns nothing, so the caller's bytes must outlive this object and every slice taken
    // from it.
    std::string_view bytes_;
};

// The upper limit also bounds later products: 16384 x 16384 is 268,435,456 pixels. The lower one
// rules out empty and negative pictures.
bool SideOk(std::int32_t side) { return side >= 1 && side <= kMaxWADPictureSide; }

std::optional<Palette> PaletteAt(const Lump& lump, std::int64_t pos) {
    auto bytes = lump.Slice(pos, static_cast<std::int64_t>(pictures::kPaletteBytes));
    if (!bytes) return std::nullopt;
    Palette p{};
    std::copy(bytes->begin(), bytes->end(), p.begin());
    return p;
}

struct MipHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::array<std::int32_t, 4> offsets{};
};

// Fails only when the lump is shorter than the header. The sides and offsets come back unchecked:
// callers test the sides, and Slice tests the offsets when they are used.
std::optional<MipHeader> ReadMipHeader(const Lump& lump) {
    auto head = lump.Slice(0, kMipHeaderBytes);
    if (!head) return std::nullopt;
    SpanReader r(*head);
    r.Skip(16);  // texture name
    MipHeader h;
    h.width = r.I32();
    h.height = r.I32();
    for (auto& o : h.offsets) o = r.I32();
    return h;
}

// Both mip texture converters: the palette for the picture forms and M8
// (`shown`), the palette the WAL remap starts from (`plain`).
Result<PictureBytes> RenderMipTex(std::string_view target, const Lump& lump, const MipHeader& h,
                                  const std::string& textureName, const Palette& shown, const Palette& plain,
                                  const std::optional<Palette>& walPalette, const char* errorKey) {
    // The picture forms take level 0 alone, so damage confined to the smaller levels does not stop
    // them.
    if (pictures::IsPictureTarget(target)) {
        auto pixels = lump.Slice(h.offsets[0], static_cast<std::int64_t>(h.width) * h.height);
        if (!pixels) return Error{errorKey, ""};
        return PictureBytes(pictures::PictureFile(target, IndexedPicture{h.width, h.height, std::string(*pixels)}, shown));
    }
    // Callers have already passed the target through IsMipTarget, so whatever is not WAL from here
    // on is M8. A new target added there needs its own branch here.
    const bool wal = target == pictures::kTargetWAL;
    if (wal && !walPalette) return Error{"ERR101", ""};
    MipTexture texture{h.width, h.height, {}};
    // Levels are read back to back from the first offset, each starting where the previous one
    // ended; the header's offsets for levels 1 to 3 are not consulted. The level sizes depend on
    // the target, so WAL and M8 may take different byte counts.
    std::int64_t at = h.offsets[0];
    for (int k = 0; k < 4; ++k) {
        std::int64_t n = wal ? pictures::WALLevelBytes(h.width, h.height, k) : pictures::M8LevelBytes(h.width, h.height, k);
        auto level = lump.Slice(at, n);
        if (!level) return Error{errorKey, ""};
        texture.levels[static_cast<std::size_t>(k)] = std::string(*level);
        at += n;
    }
    // WAL pixels are remapped from the lump's colours to the WAL palette, so the unbrightened
    // palette is the starting point. M8 is given the shown palette itself.
    if (wal) return PictureBytes(pictures::WALFile(texture, textureName, pictures::WALColourRemap(plain, *walPalette)));
    return PictureBytes(pictures::M8File(texture, textureName, shown));
}

bool IsMipTarget(std::string_view target) {
    return pictures::IsPictureTarget(target) || target == pictures::kTargetWAL || target == pictures::kTargetM8;
}

}  // namespace

Result<PictureBytes> RenderWADPicture(std::string_view target, std::string_view bytes, std::string_view formatTag,
                                      const Palette& chosen, int brightness) {
    const Lump lump(bytes);
    auto head = lump.Slice(0, 8);
    if (!head) return Error{kErrStatusBar, ""};
    SpanReader r(*head);
    const std::int32_t width = r.I32();
    const std::int32_t height = r.I32();
    // Dimensions are tested before the target, so a bad lump is an error even when the target is
    // one this converter does not write.
    if (!SideOk(width) || !SideOk(height)) return Error{kErrStatusBar, ""};
    if (!pictures::IsPictureTarget(target)) return PictureBytes();
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    auto pixels = lump.Slice(8, count);
    if (!pixels) return Error{kErrStatusBar, ""};
    Palette palette = chosen;
    if (FormatOf(formatTag).ownColours()) {
        // The lump's own palette lies past the 8-byte head, the pixels and two more bytes. For 64
        // x 32 that is 10 + 2048, so it starts at 2058.
        auto own = PaletteAt(lump, 10 + count);
        if (!own) return Error{kErrStatusBar, ""};
        palette = *own;
    }
    return PictureBytes(pictures::PictureFile(target, IndexedPicture{width, height, std::string(*pixels)},
                                              pictures::Brighten(palette, brightness)));
}

Result<PictureBytes> RenderWAD3MipTex(std::string_view target, std::string_view bytes, const std::string& textureName,
                                      const std::optional<Palette>& walPalette) {
    const Lump lump(bytes);
    auto h = ReadMipHeader(lump);
    if (!h || !SideOk(h->width) || !SideOk(h->height)) return Error{kErrHalfLifeMip, ""};
    if (!IsMipTarget(target)) return PictureBytes();
    // After level 3 come two bytes (the colour count), then the palette.
    const std::int64_t at = static_cast<std::int64_t>(h->offsets[3]) + 2 +
                            foundation::RoundHalfEven(static_cast<std::int64_t>(h->width) * h->height, 64);
    // Level 3 has an eighth of each side, hence a 64th of the pixels. For 64 x 64 that is 64
    // bytes, which puts the palette at offsets[3] + 66. A lump without a complete palette there is
    // refused for every supported target.
    auto own = PaletteAt(lump, at);
    if (!own) return Error{kErrHalfLifeMip, ""};
    // The same palette serves both roles, since no brightness applies to this type.
    return RenderMipTex(target, lump, *h, textureName, *own, *own, walPalette, kErrHalfLifeMip);
}

Result<PictureBytes> RenderWAD2MipTex(std::string_view target, std::string_view bytes, const std::string& textureName,
                                      const Palette& chosen, int brightness, const std::optional<Palette>& walPalette) {
    const Lump lump(bytes);
    auto h = ReadMipHeader(lump);
    if (!h || !SideOk(h->width) || !SideOk(h->height)) return Error{kErrQuakeMip, ""};
    if (!IsMipTarget(target)) return PictureBytes();
    // Only the shown palette is brightened; the WAL remap gets the chosen one as it is, so
    // brightness cannot shift its colour matches.
    return RenderMipTex(target, lump, *h, textureName, pictures::Brighten(chosen, brightness), chosen, walPalette,
                        kErrQuakeMip);
}

Result<PictureBytes> RenderWADRawPicture(std::string_view target, std::string_view bytes, const Palette& chosen,
                                         int brightness) {
    std::int32_t width = 0, height = 0;
    // These lumps have no header, so the exact byte count is the only clue to the shape; even one
    // extra byte is refused.
    if (bytes.size() == 128 * 128) {
        width = height = 128;
    } else if (bytes.size() == 320 * 200) {
        width = 320;
        height = 200;
    } else {
        return Error{kErrConsoleFlat, ""};
    }
    if (!pictures::IsPictureTarget(target)) return PictureBytes();
    return PictureBytes(pictures::PictureFile(target, IndexedPicture{width, height, std::string(bytes)},
                                              pictures::Brighten(chosen, brightness)));
}

}  // namespace cvc::drivers
