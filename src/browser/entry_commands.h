#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/extraction.h"
#include "browser/open_archive.h"
#include "foundation/default_program.h"
#include "foundation/progress.h"
#include "foundation/prompter.h"
#include "foundation/result.h"

namespace cvc::browser {

// Which picture conversions the extract sub-menus offer, and whether the
// grey "no conversion" notice shows instead.
struct ConversionItems {
    bool bmp = false;
    bool m8 = false;
    bool wal = false;
    bool tga = false;
    bool tga24 = false;
    bool noConvert = true;
    bool operator==(const ConversionItems&) const = default;
};

// By WAD lump type: 66 and 69 convert to BMP and both TGA forms, 67 and 68
// also to M8 and WAL; any other type converts to nothing.
ConversionItems ConversionItemsForLump(std::int32_t lumpType);

// The items of the several-entries menu: the conversions that every selected
// lump allows, so that a picture selection in a WAD that also holds its
// palette or other lumps still converts; the notice when none is left.
ConversionItems ConversionItemsForSelection(const std::vector<std::int32_t>& selectedLumpTypes);

bool IsWadTag(const std::string& formatTag);

// The preview kind of a clicked entry: "RAWART" for ART tiles, "wad2or3" for
// WAD picture lumps, else the listed name after its first ".".
std::string PreviewKind(const std::string& formatTag, const std::string& listedName, std::int32_t lumpType);

// Formats whose tree folders offer "extract the sub-folders".
bool FolderMenuOffered(const std::string& formatTag);

// The stored name of a PACK entry renamed in the list: the typed text with
// blanks and separators turned to "_", below the selected folder.
std::string RenamedPakName(const std::string& folderKey, const std::string& typed);

// The entry name of a file dropped on a PACK archive: its file name below
// the selected folder, lower-cased, blanks turned to "_".
std::string DroppedEntryName(const std::string& folderKey, const std::filesystem::path& dropped);

using foundation::DefaultProgramFromCommand;

// The fallback program for entries without an association: DEFPrg, whose
// default is the classes root's default program; empty when it names no file.
std::string FallbackProgram();

// A copy of an entry in the private temporary folder under its own file name
// (a copy of the same name made earlier is replaced). For the open-with and
// edit commands and for a drag of one entry.
foundation::Result<std::filesystem::path> MakeTempCopy(const OpenArchive& archive, std::size_t index,
                                                       foundation::Progress* progress, bool rawWhenDotless = false,
                                                       foundation::Prompter* prompter = nullptr);

// Copies of several entries for a drag out; names that would collide get
// numbers. Any failure removes the copies already made. `status` is told
// each entry's name, size and the time left, as a selection extraction
// tells them.
foundation::Result<std::vector<std::filesystem::path>> MakeTempCopies(const OpenArchive& archive,
                                                                      const std::vector<std::size_t>& indexes,
                                                                      foundation::Progress& progress,
                                                                      foundation::Prompter* prompter = nullptr,
                                                                      const StatusSink& status = {});

}  // namespace cvc::browser
