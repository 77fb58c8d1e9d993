#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "drivers/zip_bridge.h"
#include "drivers/zip_directory.h"
#include "foundation/binary_file.h"
#include "foundation/block_copy.h"

namespace cvc::drivers {

// Takes out the entries that the listing found plain, stored or deflated
// and not encrypted, by reading the file itself: the library would first
// read the whole directory again, which on a large archive costs more than
// taking out many of its small entries. The local header must still hold
// the listed name and the data must lie inside the file; else the entry is
// left to the library, which then says what is wrong. Sizes and checksum
// are those the listing read, checked as the library checks them.
class ZipPlainReader {
public:
    static std::unique_ptr<ZipPlainReader> Open(const std::filesystem::path& path);
    ~ZipPlainReader();
    ZipPlainReader(const ZipPlainReader&) = delete;
    ZipPlainReader& operator=(const ZipPlainReader&) = delete;

    // Nothing when the entry is left to the library; then nothing was written.
    std::optional<ZipExtractResult> ExtractTo(const ZipListedEntry& listed, foundation::BinaryFile& out,
                                              foundation::CopyStop* stop = nullptr);

private:
    ZipPlainReader(int fd, std::uint64_t size);
    std::size_t ReadAt(std::uint64_t at, unsigned char* out, std::size_t length) const;
    ZipExtractResult Copy(const ZipRecordPlace& place, std::uint64_t dataAt, std::size_t from, std::size_t ready,
                          foundation::BinaryFile& out, foundation::CopyStop* stop);

    int fd_;
    std::uint64_t size_;
    std::vector<unsigned char> in_, out_;
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;  // kept from entry to entry
};

}  // namespace cvc::drivers
