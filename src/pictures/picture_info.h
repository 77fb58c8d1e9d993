#pragma once
// The size of a JPEG or GIF picture, read from its first bytes without
// decoding it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cvc::pictures {

struct PictureInfo {
    std::int64_t fileSize = 0;
    std::string version;  // "1.02" for JPEG (from JFIF), "GIF89a" for GIF
    // Set only when the header giving them was reached.
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> height;
    std::optional<std::int16_t> components;
    bool HasSize() const { return width && height; }
};

// None when the bytes are not a picture of that kind. A JPEG that ends
// before its frame header is a JPEG without a size.
std::optional<PictureInfo> ReadJPGInfo(std::string_view bytes);
std::optional<PictureInfo> ReadGIFInfo(std::string_view bytes);
// The same for a file, reading only the headers; a missing file is none.
std::optional<PictureInfo> GetJPGInfo(const std::filesystem::path& file);
std::optional<PictureInfo> GetGIFInfo(const std::filesystem::path& file);

}  // namespace cvc::pictures
