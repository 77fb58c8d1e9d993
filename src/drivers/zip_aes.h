#pragma once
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

// The entries taken here: AES over stored, deflated, bzip2 or LZMA data,
// AE-1 and AE-2 alike, so that one path decides them all. Others (PPMd,
// Deflate64, which nothing here decodes) stay with the library, which
// refuses them as unsupported.
bool ZipAesTakes(const struct zip_stat& st);

// Decrypts and expands the entry into `out`. `passwords` holds the forms
// one typed password may have been encrypted with (ZipPasswordBytes); the
// first that passes the scheme's password check is used. Only when none
// passes is the password wrong; once it passes, data whose
// authentication code does not match is damaged. Sizes are checked as for a
// plain entry, and the checksum when the entry carries one (not 0). With
// `stop` a stop ends the copy midway (code ECANCELED). On failure the
// caller removes the file.
ZipExtractResult ExtractZipAesEntry(::zip* archive, std::uint64_t index, const struct zip_stat& st,
                                    const std::vector<std::string>& passwords, foundation::BinaryFile& out,
                                    foundation::CopyStop* stop);

}  // namespace cvc::drivers
