#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace cvc::fuzzing {

// A private folder for the files a fuzz target feeds to readers that take a
// path; removed when the process ends.
struct ScratchFolder {
    explicit ScratchFolder(const char* name) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string("cvc-fuzz-") + name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data())) dir = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // Writes the input under `file` in the folder and returns its path.
    std::filesystem::path Write(const char* file, const std::uint8_t* data, std::size_t size) const {
        auto path = dir / file;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path;
    }
    std::filesystem::path dir;
};

}  // namespace cvc::fuzzing
