/*
 * Holds the fixed knowledge about archive formats: how each one words its refusals and separates
 * folders, which procedure an extension leads to, which bytes identify a file and which file
 * filters exist. The tables are joined by plain strings: extension and hub rows name a procedure,
 * and FormatTable compares those names with its own rows, once on first use, to fill in each row's
 * extensions. Drivers then fetch their row by tag through FormatOf and build their refusals from
 * it. The tables are constant function-local statics, so pointers and references into them stay
 * valid until the program exits.
 */
#include "drivers/format_table.h"

#include <algorithm>

namespace cvc::drivers {

namespace {

using foundation::Icon;
using L = RootListing;
using enum MagicTest;

constexpr Icon kInfo = Icon::Information;

// The extensions come from the extension table.
std::vector<FormatRow> Rows() {
    // Designated initialisers must follow the declaration order of FormatRow, and a field left out
    // takes the struct's default. The tag is the key and has to be unique, because FindFormat
    // stops at the first match. The procedure need not be: WAD2 and WAD3 share OpenWAD2 and differ
    // in icon, pictures and palette. The two OpenVOL procedures carry a prefix because the tables
    // know procedures by text alone, and the bare name would not tell them apart. The compiler
    // checks none of these strings: a procedure that no extension or hub row names just leaves the
    // row without extensions.
    return {
        {.tag = "PACK", .procedure = "OpenQPACK", .rootIconKey = "pack", .separator = '/', .messageKey = "ERR304",
         .damagedKey = "ERR203", .notThisIcon = kInfo, .nodeListing = NodeListing::Slash, .searchSeparator = '/',
         .folderMenu = true, .editable = true, .firstPhase = 'R', .progressScale = 10},
        {.tag = "WAD2", .procedure = "OpenWAD2", .rootIconKey = "quake", .damagedKey = "ERR203",
         .pictures = PictureKind::QuakeLumps, .gamePalette = "Quake"},
        {.tag = "WAD3", .procedure = "OpenWAD2", .rootIconKey = "halflife", .damagedKey = "ERR203",
         .pictures = PictureKind::HalfLifeLumps, .gamePalette = "Quake 2"},
        {.tag = "KSGRP", .procedure = "OpenGRP", .rootIconKey = "duke3d", .messageKey = "ERR301", .notThisIcon = kInfo,
         .damagedIcon = kInfo, .firstPhase = 'O'},
        {.tag = "ART", .procedure = "OpenART", .rootIconKey = "duke3d", .messageKey = "ERR310", .notThisIcon = kInfo,
         .damagedIcon = kInfo, .pictures = PictureKind::ArtTiles, .gamePalette = "Duke Nukem 3D"},
        {.tag = "HOG", .procedure = "OpenHOG", .rootIconKey = "descent", .messageKey = "ERR300", .notThisIcon = kInfo},
        {.tag = "HOG2", .procedure = "OpenHOG", .rootIconKey = "descent3", .messageKey = "ERR300",
         .notThisIcon = kInfo},
        {.tag = "POD", .procedure = "OpenPOD", .rootIconKey = "none", .separator = '\\', .messageKey = "ERR305",
         .notThisIcon = kInfo, .folderMenu = true},
        {.tag = "H3SND", .procedure = "OpenSND", .rootIconKey = "heroes3", .messageKey = "ERR309",
         .notThisIcon = kInfo, .damagedIcon = kInfo},
        {.tag = "SDT", .procedure = "OpenSDT", .rootIconKey = "dungeonkeeper2", .messageKey = "ERR307",
         .notThisIcon = kInfo, .damagedIcon = kInfo, .firstPhase = 'O'},
        {.tag = "DWFB", .procedure = "OpenDWFB", .rootIconKey = "dungeonkeeper2", .separator = '\\',
         .messageKey = "ERR308", .notThisIcon = kInfo, .folderMenu = true, .firstPhase = 'O'},
        {.tag = "RFFL", .procedure = "OpenRFFL", .rootIconKey = "avp", .separator = '\\', .messageKey = "ERR315",
         .notThisIcon = kInfo, .folderMenu = true, .sortStep = false},
        {.tag = "CFFL", .procedure = "OpenCFFL", .rootIconKey = "avp", .messageKey = "ERR315", .firstPhase = 'O',
         .listsItself = true},
        {.tag = "MTF", .procedure = "OpenMTF", .rootIconKey = "darkstone", .separator = '\\', .messageKey = "ERR203",
         .folderMenu = true, .firstPhase = 'O'},
        {.tag = "ZIP", .procedure = "OpenZIP", .rootIconKey = "zip", .separator = '/', .messageKey = "ERR303",
         .notThisIcon = kInfo, .nodeListing = NodeListing::Slash, .searchSeparator = '/', .folderMenu = true,
         .caseBlindFolders = true, .rawWhenDotless = false, .exportUndescribed = "TEX",
         .firstPhase = 'L'},
        {.tag = "IWAD", .procedure = "OpenIWAD", .rootIconKey = "dungeonkeeper2", .separator = '\\',
         .messageKey = "ERR313", .notThisIcon = kInfo, .damagedIcon = kInfo, .folderMenu = true, .gameLabel = "-"},
        {.tag = "PWAD", .procedure = "OpenIWAD", .rootIconKey = "dungeonkeeper2", .separator = '\\',
         .messageKey = "ERR313", .notThisIcon = kInfo, .damagedIcon = kInfo, .folderMenu = true, .gameLabel = "-"},
        {.tag = "VPVP", .procedure = "OpenVP", .rootIconKey = "freespace", .separator = '\\', .messageKey = "ERR302",
         .notThisIcon = kInfo, .damagedIcon = kInfo, .folderMenu = true, .firstPhase = 'R',
         .gameLabel = "Descent/Conflict Freespace"},
        {.tag = "GOB 2.0", .procedure = "OpenGOB", .rootIconKey = "indiana3d", .separator = '\\',
         .messageKey = "ERR320", .folderMenu = true, .firstPhase = 'O',
         .gameLabel = "Indiana Jones and the Infernal Machine"},
        {.tag = "GOB 1.0", .procedure = "OpenDGOB", .rootIconKey = "indiana3d", .messageKey = "ERR320",
         .firstPhase = 'O', .gameLabel = "Dark Forces"},
        {.tag = "WWPAK", .procedure = "OpenWWPAK", .rootIconKey = "dune2", .damagedKey = "ERR203",
         .notThisIcon = kInfo, .damagedIcon = kInfo, .gameLabel = "Dune 2"},
        {.tag = "RFH/RFD", .procedure = "OpenRFH_RFD", .rootIconKey = "dune3", .separator = '\\',
         .damagedKey = "ERR203", .folderMenu = true},
        {.tag = "GABA", .procedure = "OpenBAG", .rootIconKey = "dune3", .messageKey = "ERR338", .notThisIcon = kInfo,
         .damagedIcon = kInfo, .gameLabel = "Emperor: Battle for Dune"},
        {.tag = "MDK-T1", .procedure = "OpenMDK1", .rootIconKey = "mdk", .messageKey = "ERR311", .gameLabel = "MDK"},
        {.tag = "DRS", .procedure = "OpenDRS", .rootIconKey = "aoe2", .messageKey = "ERR316", .notThisIcon = kInfo,
         .damagedIcon = kInfo, .gameLabel = "Age of Empires 2"},
        {.tag = "PFF2", .procedure = "OpenPFF", .rootIconKey = "deltaforce", .messageKey = "ERR318",
         .gameLabel = "Delta Force"},
        {.tag = "PFF3", .procedure = "OpenPFF", .rootIconKey = "deltaforce3", .messageKey = "ERR318",
         .gameLabel = "Delta Force"},
        {.tag = "FNYS", .procedure = "OpenSYN", .rootIconKey = "nice2", .messageKey = "ERR321",
         .gameLabel = "Breackneck / Excessive Speed"},
        {.tag = "APUK", .procedure = "OpenAPUK", .rootIconKey = "mortyr", .messageKey = "ERR314",
         .gameLabel = "Mortyr", .listsItself = true},
        {.tag = "DTA/CNT", .procedure = "OpenDTA_CNT", .rootIconKey = "hiddendangerous", .separator = '\\',
         .messageKey = "ERR317", .folderMenu = true, .gameLabel = "Hidden & Dangerous"},
        {.tag = "PVOL", .procedure = "ZCR_Tribes.OpenVOL", .rootIconKey = "tribes", .separator = '\\',
         .messageKey = "ERR319", .folderMenu = true, .progressScale = 25, .gameLabel = "Tribes"},
        {.tag = "ZFS", .procedure = "OpenZFS", .rootIconKey = "i82", .messageKey = "ERR325", .notThisIcon = kInfo,
         .damagedIcon = kInfo, .gameLabel = "Interstate"},
        {.tag = "FAR!", .procedure = "OpenFAR", .rootIconKey = "thesims", .separator = '\\', .messageKey = "ERR322",
         .notThisIcon = kInfo, .damagedIcon = kInfo, .folderMenu = true, .gameLabel = "The Sims"},
        {.tag = "BIFF", .procedure = "OpenBIFF", .rootIconKey = "blackisle", .messageKey = "ERR323",
         .notThisIcon = kInfo, .damagedIcon = kInfo, .gameLabel = "-", .listsItself = true},
        {.tag = "F8P", .procedure = "OpenFF8", .rootIconKey = "ff8", .messageKey = "ERR324", .notThisIcon = kInfo,
         .damagedIcon = kInfo, .gameLabel = "Final Fantasy 8 PAK"},
        // The driver sorts: top-folder names move to the root in between
        {.tag = "LEMBOX", .procedure = "OpenBOX", .rootIconKey = "lemmings", .separator = '\\', .messageKey = "ERR326",
         .notThisIcon = kInfo, .damagedIcon = kInfo, .sortStep = false, .gameLabel = "Lemmings Revolution"},
        {.tag = "RL/GJD", .procedure = "OpenRL", .otherProcedure = "OpenGJD", .rootIconKey = "rl_gjd",
         .messageKey = "ERR327", .damagedKey = "ERR203"},
        {.tag = "Nascar DAT", .procedure = "OpenNascarDAT", .rootIconKey = "nascar", .messageKey = "ERR203"},
        {.tag = "AWF", .procedure = "OpenAWF", .rootIconKey = "qvgdm", .messageKey = "ERR203"},
        {.tag = "BKF", .procedure = "OpenBKF", .rootIconKey = "motoracer", .separator = '\\', .messageKey = "ERR203",
         .gameLabel = "Moto Racer"},
        {.tag = "VOLN", .procedure = "ZCR_EarthSiege2.OpenVOL", .rootIconKey = "earthsiege2", .separator = '\\',
         .messageKey = "ERR328", .notThisIcon = kInfo, .damagedIcon = kInfo, .firstPhase = 'O',
         .gameLabel = "Earth Siege 2"},
        {.tag = "DIR", .procedure = "OpenDIR", .rootIconKey = "wormsa", .separator = '\\', .messageKey = "ERR329",
         .notThisIcon = kInfo, .damagedIcon = kInfo, .gameLabel = "Worms Armageddon"},
        {.tag = "GDAT", .procedure = "OpenGDAT", .rootIconKey = "gunlok", .messageKey = "ERR331", .notThisIcon = kInfo,
         .damagedIcon = kInfo},
        {.tag = "DDRV", .procedure = "OpenDDRV", .rootIconKey = "none", .messageKey = "ERR332", .notThisIcon = kInfo,
         .damagedIcon = kInfo},
        {.tag = "REZ", .procedure = "OpenREZ", .rootIconKey = "lith", .separator = '\\', .messageKey = "ERR330",
         .notThisIcon = kInfo, .damagedIcon = kInfo},
        {.tag = "GZP", .procedure = "OpenGZP", .rootIconKey = "giants", .messageKey = "ERR333", .notThisIcon = kInfo,
         .damagedIcon = kInfo},
        {.tag = "DNI", .procedure = "OpenDNI", .rootIconKey = "realmyst", .separator = '\\', .messageKey = "ERR334",
         .notThisIcon = kInfo, .damagedIcon = kInfo, .gameLabel = "realMyst 3D"},
        {.tag = "SAD", .procedure = "OpenSAD", .rootIconKey = "blackandwhite", .separator = '\\',
         .messageKey = "ERR335", .notThisIcon = kInfo, .damagedIcon = kInfo, .firstPhase = 'O',
         .gameLabel = "Black & White"},
        {.tag = "PKR2", .procedure = "OpenPKR", .rootIconKey = "tonyhawk", .separator = '/', .messageKey = "ERR336",
         .notThisIcon = kInfo, .damagedIcon = kInfo, .nodeListing = NodeListing::Slash,
         .gameLabel = "Tony Hawk Pro Skater 2"},
        {.tag = "XCR", .procedure = "OpenXCR", .rootIconKey = "warlordbc", .separator = '\\', .messageKey = "ERR337",
         .notThisIcon = kInfo, .damagedIcon = kInfo, .gameLabel = "Warlords Battlecry"},
        {.tag = "EIRES", .procedure = "OpenEIRES", .rootIconKey = "evilislands", .separator = '\\',
         .messageKey = "ERR339", .notThisIcon = kInfo, .damagedIcon = kInfo, .folderMenu = true},
        {.tag = "PBO", .procedure = "OpenPBO", .rootIconKey = "opflash", .separator = '/', .damagedKey = "ERR203",
         .nodeListing = NodeListing::ArchiveOwn, .folderMenu = true},
        {.tag = "Sift", .procedure = "OpenSKF", .rootIconKey = "siftrake", .messageKey = "ERR306",
         .scannerFindings = true, .gameLabel = "-", .listsItself = true},

    };
}

// Tells whether an extension whose row names `target` can end up in `procedure`, either directly
// or through a hub that picks a procedure by the file's content. For the extension PAK the target
// is OpenPAKHub, which is not OpenFF8 itself, but one of that hub's rows names OpenFF8, so the
// answer is true. The hub's test and signature are ignored, as the question is what could open
// such a file and not what opens a given one.
bool Reaches(std::string_view target, std::string_view procedure) {
    if (target == procedure) return true;
    // Only one step is followed: a hub row that named another hub would not lead on to that hub's
    // procedures. The first hit returns, so OpenWAD2, which stands twice under OpenWADHub, still
    // counts once for the extension.
    for (const auto& hub : HubTable())
        if (hub.hub == target && hub.procedure == procedure) return true;
    return false;
}

// Common part of both refusals. The key is looked up elsewhere as a message, and `recognised`
// records whether the file was of this format at all, which the key alone cannot say because a row
// may use one key for both cases.
Refusal MakeRefusal(std::string_view key, const std::filesystem::path& path, Icon icon, bool recognised) {
    Refusal r;
    r.message.key = std::string(key);
    // Without a key there is no message for the path to appear in, so the path stays empty too.
    r.message.path = key.empty() ? std::string() : path.string();
    r.message.icon = icon;
    r.recognised = recognised;
    return r;
}

}  // namespace

// For a file that does not carry this format's marks. The key is passed on as it is, with no
// fallback: a row with an empty messageKey yields a refusal with neither key nor path. The PACK
// row gives ERR304 here and ERR203 from Damaged.
Refusal FormatRow::NotThisFormat(const std::filesystem::path& path) const {
    return MakeRefusal(messageKey, path, notThisIcon, false);
}

// For a file that is of this format but whose contents do not hold together, such as a PBO with a
// negative entry size or a Final Fantasy 8 pack with a stream running past the end of the file.
// This one is marked as recognised.
Refusal FormatRow::Damaged(const std::filesystem::path& path) const {
    // A row without a damagedKey of its own falls back to messageKey, so one key can serve both
    // cases; the icon has no such fallback and comes from damagedIcon either way. PBO sets
    // damagedKey and gets ERR203, while F8P sets only messageKey and gets ERR324 for both.
    return MakeRefusal(damagedKey.empty() ? messageKey : damagedKey, path, damagedIcon, true);
}

// The rows from Rows() with the derived fields filled in. Code that needs extensions or a usable
// progressScale has to come through here, because Rows() returns neither in its final form.
const std::vector<FormatRow>& FormatTable() {
    // The language runs this initialiser once, even when several threads arrive together. It calls
    // ExtensionTable and, through Reaches, HubTable, which are built on first use in the same way,
    // so no start-up order matters. Neither of them may call back into FormatTable, as that would
    // re-enter an initialisation still under way.
    static const std::vector<FormatRow> table = [] {
        std::vector<FormatRow> rows = Rows();
        for (auto& row : rows) {
            // A scale of 0 means that the row did not choose one: it becomes 15 when the format
            // has a folder separator and 100 when it has none. PACK's 10 and PVOL's 25 are kept.
            // The loop below then appends extensions in the order of ExtensionTable, so WWPAK gets
            // PAK through its hub and then TLK directly. The either-or condition adds an extension
            // once even if both procedures match, as for RL/GJD, which gets GJD and RL. The test
            // for an empty otherProcedure is needed because the NOB extension has an empty
            // procedure: two empty names compare equal, and NOB would land in every row that has
            // no second procedure.
            if (row.progressScale == 0) row.progressScale = row.separator ? 15 : 100;
            for (const auto& ext : ExtensionTable())
                if (Reaches(ext.procedure, row.procedure) ||
                    (!row.otherProcedure.empty() && Reaches(ext.procedure, row.otherProcedure)))
                    row.extensions.push_back(ext.extension);
        }
        return rows;
    }();
    return table;
}

// Finds a row by its exact tag, case included; "wad2" does not find WAD2. The tag is not always
// the file's magic: KSGRP and LEMBOX, for instance, are names used by these tables only. The
// result is null for an unknown tag, and otherwise points into the static table, so the caller
// must not free it.
const FormatRow* FindFormat(std::string_view tag) {
    for (const auto& row : FormatTable())
        if (row.tag == tag) return &row;
    return nullptr;
}

// The same lookup for callers that want a row in any case, such as drivers asking for their own
// format. An unknown tag is not reported: the caller gets a default row, so a driver's tag has to
// match the spelling in Rows() exactly.
const FormatRow& FormatOf(std::string_view tag) {
    // One shared default row, static so that the returned reference outlives the call. It did not
    // pass through FormatTable, so it has no derived extensions and its progressScale is not
    // adjusted.
    static const FormatRow none;
    const FormatRow* row = FindFormat(tag);
    return row ? *row : none;
}

// Maps an extension to the procedure that opens it, or to a hub when files with that extension
// come in several formats. Each extension stands here once, since FindExtensionRow would never get
// to a second row.
const std::vector<ExtensionRow>& ExtensionTable() {
    // Extensions are in upper case and without the dot. Those that lead to a hub carry L::None,
    // because the listing then comes from the hub row chosen. The number is the association rank:
    // 0, as for PBO and SYN, keeps the extension out of AssociatedExtensions, and the others run
    // from 1 to 51 without repeats. The row order decides the order of extensions within a
    // format's row.
    static const std::vector<ExtensionRow> table = {
        {"ART", "OpenART", L::Backslash, 1},
        {"AWF", "OpenAWF", L::Backslash, 51},
        {"BAG", "OpenBAG", L::Backslash, 50},
        {"BKF", "OpenBKF", L::Backslash, 35},
        {"BIF", "OpenBIFF", L::None, 28},
        {"BOX", "OpenBOX", L::Backslash, 30},
        {"CRF", "OpenZIP", L::Backslash, 2},
        {"DAT", "OpenDATHub", L::None, 34},
        {"DIR", "OpenDIR", L::Backslash, 36},
        {"DNI", "OpenDNI", L::Backslash, 41},
        {"DRS", "OpenDRS", L::Backslash, 3},
        {"DTA", "OpenDTA_CNT", L::Backslash, 4},
        {"FAR", "OpenFAR", L::Backslash, 27},
        {"FFL", "OpenRFFL", L::None, 5},
        {"GJD", "OpenGJD", L::Backslash, 37},
        {"GOB", "OpenGOBHub", L::None, 21},
        {"GRO", "OpenZIP", L::Backslash, 43},
        {"GRP", "OpenGRP", L::Backslash, 6},
        {"GZP", "OpenGZP", L::Backslash, 42},
        {"HAL", "OpenAPUK", L::None, 7},
        {"HOG", "OpenHOG", L::Backslash, 8},
        {"SKF", "OpenSKF", L::None, 9},
        {"MGZ", "OpenZIP", L::Backslash, 40},
        {"MN3", "OpenHOG", L::Backslash, 10},
        {"MTF", "OpenMTF", L::None, 11},
        {"NOB", "", L::None, 31},
        {"PAC", "OpenPACHub", L::None, 48},
        {"PAK", "OpenPAKHub", L::None, 12},
        {"PBO", "OpenPBO", L::SlashNames, 0},
        {"PFF", "OpenPFF", L::Backslash, 22},
        {"PK3", "OpenZIP", L::Backslash, 13},
        {"PKR", "OpenPKR", L::Slash, 45},
        {"POD", "OpenPOD", L::None, 14},
        {"RES", "OpenRESHub", L::None, 39},
        {"REZ", "OpenREZ", L::Backslash, 38},
        {"RFH", "OpenRFH_RFD", L::Backslash, 49},
        {"RL", "OpenRL", L::Backslash, 32},
        {"RVI", "OpenZIP", L::Backslash, 23},
        {"RVR", "OpenZIP", L::Backslash, 25},
        {"RVM", "OpenZIP", L::Backslash, 24},
        {"SAD", "OpenSAD", L::Backslash, 44},
        {"SDT", "OpenSDT", L::Backslash, 17},
        {"SND", "OpenSND", L::Backslash, 15},
        {"SNI", "OpenMDK1", L::Backslash, 16},
        {"SYN", "OpenSYN", L::Backslash, 0},
        {"TLK", "OpenWWPAK", L::Backslash, 33},
        {"VL2", "OpenZIP", L::Backslash, 47},
        {"VOL", "OpenVOLHub", L::None, 26},
        {"VP", "OpenVP", L::Backslash, 18},
        {"WAD", "OpenWADHub", L::None, 19},
        {"XCR", "OpenXCR", L::Backslash, 46},
        {"ZFS", "OpenZFS", L::Backslash, 29},
        {"ZIP", "OpenZIP", L::Backslash, 20},
    };
    return table;
}

// Compares exactly, so the caller has to pass the extension as the table spells it: "ZIP" is
// found, while "zip" and ".ZIP" give null. A row that is found can still have an empty procedure,
// as NOB does.
const ExtensionRow* FindExtensionRow(std::string_view extension) {
    for (const auto& row : ExtensionTable())
        if (row.extension == extension) return &row;
    return nullptr;
}

// Tests whether `head`, the bytes from the start of a file, holds this signature at its offset.
// The comparison is byte for byte and case counts. An empty signature at offset 0 matches every
// head, an empty one included.
bool Signature::Matches(std::string_view head) const {
    // A head too short to hold the whole signature is a plain mismatch. The check also protects
    // substr, which throws when the offset lies past the end. PFF2 at offset 4 needs 4 + 4 = 8
    // bytes, so a 7-byte head fails here, and an 8-byte one is compared over bytes 4 to 7.
    if (head.size() < offset + bytes.size()) return false;
    return head.substr(offset, bytes.size()) == bytes;
}

// For extensions shared by several formats, lists the procedures a hub can hand a file to and the
// test that belongs to each. Reaches reads the same rows to work out a format's extensions, so a
// row added here also adds the hub's extension to every format with that procedure.
const std::vector<HubRow>& HubTable() {
    // Magic rows carry a signature; Always and WestwoodSize rows leave it empty, and an empty one
    // says nothing about the file. An Always row stands last in its hub, as Nascar DAT after
    // FILECHNK and EIRES after DDRV, so that a search from the top can still reach the rows above
    // it. The two GOB formats differ in the fourth byte, a space or a line feed, so the signature
    // must keep it. OpenPACHub has a single Always row, which is how PAC becomes one of ZIP's
    // extensions.
    static const std::vector<HubRow> table = {
        {"OpenWADHub", Magic, {0, "DWFB"}, "OpenDWFB", L::Backslash},
        {"OpenWADHub", Magic, {0, "IWAD"}, "OpenIWAD", L::None},
        {"OpenWADHub", Magic, {0, "PWAD"}, "OpenIWAD", L::None},
        {"OpenWADHub", Magic, {0, "WAD2"}, "OpenWAD2", L::Backslash},
        {"OpenWADHub", Magic, {0, "WAD3"}, "OpenWAD2", L::Backslash},
        {"OpenGOBHub", Magic, {0, "GOB "}, "OpenGOB", L::Backslash},
        {"OpenGOBHub", Magic, {0, "GOB\n"}, "OpenDGOB", L::Backslash},
        {"OpenDATHub", Magic, {0, "FILECHNK"}, "OpenGDAT", L::Backslash},
        {"OpenDATHub", Always, {}, "OpenNascarDAT", L::Backslash},
        {"OpenPAKHub", Magic, {0, "PACK"}, "OpenQPACK", L::Slash},
        {"OpenPAKHub", WestwoodSize, {}, "OpenWWPAK", L::Backslash},
        {"OpenPAKHub", Magic, {0, "F8P"}, "OpenFF8", L::Backslash},
        {"OpenPACHub", Always, {}, "OpenZIP", L::Backslash},
        {"OpenRESHub", Magic, {0, "DDRV"}, "OpenDDRV", L::Slash},
        {"OpenRESHub", Always, {}, "OpenEIRES", L::Backslash},
        {"OpenVOLHub", Magic, {0, "PVOL"}, "ZCR_Tribes.OpenVOL", L::Backslash},
        {"OpenVOLHub", Magic, {0, "VOLN"}, "ZCR_EarthSiege2.OpenVOL", L::Backslash},
    };
    return table;
}

// Maps leading bytes to a procedure without regard to the extension. Formats that have no fixed
// bytes to test, such as PBO, whose files begin directly with a name, have no row here and depend
// on their extension. Rows name procedures and not format tags, so WAD2 and WAD3 both lead to
// OpenWAD2.
const std::vector<FallbackRow>& FallbackTable() {
    // No first signature at offset 0 is the beginning of another, so those rows cannot compete for
    // one file; a shorter one added later would make the order matter. Where a second signature is
    // given it covers bytes the first does not: "byAZ" follows "FAR!", and the REZ text repeats
    // the first 4 bytes and runs on to 36. The REZ and DRS texts are the longest here, so a head
    // of under 36 bytes cannot match them in full. The listing belongs to the row and not to the
    // procedure: OpenWAD2 has None here but Backslash in HubTable.
    static const std::vector<FallbackRow> table = {
        {{0, "\x3C\xE2\x9C\x01"}, {}, "OpenEIRES", L::Backslash},
        {{0, "APUK"}, {}, "OpenAPUK", L::None},
        {{0, "BIFF"}, {}, "OpenBIFF", L::None},
        {{0, "DDRV"}, {}, "OpenDDRV", L::Backslash},
        {{0, "DIR\x1A"}, {}, "OpenDIR", L::Backslash},
        {{0, "Dirt"}, {}, "OpenDNI", L::Backslash},
        {{0, "DTA_"}, {}, "OpenDTA_CNT", L::Backslash},
        {{0, "DWFB"}, {}, "OpenDWFB", L::Backslash},
        {{0, "FAR!"}, {4, "byAZ"}, "OpenFAR", L::None},
        {{0, "FNYS"}, {}, "OpenSYN", L::Backslash},
        {{0, "HOG2"}, {}, "OpenHOG", L::Backslash},
        {{0, "SKFi"}, {}, "OpenSKF", L::None},
        {{0, "IWAD"}, {}, "OpenIWAD", L::None},
        {{0, "PWAD"}, {}, "OpenIWAD", L::None},
        {{0, "KenS"}, {0, "KenSilverman"}, "OpenGRP", L::Backslash},
        // The PAK reader shows its root entries itself; here that listing is ours.
        {{0, "PACK"}, {}, "OpenQPACK", L::Slash},
        // A PFF file begins with its header size; the magic follows it.
        {{4, "PFF2"}, {}, "OpenPFF", L::Backslash},
        {{4, "PFF3"}, {}, "OpenPFF", L::Backslash},
        {{0, "PK\x03\x04"}, {}, "OpenZIP", L::None},
        {{0, "PKR2"}, {}, "OpenPKR", L::Slash},
        {{0, "PVOL"}, {}, "ZCR_Tribes.OpenVOL", L::Backslash},
        {{0, "\r\nRe"}, {0, "\r\nRezMgr Version 1 Copyright (C) 199"}, "OpenREZ", L::Backslash},
        {{0, "ZFS3"}, {}, "OpenZFS", L::Backslash},
        {{0, "RFFL"}, {}, "OpenRFFL", L::None},
        {{0, "VOLN"}, {}, "ZCR_EarthSiege2.OpenVOL", L::Backslash},
        {{0, "VPVP"}, {}, "OpenVP", L::Backslash},
        {{0, "xcr "}, {0, "xcr File 1.00"}, "OpenXCR", L::Backslash},
        {{0, "WAD2"}, {}, "OpenWAD2", L::None},
        {{0, "WAD3"}, {}, "OpenWAD2", L::None},
        {{0, "F8P"}, {}, "OpenFF8", L::Backslash},
        {{0, "DHF"}, {}, "OpenHOG", L::Backslash},
        {{0, "Copyright (c) 1997 Ensemble Studios."}, {}, "OpenDRS", L::Backslash},
    };
    return table;
}

// Pairs of a label and a file pattern, one per game and not per format, so the same pattern comes
// back under many labels and cannot serve as a key. Nothing here is derived from ExtensionTable:
// an extension added there gets no filter until a row is written by hand.
const std::vector<GameFilter>& GameFilters() {
    // The order is the one written here, as no code in this function sorts it. One entry can hold
    // several patterns separated by semicolons, as Revenant's does, and a pattern can be narrower
    // than an extension: Final Fantasy 8 takes only names that start with "disc", since many other
    // games use PAK too.
    static const std::vector<GameFilter> filters = {
        {"Age of Empires 2 DRS (*.DRS)", "*.drs"},
        {"American McGee Alice PK3 (*.PK3)", "*.pk3"},
        {"Alien Vs Predator FastFiLe (*.FFL)", "*.ffl"},
        {"Baldur's Gate BIFF (*.BIF)", "*.bif"},
        {"Baldur's Gate 2 BIFF (*.BIF)", "*.bif"},
        {"Black & White SAD (*.SAD)", "*.sad"},
        {"Blood REZ (*.REZ)", "*.rez"},
        {"Blood 2: The Chosen REZ (*.REZ)", "*.rez"},
        {"Breakneck FNYS (*.SYN)", "*.syn"},
        {"Championship Bass DDRV (*.RES)", "*.res"},
        {"DarkStone (*.MTF)", "*.mtf"},
        {"Delta Force PFF2/PFF3 (*.PFF)", "*.pff"},
        {"Delta Force 2 PFF2/PFF3 (*.PFF)", "*.pff"},
        {"Descent HOG (*.HOG)", "*.hog"},
        {"Descent 2 HOG (*.HOG)", "*.hog"},
        {"Descent 3 HOG2 (*.MN3, *.HOG)", "*.MN3"},
        {"Desperados: Wanted Dead or Alive PAC (*.PAC)", "*.PAC"},
        {"Doom IWAD & PWAD (*.WAD)", "*.wad"},
        {"Duke Nukem 3D ART (*.ART)", "*.art"},
        {"Duke Nukem 3D GROUP (*.GRP)", "*.grp"},
        {"Dune 2 PAK (*.PAK)", "*.pak"},
        {"Dungeon Keeper 2 DWFB (*.WAD)", "*.wad"},
        {"Dungeon Keeper 2 SDT (*.SDT)", "*.sdt"},
        {"Earthsiege 2 VOLN (*.VOL)", "*.vol"},
        {"Emperor: Battle for Dune GABA (*.BAG)", "*.bag"},
        {"Emperor: Battle for Dune RFH/RFD (*.RFH)", "*.rfh"},
        {"Evil Islands RES (*.RES)", "*.res"},
        {"Excessive Speed FNYS (*.SYN)", "*.syn"},
        {"Final Fantasy 8 PAK (DISC*.PAK)", "disc*.pak"},
        {"Freespace VP (*.VP)", "*.vp"},
        {"Freespace 2 VP (*.VP)", "*.vp"},
        {"Giants: Citizen Kabuto GZP (*.GZP)", "*.gzp"},
        {"Gunlok Sound DAT (*.DAT)", "*.dat"},
        {"Gunman Chronicle WAD (*.WAD)", "*.wad"},
        {"Half Life PACK (*.PAK)", "*.pak"},
        {"Half Life WAD3 (*.WAD)", "*.wad"},
        {"Hand of Fate PAK (*.PAK)", "*.pak"},
        {"Hand of Fate TLK (*.TLK)", "*.tlk"},
        {"Heavy Metal: F.A.K.K.2 PK3 (*.PK3)", "*.pk3"},
        {"Heretic 2 PACK (*.PAK)", "*.pak"},
        {"Heroes of Might & Magic 3 SND (*.SND)", "*.snd"},
        {"Hidden & Dangerous DTA/CNT (*.DTA)", "*.dta"},
        {"Siftrake File (*.SKF)", "*.skf"},
        {"Indiana Jones 3D GOB (*.GOB)", "*.gob"},
        {"Interstate '76 ZFSF (*.ZFS)", "*.zfs"},
        {"Interstate '82 ZFS3 (*.ZFS)", "*.zfs"},
        {"Lands of Lore PAK (*.PAK)", "*.pak"},
        {"Lands of Lore TLK (*.TLK)", "*.tlk"},
        {"Lemmings Revolution LEMBOX (*.BOX)", "*.box"},
        {"LithTech 3D Engine REZ (*.REZ)", "*.rez"},
        {"MDK Type 1 (*.SNI)", "*.sni"},
        {"Metal Gear Solid (*.MGZ)", "*.mgz"},
        {"Mortyr APUK (*.HAL)", "*.hal"},
        {"Moto Racer BKF (*.BKF)", "*.bkf"},
        {"N.I.C.E. 2 FNYS (*.SYN)", "*.syn"},
        {"Nascar Racing DAT (*.DAT)", "*.dat"},
        {"No One Lives Forever REZ (*.REZ)", "*.rez"},
        {"Operation Flashpoint PBO (*.PBO)", "*.pbo"},
        {"Planescape: Torment BIFF (*.BIF)", "*.bif"},
        {"PkWare ZIP (*.ZIP)", "*.zip"},
        {"Quake 1 PACK (*.PAK)", "*.pak"},
        {"Quake 1 WAD2 (*.WAD)", "*.wad"},
        {"Quake 2 PACK (*.PAK)", "*.pak"},
        {"Quake 3 Arena ZIP (*.PK3)", "*.pk3"},
        {"Qui veut gagner des millions? AWF (*.AWF)", "*.awf"},
        {"Revenant RVI/RVM/RVR (*.RV?)", "*.rvi;*.rvr;*.rvm"},
        {"realMyst 3D Dirt (*.DNI)", "*.dni"},
        {"Sanity: Ainken's Artifact REZ (*.REZ)", "*.rez"},
        {"Serious Sam GRO (*.GRO)", "*.gro"},
        {"Shadow Warrior GROUP (*.GRP)", "*.grp"},
        {"Shogo: Mobile Armor Division REZ (*.REZ)", "*.rez"},
        {"Soldier of Fortune PACK (*.PAK)", "*.pak"},
        {"System Shock 2 CRF (*.CRF)", "*.crf"},
        {"Tachyon PFF (*.PFF)", "*.pff"},
        {"Terminal Velocity POD (*.POD)", "*.pod"},
        {"The 11th Hour RL/GJD (*.GJD)", "*.gjd"},
        {"The 7th Guest RL/GJD (*.RL)", "*.rl"},
        {"The Sims FAR! (*.FAR)", "*.far"},
        {"Theme Park 2 DWFB (*.WAD)", "*.wad"},
        {"Theme Park 2 SDT (*.SDT)", "*.sdt"},
        {"Thief - The Dark Project CRF (*.CRF)", "*.crf"},
        {"Thief 2 - The Metal Age CRF (*.CRF)", "*.crf"},
        {"Tony Hawk Pro Skater 2 PKR2 (*.PKR)", "*.pkr"},
        {"Tribes VOL (*.VOL)", "*.vol"},
        {"Tribes Extreme VOL (*.VOL)", "*.vol"},
        {"Tribes 2 VL2 (*.VL2)", "*.vl2"},
        {"Trickstyle PACK (*.PAK)", "*.pak"},
        {"Vampire: The Masquerade NOB (*.NOB)", "*.nob"},
        {"Warlords Battlecry XCR (*.XCR)", "*.xcr"},
        {"Who wants to be a millionaire? AWF (*.AWF)", "*.awf"},
        {"Worms Armageddon DIR (*.DIR)", "*.dir"},
    };
    return filters;
}

// The extensions with a rank above 0, lowest rank first: the list starts with ART (1), CRF (2) and
// DRS (3) and ends with BAG (50) and AWF (51). The result is built anew on each call, but the
// texts it refers to live as long as the program.
std::vector<std::string_view> AssociatedExtensions() {
    // Pointers are sorted in place of rows, because the table is constant and its own order is
    // needed for the extension lists in FormatTable.
    std::vector<const ExtensionRow*> rows;
    for (const auto& row : ExtensionTable())
        if (row.associationRank > 0) rows.push_back(&row);
    // std::sort does not keep equal elements in order, so two extensions with the same rank could
    // come out either way round; the ranks have to stay distinct for a fixed result.
    std::sort(rows.begin(), rows.end(),
              [](const ExtensionRow* a, const ExtensionRow* b) { return a->associationRank < b->associationRank; });
    std::vector<std::string_view> out;
    for (const auto* row : rows) out.push_back(row->extension);
    return out;
}

}  // namespace cvc::drivers
