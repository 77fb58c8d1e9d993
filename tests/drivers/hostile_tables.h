#pragma once
// Archives for the tests and benchmarks of what an open holds: hostile
// tables of about `bytes` bytes whose records are short or shared, each
// driver's shape, and archives as real writers make them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "testkit/byte_writer.h"

namespace cvc::testkit::hostile {

constexpr std::int16_t kLongName = 32767;

// Every record names 32 KB of the name block: the same bytes, or (overlapping)
// bytes that start one further than the record before.
std::string ResSharedName(std::size_t bytes, bool overlapping);

ByteWriter DwfbHead(std::size_t count);

// Every record reads the same 32 KB name.
std::string DwfbSharedName(std::size_t bytes);

// The first name has a 32 KB folder, which every later name of one byte
// takes on.
std::string DwfbCarriedFolder(std::size_t bytes);

// A thousand folders deep, then one-byte files that each carry the whole path.
std::string VpDeepFolders(std::size_t bytes);

// A folder with a name of 1 MiB holding file items of one byte.
std::string RezLongFolder(std::size_t bytes);

// A root node whose pointers all lead to one file record with a 32 KB name.
std::string DniSharedRecord(std::size_t bytes);

// Every entry takes the one folder text of 32 KB (the count is 16 bits).
std::string VolnSharedFolder();

// Every record names the same name of `nameLength` bytes of the name table.
std::string TribesSharedName(std::size_t bytes, std::int32_t nameLength);

// Every record names the same 1-byte name: short entries, each stored in
// its record's place.
std::string ResShortSharedName(std::size_t bytes);

// File items of 29 bytes each in the root directory, all naming one byte of data.
std::string RezSmallItems(std::size_t bytes);

// A root node whose 4-byte pointers all lead to one file record named "x".
std::string DniSharedShortRecord(std::size_t bytes);

// Every slot of the table leads to the one sound head at its end.
std::string SdtSharedHead(std::size_t bytes);

// As many entries as the header allows, every name empty.
std::string BoxEmptyNames(std::size_t bytes);

// Records of 10 bytes: no data, a 1-byte name.
std::string RfflShortRecords(std::size_t bytes);

// Empty files, each 27 folders deep in folders of its own.
std::string PakOwnFolders(std::size_t bytes);

// A central directory of short records (no local headers but the first):
// one-byte names, or names 30 folders deep, each top folder its own.
std::string ZipShortRecords(std::size_t bytes, bool ownFolders);

// Writes the archive `path` with python3's zipfile: `body` runs with `z`
// the open archive and `sys` imported. False when python3 failed.
bool WritePythonZip(const std::filesystem::path& path, const std::string& body, bool deflated);

// `count` empty files, each two folders deep in folders of its own.
void PakTwoOwnFolders(const std::filesystem::path& path, std::size_t count);

}  // namespace cvc::testkit::hostile
