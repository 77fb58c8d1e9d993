#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/archive_entry.h"
#include "foundation/binary_file.h"
#include "foundation/progress.h"
#include "foundation/result.h"

namespace cvc::drivers {

// The name, in UTF-8, of a record made on MS-DOS or Windows (FAT, VFAT, HPFS
// or NTFS in "version made by") whose stored name is neither flagged as UTF-8
// nor given by a Unicode path field. Such archivers store names in code page
// 437, but Java's jar tools mark their archives as made on MS-DOS and store
// UTF-8 without the flag; a code-page name with a byte above 127 is
// practically never valid UTF-8, so a name that is stays as stored. Nothing
// for another host or for a plain ASCII name.
std::optional<std::string> ZipDosName(std::string_view raw, unsigned char host);

// Whether "version made by" names MS-DOS or Windows (FAT, VFAT, HPFS or
// NTFS), whose names take "\" between folders. Elsewhere (Unix above all)
// a "\" is a character of the name.
bool ZipDosHost(unsigned char host);

// The CRC-32 of ZIP and its Unicode path field.
std::uint32_t ZipCrc32(std::string_view bytes);

// Why a record's entry cannot be read although the directory lists it; the
// other entries are not affected.
enum class ZipRecordFault : std::uint8_t {
    None,
    Zip64Missing,  // its sizes or offset say "see the ZIP64 field", which lacks them
    AesUnusable,   // encrypted with AES, without an AES field that says how
    FarOffset,     // its ZIP64 field puts the local header past any file's reach
};

// What the listing learnt of one directory record, checked again when the
// entry is taken out.
struct ZipRecordPlace {
    static constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::uint16_t kWhole = std::numeric_limits<std::uint16_t>::max();
    std::uint64_t localHeader = kUnknown;  // where the record says its local header lies
    std::uint16_t nameBytes = kWhole;      // bytes of the stored name before its first NUL
    ZipRecordFault fault = ZipRecordFault::None;
    // The entry is listed under another name than its stored bytes (its
    // Unicode path field's, or the stored name read in code page 437): the
    // library, which is never shown that name, still reads the stored name,
    // whose bytes before the first NUL have this CRC-32.
    bool nameConverted = false;
    std::uint32_t storedNameCrc = 0;
    // What the record says of the data, so that a plain entry (stored or
    // deflated, not encrypted) can be taken out without the library.
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t headBytes = 0;  // the record's name and extra area, as a guess at the local header's
    // What the record keeps of the file: the mode of a Unix host ("version
    // made by"; 0: none), the DOS date and time, and the modification time
    // of the extended timestamp field when it has one.
    std::uint16_t unixMode = 0;
    bool hasUnixTime = false;
    std::uint32_t dosDateTime = 0;  // date in the high 16 bits
    std::uint32_t unixTime = 0;     // as stored: which half of its range it means, ZipStamp decides
};

// The mode and time to give the file of a record: the Unix mode when the
// record has one, the extended timestamp's time, else the DOS time read as
// local time. The timestamp's 32 bits count seconds from 1970 up to 2106;
// with the top bit set they are read as a time before 1970 only when the
// record's DOS date lies before 2038 (writers store 1980 for a file older
// than DOS dates reach).
foundation::FileStamp ZipStamp(const ZipRecordPlace& place);

// A folder record of the directory (a name ending in "/").
struct ZipFolder {
    std::string name;  // as the entries' names are shown, without its last "/"
    bool utf8 = false;
    bool slashOnly = false;   // as ArchiveEntry::SlashOnly
    std::uint64_t index = 0;  // its record
};

// Bytes that the library must read otherwise than the file holds them, so
// that it accepts a directory the listing could follow: an entry count that
// disagrees with the records, bytes after the last record, a name or comment
// flagged as UTF-8 that is not, an extra area the library cannot split into
// fields or that lacks a field the record's other values call for. `was` is
// what the file held when it was listed: a file changed since then is read
// as it is.
struct ZipPatch {
    std::uint64_t at = 0;
    std::string was;
    std::string now;
};

struct ZipDirectory {
    // Directory order, the record's index in Offset; folder records (names
    // ending in "/") are left out but keep their index.
    std::vector<foundation::ArchiveEntry> entries;
    // Every record by its index, folder records too; empty when the library
    // listed the archive.
    std::vector<ZipRecordPlace> places;
    std::uint64_t records = 0;   // records that the directory holds
    std::uint64_t announced = 0; // entries that the end record counts
    // The end record's count does not match the records, even taken as the
    // low 16 bits of a count that writers without ZIP64 let wrap.
    bool countDisagrees = false;
    std::vector<ZipPatch> patches;  // sorted by position, never overlapping
    std::vector<ZipFolder> folders; // by the own reader only
};

// The central directory read straight from the file, for the listing: one
// read and one pass, where the library's own open costs far more on large
// archives (the library still reads every entry's data). Records are read
// until the directory's stated size is used up, or up to bytes that are no
// record; the end record's count is only a cross-check. A name is UTF-8 when
// it is flagged so (general purpose bit 11) and valid; else when its
// Unicode path field (version 1, CRC-32 of the stored name) matches and
// holds valid UTF-8, the entry takes that field's name; else when the record
// was made on a Unix host and the name is valid UTF-8, as Info-ZIP writes
// names there without the flag; else when it was made on MS-DOS or Windows,
// the name is UTF-8 when valid, else code page 437 (ZipDosName). Any other
// name is Windows-1252. Only a name made on MS-DOS or Windows takes "\" as a
// separator.
// Progress moves from 0 to 15. A directory this reader cannot follow is an
// error: the caller then lists through the library.
foundation::Result<ZipDirectory> ReadZipDirectory(const foundation::BinaryFile& file, foundation::Progress* progress);

}  // namespace cvc::drivers
