#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "drivers/driver.h"

namespace cvc::drivers {

// The PAK ("PACK") layout: a 12-byte header, the entries' data, and a
// directory of 64-byte records.
inline constexpr std::string_view kPakMagic = "PACK";
inline constexpr std::int64_t kPakHeaderBytes = 12;
inline constexpr std::int64_t kPakRecordBytes = 64;
inline constexpr std::size_t kPakNameField = 56;
// A name keeps the NUL that ends it inside its field.
inline constexpr std::size_t kPakMaxName = kPakNameField - 1;

struct PakHeader {
    std::string Magic;
    std::int32_t DirectoryOffset = 0;
    std::int32_t DirectoryLength = 0;
};

struct PakRecord {
    std::string Name;  // the name field cut at its first NUL
    std::int32_t Position = 0;
    std::int32_t Length = 0;
};

struct PakDirectory {
    PakHeader header;
    std::vector<PakRecord> records;  // in directory order
    std::int64_t fileLength = 0;
};

// Reads the header and the directory and checks them against the file: a
// short file, a directory outside the file, a directory length that is not
// a whole number of records, or a record whose data lies outside the file is
// ERR203; a wrong magic is ERR304.
std::variant<PakDirectory, Refusal> ReadPakDirectory(const foundation::BinaryFile& file,
                                                     const std::filesystem::path& path);

// Opens a PAK file. Entries carry their directory index (0-based) in DataX,
// which is how the editors address them. The panels count the root entries
// only. The format is editable; the browser's option decides whether the
// editing commands apply.
OpenOutcome OpenQPACK(const OpenRequest& request);
DriverInfo InfoQPACK();

}  // namespace cvc::drivers
