#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace cvc::testkit {

// Builds fixtures byte by byte, little-endian.
class ByteWriter {
public:
    ByteWriter& U8(std::uint8_t v) {
        bytes_ += static_cast<char>(v);
        return *this;
    }
    ByteWriter& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    ByteWriter& I16(std::int16_t v) { return U16(static_cast<std::uint16_t>(v)); }
    ByteWriter& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    ByteWriter& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    ByteWriter& U64(std::uint64_t v) { return U32(static_cast<std::uint32_t>(v)).U32(static_cast<std::uint32_t>(v >> 32)); }
    ByteWriter& U16BE(std::uint16_t v) { return U8(v >> 8).U8(v & 0xFF); }
    ByteWriter& U32BE(std::uint32_t v) { return U16BE(v >> 16).U16BE(v & 0xFFFF); }
    // Raw bytes, no terminator.
    ByteWriter& Text(std::string_view s) {
        bytes_.append(s);
        return *this;
    }
    // Text in a field of `width` bytes, NUL-padded (cut when longer).
    ByteWriter& Fixed(std::string_view s, std::size_t width) {
        std::string f(s.substr(0, width));
        f.resize(width, '\0');
        bytes_ += f;
        return *this;
    }
    ByteWriter& ZText(std::string_view s) {
        bytes_.append(s);
        bytes_ += '\0';
        return *this;
    }
    ByteWriter& Fill(std::size_t n, std::uint8_t v = 0) {
        bytes_.append(n, static_cast<char>(v));
        return *this;
    }
    // Overwrites a 32-bit value at a position already written.
    ByteWriter& PatchU32(std::size_t pos, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    std::size_t Size() const { return bytes_.size(); }
    const std::string& Bytes() const { return bytes_; }

    void Save(const std::filesystem::path& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    }

private:
    std::string bytes_;
};

// A fresh folder for one test, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Removes a folder with everything below it, also folders a test closed.
void RemoveTree(const std::filesystem::path& root);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
// The names in a folder, sorted, hidden ones included.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);

}  // namespace cvc::testkit
