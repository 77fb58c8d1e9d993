#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/archive.h"
#include "foundation/prompter.h"

namespace cvc::drivers {

// The separator a click on a tree node lists with.
enum class NodeListing {
    Backslash,
    Slash,
    ArchiveOwn,  // the archive's own separator ("/" only when it has one)
};

// Which picture conversions the entries of a format offer.
enum class PictureKind {
    None,
    QuakeLumps,     // WAD2 lumps, by lump type (DataX)
    HalfLifeLumps,  // WAD3 lumps, by lump type (DataX)
    ArtTiles,  // DataX x DataY bytes, column by column
};

// One row per format tag (the status bar's format panel text): everything
// the program asks about a format, from the open frame to the commands.
// Rows are written with designated initialisers, in this order.
struct FormatRow {
    std::string_view tag;
    std::string_view procedure;  // open procedure name as registered
    std::string_view otherProcedure = {};  // a second procedure that gives the same tag, or empty
    std::string_view rootIconKey;
    char separator = 0;  // tree separator, 0 = flat
    std::string_view messageKey = {};  // "ERR3nn": the format error box; empty: refused silently
    std::string_view damagedKey = {};  // the damaged-archive box when it differs from messageKey
    foundation::Icon notThisIcon = foundation::Icon::Warning;
    foundation::Icon damagedIcon = foundation::Icon::Warning;

    // Commands of the main window.
    NodeListing nodeListing = NodeListing::Backslash;
    char searchSeparator = '\\';
    bool folderMenu = false;        // tree folders offer "extract the sub-folders"
    bool editable = false;          // the PAK editing commands (when the option allows creation)
    bool caseBlindFolders = false;  // folders differing only in case are one folder
    bool rawWhenDotless = true;     // folder extraction adds ".raw" to a name without any "."
    PictureKind pictures = PictureKind::None;
    std::string_view gamePalette = {};  // the palette a picture conversion offers first; empty: none
    bool scannerFindings = false;   // the archive shows a scan's findings
    std::string_view exportUndescribed = {};  // an entry extension the exported list leaves without description

    // The open frame.
    char firstPhase = 0;    // the status bar's phase letter from the start of the open; 0: none
    int progressScale = 0;  // the reading loop's share of the bar; 0: 15 with a separator, else 100
    bool sortStep = true;   // with a separator: FinishArchive sorts and builds the tree
    std::string_view gameLabel = {};  // empty: not written
    bool listsItself = false;  // the driver fills the entry list itself; the dispatch lists nothing

    std::vector<std::string_view> extensions = {};  // upper-case, without dot; filled from the extension table

    bool wadLumps() const { return pictures == PictureKind::QuakeLumps || pictures == PictureKind::HalfLifeLumps; }
    // Its pictures carry their own colours, so no palette is asked for.
    bool ownColours() const { return pictures == PictureKind::HalfLifeLumps; }
    // "Not this format": the signature did not match; the fallbacks may try.
    Refusal NotThisFormat(const std::filesystem::path& path) const;
    // The signature matched but the directory does not fit the file.
    Refusal Damaged(const std::filesystem::path& path) const;
};

// The row of a tag; an unknown tag gives an empty row (no capabilities).
const FormatRow& FormatOf(std::string_view tag);
const FormatRow* FindFormat(std::string_view tag);
const std::vector<FormatRow>& FormatTable();

// The listing of the root folder that follows an open.
enum class RootListing {
    None,        // the list stays as the driver left it
    Backslash,   // names split at "\"
    Slash,       // names split at "/"
    SlashNames,  // the archive's own separator
};

// The one extension list, in the order of the open dialog. Open procedures
// are reached by name through the driver registry; a hub ("OpenPAKHub")
// tests the file's head. The two VOL formats share the procedure name
// OpenVOL and register under their module's name.
struct ExtensionRow {
    std::string_view extension;
    std::string_view procedure;  // an open procedure, a hub, or empty: no driver
    RootListing listing;         // hubs: their own rows decide
    int associationRank;         // place in the association repair; 0: not associated
};
const std::vector<ExtensionRow>& ExtensionTable();
const ExtensionRow* FindExtensionRow(std::string_view extension);

// `bytes` at `offset` of a file's head. A head too short to hold them never
// matches.
struct Signature {
    std::size_t offset = 0;
    std::string_view bytes{};
    bool Matches(std::string_view head) const;
};

enum class MagicTest {
    Magic,         // the row's signature
    WestwoodSize,  // the first 4 bytes as a signed number n with 4 < n < length and n < 65535
    Always,
};

// One row of a magic-testing hub; a hub's rows are tested in order.
struct HubRow {
    std::string_view hub;
    MagicTest test;
    Signature signature;
    std::string_view procedure;
    RootListing listing;
};
const std::vector<HubRow>& HubTable();

// One signature of the fallback dispatcher: the gate decides that the row is
// the one; a row with a confirmation that then fails opens nothing.
struct FallbackRow {
    Signature gate;
    Signature confirm;  // empty bytes: no second test
    std::string_view procedure;
    RootListing listing;
};
const std::vector<FallbackRow>& FallbackTable();

// The game entries of the open dialog after the compatible-files entries.
struct GameFilter {
    std::string_view description;  // fixed: game names are not translated
    std::string_view patterns;     // joined by ";"
};
const std::vector<GameFilter>& GameFilters();

// The extensions whose association start-up repairs, in order.
std::vector<std::string_view> AssociatedExtensions();

}  // namespace cvc::drivers
