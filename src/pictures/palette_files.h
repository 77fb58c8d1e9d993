#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/result.h"

namespace cvc::pictures {

// 256 colours of red, green and blue, colour 0 first.
constexpr std::size_t kPaletteBytes = 768;
using Palette = std::array<std::uint8_t, kPaletteBytes>;

// KPAL: one palette per file, 1024 bytes.
constexpr std::string_view kKPALMagic{"KPAL\x1A", 5};
constexpr std::uint8_t kKPALVersion = 1;
constexpr std::size_t kKPALHeaderBytes = 256;
constexpr std::size_t kKPALTextBytes = 100;

struct KPALHeader {
    std::string Magic;   // 5 bytes
    std::uint8_t Version = 0;
    std::string Name;    // 100-byte field as stored
    std::string Author;  // 100-byte field as stored
};

// GKPF ("common.gkp"): a 16-byte header, Count name records of 200 bytes,
// then Count palettes.
constexpr std::string_view kGKPFMagic{"GKPF\x1A", 5};
constexpr std::uint8_t kGKPFVersion = 0;
constexpr std::size_t kGKPFHeaderBytes = 16;
constexpr std::size_t kGKPFNameBytes = 200;
constexpr const char* kCommonPaletteFile = "common.gkp";
// The collection palette whose colours WAL textures index.
constexpr int kWALPaletteNumber = 4;

struct GKPFHeader {
    std::string Magic;  // 5 bytes
    std::uint8_t Version = 0;
    std::int32_t Count = 0;
};

// The first bytes of a file read as the headers; nothing is checked here.
KPALHeader ParseKPALHeader(std::string_view bytes);
GKPFHeader ParseGKPFHeader(std::string_view bytes);

// A complete KPAL file: texts cut to 100 bytes and padded with blanks, the
// reserved bytes zero.
std::string KPALBytes(std::string_view name, std::string_view author, const Palette& palette);

// Palette `number` (from 1) of the collection. A missing collection is ERR101;
// a wrong magic or version, a number outside 1..Count or a file too short
// for the palette is ERR203.
foundation::Result<Palette> GetCommonPalette(int number);

// The colours of the KPAL file `name` of the data folder (the header is not
// checked). A name that names no file there is CNV008: no other palette
// stands in for the one chosen. A file too short for its colours is ERR203.
foundation::Result<Palette> GetUserPalette(const std::string& name);

// The palette a conversion was given: exactly "common.gkp" means palette
// `number` of the collection, any other text a KPAL file name; an empty
// source (nothing chosen) is CNV007.
foundation::Result<Palette> PaletteFromSource(const std::string& source, int number);

}  // namespace cvc::pictures
