#include "drivers/format_table.h"

#include <algorithm>

namespace cvc::drivers {

namespace {

using foundation::Icon;
using L = RootListing;
using enum MagicTest;

constexpr Icon kInfo = Icon::Information;
constexpr Icon kWarn = Icon::Warning;

// A row of the table below; the extensions come from the extension table.
FormatRow Row(std::string_view tag, std::string_view procedure, std::string_view icon, char separator,
              std::string_view messageKey, Icon notThis, Icon damaged, bool built) {
    FormatRow r;
    r.tag = tag;
    r.procedure = procedure;
    r.rootIconKey = icon;
    r.separator = separator;
    r.messageKey = messageKey;
    r.notThisIcon = notThis;
    r.damagedIcon = damaged;
    r.built = built;
    r.progressScale = separator ? 15 : 100;
    return r;
}

template <class Change>
FormatRow With(FormatRow r, Change change) {
    change(r);
    return r;
}

constexpr bool kBuilt = true;
constexpr bool kNotBuilt = false;

std::vector<FormatRow> Rows() {
    return {
        With(Row("PACK", "OpenQPACK", "pack", '/', "ERR304", kInfo, kWarn, kBuilt), [](FormatRow& r) {
            r.damagedKey = "ERR203";
            r.nodeListing = NodeListing::Slash;
            r.searchSeparator = '/';
            r.folderMenu = true;
            r.editable = true;
            r.progressScale = 10;
            r.firstPhase = 'R';
        }),
        With(Row("WAD2", "OpenWAD2", "quake", 0, "", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.damagedKey = "ERR203";
            r.pictures = PictureKind::QuakeLumps;
            r.firstPhase = 0;
        }),
        With(Row("WAD3", "OpenWAD2", "halflife", 0, "", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.damagedKey = "ERR203";
            r.pictures = PictureKind::HalfLifeLumps;
            r.firstPhase = 0;
        }),
        With(Row("KSGRP", "OpenGRP", "duke3d", 0, "ERR301", kInfo, kInfo, kBuilt), [](FormatRow&) {}),
        With(Row("ART", "OpenART", "duke3d", 0, "ERR310", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.pictures = PictureKind::ArtTiles;
            r.firstPhase = 0;
        }),
        With(Row("HOG", "OpenHOG", "descent", 0, "ERR300", kInfo, kWarn, kBuilt), [](FormatRow& r) { r.firstPhase = 0; }),
        With(Row("HOG2", "OpenHOG", "descent3", 0, "ERR300", kInfo, kWarn, kBuilt), [](FormatRow& r) { r.firstPhase = 0; }),
        With(Row("POD", "OpenPOD", "none", '\\', "ERR305", kInfo, kWarn, kBuilt), [](FormatRow& r) {
            r.folderMenu = true;
            r.rootText = RootText::StoredTitle;
            r.listAfterOpen = ListAfterOpen::Nobody;
            r.firstPhase = 0;
        }),
        With(Row("H3SND", "OpenSND", "heroes3", 0, "ERR309", kInfo, kInfo, kBuilt), [](FormatRow& r) { r.firstPhase = 0; }),
        Row("SDT", "OpenSDT", "dungeonkeeper2", 0, "ERR307", kInfo, kInfo, kBuilt),
        With(Row("DWFB", "OpenDWFB", "dungeonkeeper2", '\\', "ERR308", kInfo, kWarn, kBuilt),
             [](FormatRow& r) { r.folderMenu = true; }),
        With(Row("RFFL", "OpenRFFL", "avp", '\\', "ERR315", kInfo, kWarn, kBuilt), [](FormatRow& r) {
            r.folderMenu = true;
            r.sortStep = false;
            r.listAfterOpen = ListAfterOpen::Nobody;
            r.firstPhase = 0;
        }),
        With(Row("CFFL", "OpenCFFL", "avp", 0, "ERR315", kWarn, kWarn, kBuilt),
             [](FormatRow& r) { r.listAfterOpen = ListAfterOpen::Driver; }),
        With(Row("MTF", "OpenMTF", "darkstone", '\\', "ERR203", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.folderMenu = true;
            r.bytes = DataAccess::Driver;
            r.listAfterOpen = ListAfterOpen::Nobody;
        }),
        With(Row("ZIP", "OpenZIP", "zip", '/', "ERR303", kInfo, kWarn, kBuilt), [](FormatRow& r) {
            r.nodeListing = NodeListing::Slash;
            r.searchSeparator = '/';
            r.folderMenu = true;
            r.caseBlindFolders = true;
            r.bytes = DataAccess::ZipLibrary;
            r.firstPhase = 'L';
        }),

        With(Row("IWAD", "OpenIWAD", "dungeonkeeper2", '\\', "ERR313", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.folderMenu = true;
            r.firstPhase = 0;
            r.clearsTree = false;
            r.countPanel = CountPanel::ZeroUntilEnd;
            r.gameLabel = "-";
            r.listAfterOpen = ListAfterOpen::Nobody;
        }),
        With(Row("PWAD", "OpenIWAD", "dungeonkeeper2", '\\', "ERR313", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.folderMenu = true;
            r.firstPhase = 0;
            r.clearsTree = false;
            r.countPanel = CountPanel::ZeroUntilEnd;
            r.gameLabel = "-";
            r.listAfterOpen = ListAfterOpen::Nobody;
        }),
        With(Row("VPVP", "OpenVP", "freespace", '\\', "ERR302", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.folderMenu = true;
            r.firstPhase = 'R';
            r.gameLabel = "Descent/Conflict Freespace";
        }),
        With(Row("GOB 2.0", "OpenGOB", "indiana3d", '\\', "ERR320", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.folderMenu = true;
            r.countPanel = CountPanel::ZeroUntilEnd;
            r.gameLabel = "Indiana Jones and the Infernal Machine";
        }),
        With(Row("GOB 1.0", "OpenDGOB", "indiana3d", 0, "ERR320", kWarn, kWarn, kBuilt),
             [](FormatRow& r) { r.gameLabel = "Dark Forces"; }),
        With(Row("WWPAK", "OpenWWPAK", "dune2", 0, "", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.damagedKey = "ERR203";
            r.firstPhase = 0;
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
            r.gameLabel = "Dune 2";
        }),
        With(Row("RFH/RFD", "OpenRFH_RFD", "dune3", '\\', "", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.damagedKey = "ERR203";
            r.folderMenu = true;
            r.countPanel = CountPanel::NotWritten;
        }),
        With(Row("GABA", "OpenBAG", "dune3", 0, "ERR338", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.countPanel = CountPanel::ZeroUntilEnd;
            r.gameLabel = "Emperor: Battle for Dune";
        }),
        With(Row("MDK-T1", "OpenMDK1", "mdk", 0, "ERR311", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.firstPhase = 0;
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
            r.gameLabel = "MDK";
        }),
        With(Row("DRS", "OpenDRS", "aoe2", 0, "ERR316", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
            r.gameLabel = "Age of Empires 2";
        }),
        With(Row("PFF2", "OpenPFF", "deltaforce", 0, "ERR318", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.firstPhase = 0;
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
            r.gameLabel = "Delta Force";
        }),
        With(Row("PFF3", "OpenPFF", "deltaforce3", 0, "ERR318", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.firstPhase = 0;
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
            r.gameLabel = "Delta Force";
        }),
        With(Row("FNYS", "OpenSYN", "nice2", 0, "ERR321", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.countPanel = CountPanel::ZeroUntilEnd;
            r.gameLabel = "Breackneck / Excessive Speed";
        }),
        With(Row("APUK", "OpenAPUK", "mortyr", 0, "ERR314", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.listAfterOpen = ListAfterOpen::Driver;
            r.gameLabel = "Mortyr";
        }),
        With(Row("DTA/CNT", "OpenDTA_CNT", "hiddendangerous", '\\', "ERR317", kWarn, kWarn, kBuilt),
             [](FormatRow& r) {
                 r.folderMenu = true;
                 r.gameLabel = "Hidden & Dangerous";
             }),
        With(Row("PVOL", "ZCR_Tribes.OpenVOL", "tribes", '\\', "ERR319", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.folderMenu = true;
            r.firstPhase = 0;
            r.progressScale = 25;
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
            r.gameLabel = "Tribes";
        }),
        With(Row("ZFS", "OpenZFS", "i82", 0, "ERR325", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
            r.gameLabel = "Interstate";
        }),
        With(Row("FAR!", "OpenFAR", "thesims", '\\', "ERR322", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.folderMenu = true;
            r.gameLabel = "The Sims";
        }),
        With(Row("BIFF", "OpenBIFF", "blackisle", 0, "ERR323", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.listAfterOpen = ListAfterOpen::Driver;
            r.gameLabel = "-";
        }),
        With(Row("F8P", "OpenFF8", "ff8", 0, "ERR324", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.firstPhase = 0;
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
            r.gameLabel = "Final Fantasy 8 PAK";
        }),
        With(Row("LEMBOX", "OpenBOX", "lemmings", '\\', "ERR326", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.sortStep = false;  // the driver sorts: top-folder names move to the root in between
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
            r.firstPhase = 0;
            r.gameLabel = "Lemmings Revolution";
        }),
        With(Row("RL/GJD", "OpenRL", "rl_gjd", 0, "ERR327", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.otherProcedure = "OpenGJD";
            r.damagedKey = "ERR203";
        }),
        With(Row("Nascar DAT", "OpenNascarDAT", "nascar", 0, "ERR203", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
        }),
        With(Row("AWF", "OpenAWF", "qvgdm", 0, "ERR203", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
        }),
        With(Row("BKF", "OpenBKF", "motoracer", '\\', "ERR203", kWarn, kWarn, kBuilt),
             [](FormatRow& r) { r.gameLabel = "Moto Racer"; }),
        With(Row("VOLN", "ZCR_EarthSiege2.OpenVOL", "earthsiege2", '\\', "ERR328", kInfo, kInfo, kBuilt),
             [](FormatRow& r) { r.gameLabel = "Earth Siege 2"; }),
        With(Row("DIR", "OpenDIR", "wormsa", '\\', "ERR329", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.firstPhase = 0;
            r.clearsTree = false;
            r.countPanel = CountPanel::ZeroUntilEnd;
            r.gameLabel = "Worms Armageddon";
        }),
        With(Row("GDAT", "OpenGDAT", "gunlok", 0, "ERR331", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
        }),
        With(Row("DDRV", "OpenDDRV", "none", 0, "ERR332", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
        }),
        With(Row("REZ", "OpenREZ", "lith", '\\', "ERR330", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.firstPhase = 0;
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
        }),
        With(Row("GZP", "OpenGZP", "giants", 0, "ERR333", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.clearsTree = false;
            r.countPanel = CountPanel::NotWritten;
        }),
        With(Row("DNI", "OpenDNI", "realmyst", '\\', "ERR334", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.firstPhase = 0;
            r.countPanel = CountPanel::NotWritten;
            r.gameLabel = "realMyst 3D";
        }),
        With(Row("SAD", "OpenSAD", "blackandwhite", '\\', "ERR335", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.rootText = RootText::StoredTitle;
            r.gameLabel = "Black & White";
        }),
        With(Row("PKR2", "OpenPKR", "tonyhawk", '/', "ERR336", kInfo, kInfo, kBuilt), [](FormatRow& r) {
            r.nodeListing = NodeListing::Slash;
            r.gameLabel = "Tony Hawk Pro Skater 2";
        }),
        With(Row("XCR", "OpenXCR", "warlordbc", '\\', "ERR337", kInfo, kInfo, kBuilt),
             [](FormatRow& r) { r.gameLabel = "Warlords Battlecry"; }),
        With(Row("EIRES", "OpenEIRES", "evilislands", '\\', "ERR339", kInfo, kInfo, kBuilt),
             [](FormatRow& r) { r.folderMenu = true; }),
        With(Row("PBO", "OpenPBO", "opflash", '/', "", kWarn, kWarn, kBuilt), [](FormatRow& r) {
            r.damagedKey = "ERR203";
            r.nodeListing = NodeListing::ArchiveOwn;
            r.folderMenu = true;
        }),
        With(Row("Sift", "OpenSKF", "siftrake", 0, "ERR306", kWarn, kWarn, kBuilt),
             [](FormatRow& r) {
                 r.listAfterOpen = ListAfterOpen::Driver;
                 r.scannerFindings = true;
                 r.gameLabel = "-";
             }),
    };
}

bool Reaches(std::string_view target, std::string_view procedure) {
    if (target == procedure) return true;
    for (const auto& hub : HubTable())
        if (hub.hub == target && hub.procedure == procedure) return true;
    return false;
}

Refusal MakeRefusal(std::string_view key, const std::filesystem::path& path, Icon icon, bool recognised) {
    Refusal r;
    r.message.key = std::string(key);
    r.message.path = key.empty() ? std::string() : path.string();
    r.message.icon = icon;
    r.recognised = recognised;
    return r;
}

}  // namespace

Refusal FormatRow::NotThisFormat(const std::filesystem::path& path) const {
    return MakeRefusal(messageKey, path, notThisIcon, false);
}

Refusal FormatRow::Damaged(const std::filesystem::path& path) const {
    return MakeRefusal(damagedKey.empty() ? messageKey : damagedKey, path, damagedIcon, true);
}

const std::vector<FormatRow>& FormatTable() {
    static const std::vector<FormatRow> table = [] {
        std::vector<FormatRow> rows = Rows();
        for (auto& row : rows)
            for (const auto& ext : ExtensionTable())
                if (Reaches(ext.procedure, row.procedure) ||
                    (!row.otherProcedure.empty() && Reaches(ext.procedure, row.otherProcedure)))
                    row.extensions.push_back(ext.extension);
        return rows;
    }();
    return table;
}

const FormatRow* FindFormat(std::string_view tag) {
    for (const auto& row : FormatTable())
        if (row.tag == tag) return &row;
    return nullptr;
}

const FormatRow& FormatOf(std::string_view tag) {
    static const FormatRow none;
    const FormatRow* row = FindFormat(tag);
    return row ? *row : none;
}

const std::vector<ExtensionRow>& ExtensionTable() {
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

const ExtensionRow* FindExtensionRow(std::string_view extension) {
    for (const auto& row : ExtensionTable())
        if (row.extension == extension) return &row;
    return nullptr;
}

bool Signature::Matches(std::string_view head) const {
    if (head.size() < offset + bytes.size()) return false;
    return head.substr(offset, bytes.size()) == bytes;
}

const std::vector<HubRow>& HubTable() {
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

const std::vector<FallbackRow>& FallbackTable() {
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

const std::vector<GameFilter>& GameFilters() {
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

std::vector<std::string_view> AssociatedExtensions() {
    std::vector<const ExtensionRow*> rows;
    for (const auto& row : ExtensionTable())
        if (row.associationRank > 0) rows.push_back(&row);
    std::sort(rows.begin(), rows.end(),
              [](const ExtensionRow* a, const ExtensionRow* b) { return a->associationRank < b->associationRank; });
    std::vector<std::string_view> out;
    for (const auto* row : rows) out.push_back(row->extension);
    return out;
}

}  // namespace cvc::drivers
