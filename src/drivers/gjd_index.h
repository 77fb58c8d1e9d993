#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/result.h"

namespace cvc::drivers {

// The 11th Hour keeps all its GJD files in one directory ("Dir.rl": 32-byte
// records naming a GJD file by its number) and numbers those files in a name
// list ("Gjd.Gjd": lines of a file name, a blank and the number). The program
// reads its own copies of both from the user data folder (then the shipped one).
enum class GJDIndexFile { Directory, NameList };

inline constexpr std::int64_t kGJDDirectoryRecordBytes = 32;

// The file's name as the program writes it on import.
std::string_view GJDIndexFileName(GJDIndexFile which);
// The program's copy, found without regard to case.
std::optional<std::filesystem::path> FindGJDIndexFile(GJDIndexFile which);

// 0 when the format is ready; 1 "Dir.rl" missing, 2 "Gjd.Gjd" missing, 3 the
// length of "Dir.rl" not a whole number of records (an empty one passes).
std::uint8_t CheckGJDIndexFiles();

// Replaces the program's copy by `source`: the copy in the user data folder
// (in any case) goes, and `source`, when it is an existing file, comes in
// under the name of GJDIndexFileName. The new copy is written beside its
// target and renamed over it, so a failed copy leaves the old one in place.
foundation::Status ImportGJDIndexFile(GJDIndexFile which, const std::filesystem::path& source);
// Removes the program's copies from the user data folder.
foundation::Status DeleteGJDIndexFiles();

// The name list taken apart: the name of each number, the later line winning
// a number met twice. A failure names the line that could not be read.
struct GJDNameListFault {
    std::size_t line = 0;  // 1-based; 0: the list as a whole
    std::string reason;
};
std::variant<std::map<std::int64_t, std::string>, GJDNameListFault> ParseGJDNameList(std::string_view text);

// The lowest number whose name equals `fileName`, both without blanks at the
// ends and without regard to case.
std::optional<std::int64_t> GJDNumberOf(const std::map<std::int64_t, std::string>& names, std::string_view fileName);

}  // namespace cvc::drivers
