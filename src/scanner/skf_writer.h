#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/replacing_file.h"
#include "foundation/result.h"

namespace cvc::scanner {

// The SKF result file a scan writes: a 114-byte header, in version 2 the
// info flags (and, when any text is given, the author, address and title),
// then one entry per finding (9, 41 or 89 bytes by version).
struct SkfOptions {
    std::filesystem::path path;
    int version = 1;         // 0, 1 or 2
    std::string author;      // version 2; UTF-8 as typed, blanks at both ends are dropped
    std::string url;
    std::string title;
    int checkLength = 0;     // version 2: 0, 1, 2, 4, 8 or 16 bytes of each file
};

inline constexpr std::string_view kSkfMagic = "SKFi\x1A";
inline constexpr std::int64_t kSkfHeaderBytes = 114;
inline constexpr std::size_t kSkfSourceNameField = 98;
inline constexpr std::size_t kSkfAuthorField = 64;
inline constexpr std::size_t kSkfUrlField = 128;
inline constexpr std::size_t kSkfTitleField = 64;
inline constexpr std::size_t kSkfCheckField = 16;
inline constexpr std::int64_t kSkfInfoTextBytes = 256;
inline constexpr int kSkfCreatorMajor = 4;
inline constexpr int kSkfCreatorMinor = 2;

std::int64_t SkfEntryBytes(int version);

// Whether two paths name one file (also when neither exists yet).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The pieces of the file, byte for byte. `sourceName` and the texts are
// Windows-1252 bytes; numbers must fit their signed 32-bit fields.
std::string SkfHeader(int version, std::string_view sourceName, std::int64_t sourceSize, std::int64_t entryCount);
std::string SkfInfo(std::string_view author, std::string_view url, std::string_view title, int checkLength);
std::string SkfEntry(int version, std::string_view name, std::uint8_t typeCode, std::int64_t offset,
                     std::int64_t size, std::string_view check, int checkLength);

// The entries are kept until Commit writes the whole file beside its final
// place and puts it there, so that a failed scan leaves any older file as it
// was. The path may not name the source.
class SkfWriter {
public:
    // A target that names the source, or a source too long for the 32-bit
    // fields, is refused with the key of its text and no detail; a file that
    // cannot be made gives ERR001 with the system's reason as the detail.
    static foundation::Result<std::unique_ptr<SkfWriter>> Create(const SkfOptions& options,
                                                                 const std::filesystem::path& source,
                                                                 std::int64_t sourceLength);
    ~SkfWriter();
    SkfWriter(const SkfWriter&) = delete;
    SkfWriter& operator=(const SkfWriter&) = delete;

    int Version() const { return version_; }
    int CheckLength() const { return checkLength_; }
    const std::filesystem::path& Path() const { return target_; }
    // The header's SourceName field as it is written (Windows-1252, cut, padded).
    std::string SourceNameField() const;

    // `check` holds the first CheckLength() bytes of the found file.
    foundation::Status Append(std::string_view name, std::uint8_t typeCode, std::int64_t offset, std::int64_t size,
                              std::string_view check);
    // Writes the header with the entry count and the entries, and replaces
    // the target; the error names the reason when that fails.
    foundation::Status Commit(std::int64_t entryCount);

private:
    SkfWriter() = default;

    std::filesystem::path target_;
    std::unique_ptr<foundation::ReplacingFile> file_;
    std::string info_;     // version 2: the flags and texts after the header
    std::string entries_;
    int version_ = 1;
    int checkLength_ = 0;
    std::string sourceName_;
    std::int64_t sourceSize_ = 0;
};

}  // namespace cvc::scanner
