#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace cvc::drivers {

// The other file of an index-and-data pair: the given file's name with its
// extension replaced (or added, for a name without one). Only the name is
// changed, never a dot in a folder above it; the file is found without regard
// to case.
struct Companion {
    std::filesystem::path expected;             // the name as formed, for messages
    std::optional<std::filesystem::path> found;  // the file as it is on disk
};
Companion FindCompanion(const std::filesystem::path& path, std::string_view extension);

}  // namespace cvc::drivers
