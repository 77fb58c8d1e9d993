#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/zip_result.h"
#include "foundation/binary_file.h"
#include "foundation/block_copy.h"

struct zip;
struct zip_stat;

namespace cvc::drivers {

// Entries encrypted with WinZip's AES scheme are decoded here, not by the
// library: Debian's libzip tests the checksum of AE-2 entries, which carry
// none (their field is 0, the authentication code stands in for it), and so
// refuses them; nor does it decode LZMA. The library only hands over their
// stored bytes.

// The entries taken here: AES over the methods the program expands itself
// (stored, deflated, bzip2, LZMA), AE-1 and AE-2 alike, so that one path
// decides them all. Others (PPMd, Deflate64, which nothing here decodes)
// stay with the library, which refuses them as unsupported.
bool ZipAesTakes(const struct zip_stat& st);

// Decrypts and expands the entry into `out`. `passwords` holds the forms
// one typed password may have been encrypted with (ZipPasswordBytes); they
// are tried in turn, each that passes the scheme's password check until one
// passes the authentication code too, and `used` tells which one that was.
// Only when none passes the check is the password wrong; once one passes
// it, data that no form authenticates is damaged. Sizes are checked as for
// a plain entry, and the checksum when the entry carries one (not 0). With
// `stop` a stop ends the copy midway (code ECANCELED). On failure the
// caller removes the file.
ZipExtractResult ExtractZipAesEntry(::zip* archive, std::uint64_t index, const struct zip_stat& st,
                                    const std::vector<std::string>& passwords, foundation::BinaryFile& out,
                                    foundation::CopyStop* stop, std::size_t* used = nullptr);

}  // namespace cvc::drivers
