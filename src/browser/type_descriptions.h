#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include "browser/open_archive.h"

namespace cvc::browser {

// How a description is completed beyond its key's text.
enum class TypeSuffix {
    None,
    BagSound,    // " (Type <DataX> <DataY>Hz)"
    ArtTile,     // " (<DataX>x<DataY> 8 bit)"
    WadLump,     // " (<type in hex>)" after the key's text
    WadUnknown,  // "(<type in hex>)" alone, no key
};

// What the rules choose for one entry: an icon key (never empty) and a
// description key (empty: no description).
struct TypeRule {
    std::string_view iconKey = "none";
    std::string_view descriptionKey;
    TypeSuffix suffix = TypeSuffix::None;
};

// The rules, given the upper-cased extension of the entry's file part, the
// open format's tag, the file part itself (the DAT rule tests it) and the
// entry's DataX (the WAD lump type).
TypeRule FindTypeRule(std::string_view extension, std::string_view formatTag, std::string_view fileName,
                      std::int32_t dataX);

// The upper-cased text after the last "." of a file part; empty without ".".
std::string FileExtension(std::string_view fileName);

// Description texts looked up once per listing, not once per entry.
class TypeTextCache {
public:
    const std::string& Text(std::string_view key);

private:
    std::unordered_map<std::string, std::string> texts_;
};

struct EntryType {
    std::string iconKey;
    std::string description;
};

// The icon and the description the entry list shows for an entry whose file
// part is `fileName`.
EntryType DescribeEntry(std::string_view fileName, const ArchiveEntry& entry, std::string_view formatTag,
                        TypeTextCache& texts);

// The description alone, as the list export asks for it: the list's rules,
// except that the BAG and ART raw entries get no suffix and a set of
// extensions (and TEX in the ZIP family) get the empty text.
std::string GetFileTypeDescription(const std::string& entryName, const ArchiveEntry& entry,
                                   const std::string& formatTag);
// The same for entry `entryIndex` of the open archive; `entryName` is the
// part after the entry's last folder separator.
std::string GetFileTypeDescription(const OpenArchive& archive, const std::string& entryName,
                                   std::size_t entryIndex);

}  // namespace cvc::browser
