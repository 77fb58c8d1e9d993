#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "drivers/zip_result.h"
#include "foundation/binary_file.h"
#include "foundation/block_copy.h"

struct zip;
struct zip_stat;

namespace cvc::drivers {

// The compression methods the program expands itself, under AES and
// without encryption alike (Debian's libzip decodes no LZMA).
inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflated = 8;
inline constexpr std::uint16_t kZipBzip2 = 12;
inline constexpr std::uint16_t kZipLzma = 14;

// The compression of one entry: its stored (decrypted) bytes go in chunk by
// chunk, the entry's bytes go out through the sink. Bytes behind the end of
// a compressed stream are passed over.
class ZipExpander {
public:
    virtual ~ZipExpander() = default;
    virtual std::optional<ZipExtractResult> Take(unsigned char* data, std::size_t n, ZipEntrySink& sink) = 0;
    // Why the entry is not whole once the data is used up.
    virtual std::optional<ZipExtractResult> Finish(const ZipEntrySink& sink) const { return sink.Shortfall(true); }
};

bool ZipExpands(std::uint16_t method);

// The expander of `method` for an entry of `size` bytes, or why there is none.
std::variant<std::unique_ptr<ZipExpander>, ZipExtractResult> MakeZipExpander(std::uint16_t method, std::uint64_t size);

// The unencrypted entries expanded here rather than by the library: bzip2
// and LZMA. Stored and deflated ones are the plain reader's, or the
// library's where it leaves them.
bool ZipExpandsUnencrypted(const struct zip_stat& st);

// Expands such an entry from its stored bytes, which the library hands
// over, into `out`; sizes and checksum are checked as the library checks
// them. With `stop` a stop ends the copy midway (code ECANCELED). On failure
// the caller removes the file.
ZipExtractResult ExtractZipExpandedEntry(::zip* archive, std::uint64_t index, const struct zip_stat& st,
                                         foundation::BinaryFile& out, foundation::CopyStop* stop);

}  // namespace cvc::drivers
