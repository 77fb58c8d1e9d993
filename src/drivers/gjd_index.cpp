#include "drivers/gjd_index.h"

#include <cmath>
#include <cstdlib>

#include "foundation/binary_file.h"
#include "foundation/common.h"
#include "foundation/data_dirs.h"
#include "foundation/replacing_file.h"
#include "foundation/rounding.h"

namespace cvc::drivers {

namespace {

// Numbers this large never name a GJD file (the directory stores 16 bits);
// keeping them out spares the rounding of values a double cannot hold whole.
constexpr double kLargestNumber = 1e15;

std::string Trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

// The number at the start of `text`: an optional sign, digits and a decimal
// point; whatever follows (a CR of a CR LF line end) is not part of it.
double LeadingNumber(std::string_view text) {
    std::size_t end = 0;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    bool digits = false;
    bool point = false;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return 0;
    return std::strtod(std::string(text.substr(0, end)).c_str(), nullptr);
}

// Removes the copies of the user data folder; with `keepOwnName` the one that
// bears the import's own name stays, for a new copy to be renamed over it.
foundation::Status RemoveCopies(GJDIndexFile which, bool keepOwnName = false) {
    const std::filesystem::path folder = foundation::UserDataDir();
    const std::string own(GJDIndexFileName(which));
    const std::string wanted = foundation::UpperBytes(own);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (foundation::UpperBytes(name) != wanted || (keepOwnName && name == own)) continue;
        std::error_code removeError;
        std::filesystem::remove(it->path(), removeError);
        if (removeError) return foundation::Error{"ERR001", it->path().string() + ": " + removeError.message()};
    }
    return {};
}

}  // namespace

std::string_view GJDIndexFileName(GJDIndexFile which) {
    return which == GJDIndexFile::Directory ? "dir.rl" : "gjd.gjd";
}

std::optional<std::filesystem::path> FindGJDIndexFile(GJDIndexFile which) {
    return foundation::FindDataFile(std::string(GJDIndexFileName(which)));
}

std::uint8_t CheckGJDIndexFiles() {
    const auto directory = FindGJDIndexFile(GJDIndexFile::Directory);
    if (!directory) return 1;
    if (!FindGJDIndexFile(GJDIndexFile::NameList)) return 2;
    std::error_code ec;
    const auto length = std::filesystem::file_size(*directory, ec);
    if (ec || length % kGJDDirectoryRecordBytes != 0) return 3;
    return 0;
}

foundation::Status ImportGJDIndexFile(GJDIndexFile which, const std::filesystem::path& source) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source, ec)) return RemoveCopies(which);
    auto in = foundation::BinaryFile::Open(source, foundation::BinaryFile::Mode::Read);
    if (!in) return foundation::Error{"ERR001", in.error().detail};
    auto bytes = in->ReadRange(0, in->Size());
    if (!bytes) return foundation::Error{"ERR001", source.string() + ": " + bytes.error().detail};

    const std::filesystem::path folder = foundation::UserDataDir();
    std::filesystem::create_directories(folder, ec);
    if (auto written = foundation::ReplaceFileContents(folder / std::string(GJDIndexFileName(which)), *bytes);
        !written)
        return written;
    return RemoveCopies(which, true);
}

foundation::Status DeleteGJDIndexFiles() {
    if (auto removed = RemoveCopies(GJDIndexFile::Directory); !removed) return removed;
    return RemoveCopies(GJDIndexFile::NameList);
}

std::variant<std::map<std::int64_t, std::string>, GJDNameListFault> ParseGJDNameList(std::string_view text) {
    if (text.find('\n') == std::string_view::npos) return GJDNameListFault{0, "no line ends with a line feed"};
    std::map<std::int64_t, std::string> names;
    std::string_view rest = text;
    for (std::size_t line = 1;; ++line) {
        // A last line without its line feed is not part of the list.
        const auto lf = rest.find('\n');
        const std::string_view content = rest.substr(0, lf);
        rest = rest.substr(lf + 1);
        const auto blank = content.rfind(' ');
        if (blank == std::string_view::npos) return GJDNameListFault{line, "no blank before the number"};
        const double value = LeadingNumber(content.substr(blank + 1));
        if (std::isfinite(value) && std::fabs(value) < kLargestNumber)
            names[foundation::RoundHalfEven(value)] = std::string(content.substr(0, blank));
        if (rest.empty() || rest.find('\n') == std::string_view::npos) break;
    }
    return names;
}

std::optional<std::int64_t> GJDNumberOf(const std::map<std::int64_t, std::string>& names, std::string_view fileName) {
    const std::string wanted = foundation::UpperBytes(Trimmed(fileName));
    for (const auto& [number, name] : names)
        if (foundation::UpperBytes(Trimmed(name)) == wanted) return number;
    return std::nullopt;
}

}  // namespace cvc::drivers
