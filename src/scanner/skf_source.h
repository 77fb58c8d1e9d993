#pragma once
// Where the scanned file of an SKF result file lies: beside it under the
// name its header stores (or the one file stored alike there), where the
// settings remember it, or where the user chooses it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "drivers/archive.h"
#include "foundation/binary_file.h"
#include "foundation/prompter.h"

namespace cvc::scanner::skf {

struct StoredHeader {
    std::string Magic;
    int Version = 0;
    std::string SourceName;
    std::int32_t SourceSize = 0;
    int CreatorMajor = 0;
    int CreatorMinor = 0;
    std::int32_t EntryCount = 0;
};

// The text of a field without the blanks that pad it.
std::string TrimSpaces(std::string_view text);

// The scanned file's path: beside the SKF file under the stored name when it
// has the scanned size, else where the user last chose it for this SKF file
// when it is still there with that size, else the file the user chooses.
std::variant<std::filesystem::path, drivers::Refusal> LocateSource(const std::filesystem::path& path,
                                                                   const foundation::BinaryFile& skf,
                                                                   const StoredHeader& header,
                                                                   foundation::Prompter* prompter);

// The scanned file (or the disk scanned as the file it holds), which must
// still have the size the header records.
std::variant<std::shared_ptr<foundation::BinaryFile>, drivers::Refusal> OpenSource(const std::filesystem::path& source,
                                                                                  const StoredHeader& header);

}  // namespace cvc::scanner::skf
