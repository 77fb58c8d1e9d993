// Drivers read files by path: each input is written to a file of a private
// folder that is removed again, with the program's own temporary folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/driver.h"
#include "foundation/temp_dir.h"

namespace cvc::fuzzing {

class FuzzFolder {
public:
    FuzzFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/cvc-fuzz-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~FuzzFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
        foundation::RemoveTempDir();
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    std::filesystem::path Write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
        auto p = path_ / name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return p;
    }

private:
    std::filesystem::path path_;
};

inline drivers::OpenOutcome OpenWith(const char* procName, const std::filesystem::path& path) {
    foundation::NullProgress progress;
    return drivers::FindDriver(procName)(drivers::OpenRequest{path, &progress, nullptr});
}

// Every entry of a file-backed archive must lie inside its file.
inline void CheckRanges(drivers::OpenOutcome& out) {
    if (!out.ok() || !out.archive().ArchiveFile) return;
    const std::int64_t length = out.archive().ArchiveFile->Size();
    for (const auto& e : out.archive().entries)
        if (e.Offset < 0 || e.Size < 0 || e.Offset > length || e.Size > length - e.Offset) std::abort();
}

}  // namespace cvc::fuzzing
