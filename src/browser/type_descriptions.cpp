/*
 * Chooses the icon and the descriptive text of an archive entry from its extension, the archive's
 * format tag, its file name and its lump type. FindTypeRule makes the decision: it tries the lump
 * table for names without an extension, then the format-independent table, then the tag-dependent
 * one, and returns keys rather than texts. DescribeEntry turns those keys into an icon and a text
 * with a suffix for the list, and GetFileTypeDescription produces the export's text with its own
 * exceptions. The two lookup indexes are built on first use and point into the tables, which stay
 * unchanged for the whole run.
 */
#include "browser/type_descriptions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "drivers/format_table.h"
#include "foundation/common.h"
#include "foundation/texts.h"

namespace cvc::browser {

namespace {

// One row of the table below. Lookups compare the extension exactly, so it must be written in
// upper case and without the dot, as FileExtension returns it. The description key is not shown
// itself but handed to GetLanguageText.
struct SingleRule {
    std::string_view extension;
    std::string_view iconKey;
    std::string_view descriptionKey;
};

// Extensions whose icon and description do not depend on the format.
constexpr SingleRule kSingleRules[] = {
    {"01", "wave", "FILVOC"},
    {"1", "tex", "BKFRAW"},
    {"10", "tex", "BKFRAW"},
    {"11", "tex", "BKFRAW"},
    {"256", "bin", "HOG256"},
    {"2DA", "bin", "BIF2DA"},
    {"3", "tex", "BKFRAW"},
    {"3DF", "model3d", "BKF3DF"},
    {"3DI", "model3d", "PFF3DI"},
    {"3DS", "model3d", "DTA3DS"},
    {"4", "tex", "BKFRAW"},
    {"444", "bin", "DK2444"},
    {"5", "tex", "BKFRAW"},
    {"6", "tex", "BKFRAW"},
    {"669", "zik", "FIL669"},
    {"7", "tex", "BKFRAW"},
    {"8", "tex", "BKFRAW"},
    {"803", "bin", "BIF803"},
    {"9", "tex", "BKFRAW"},
    {"AAS", "bin", "PK3AAS"},
    {"ABC", "model3d", "REZABC"},
    {"ACA", "bin", "PFFACA"},
    {"ADB", "bin", "RESADB"},
    {"ADL", "bin", "FILDAT"},
    {"ADP", "wave", "PAKADP"},
    {"ADV", "bin", "FILDAT"},
    {"AIM", "bin", "ZFSAIM"},
    {"ALF", "bin", "BOXALF"},
    {"ART", "tex", "GRPART"},
    {"AVI", "anim", "FILAVI"},
    {"B3D", "model3d", "FILM3D"},
    {"BAM", "bin", "BIFBAM"},
    {"BAT", "text", "FILBAT"},
    {"BBM", "iff", "FILIFF"},
    {"BCF", "bin", "FARBCF"},
    {"BEH", "bin", "DK2BEH"},
    {"BEZ", "bin", "PAKBEZ"},
    {"BIK", "anim", "FILBIK"},
    {"BM", "tex", "GOBBM"},
    {"BMF", "bin", "FARBMF"},
    {"BMS", "bin", "PFFBMS"},
    {"BNK", "wave", "HOGBNK"},
    {"BON", "bin", "RESBON"},
    {"BPT", "bin", "BKFBPT"},
    {"BRF", "text", "HOGBRF"},
    {"BSP", "bsp", "PAKBSP"},
    {"C", "text", "FILC"},
    {"C55", "bin", "FILDAT"},
    {"CA4", "bin", "NDTCA4"},
    {"CAM", "text", "PK3CAM"},
    {"CD", "text", "PFFCD"},
    {"CDF", "text", "ZFSCDF"},
    {"CFG", "cfg", "FILCFG"},
    {"CFP", "bin", "FARCFP"},
    {"CHR", "bin", "PFFCHR"},
    {"CHUI", "bin", "BIFCHU"},
    {"CIK", "model3d", "PK3CIK"},
    {"CLR", "bin", "PODCLR"},
    {"CMP", "bin", "GOBCMP"},
    {"CND", "wave", "GOBCND"},
    {"COG", "text", "GOBCOG"},
    {"CON", "text", "GRPCON"},
    {"CONFIG", "cfg", "FILCFG"},
    {"CPS", "bin", "FILDAT"},
    {"CRE", "bin", "BIFCRE"},
    {"CS", "text", "VOLCS"},
    {"CSV", "text", "PAKCSV"},
    {"CTL", "text", "GROCTL"},
    {"CUR", "bin", "FILCUR"},
    {"D3L", "bsp", "HOGD3L"},
    {"DB", "bin", "RESDB"},
    {"DBF", "bin", "PFFDBF"},
    {"DBP", "bin", "FILPAL"},
    {"DBS", "bin", "FILDAT"},
    {"DDS", "tex", "PAKDDS"},
    {"DEP", "bin", "REZDEP"},
    {"DFF", "bin", "PAKDFF"},
    {"DFH", "text", "PAKDFH"},
    {"DFM", "text", "PAKDFM"},
    {"DIG", "bin", "VOLDIG"},
    {"DIL", "bin", "VOLDIL"},
    {"DIS", "bin", "VOLDIS"},
    {"DLG", "bin", "BIFDLG"},
    {"DLL", "cfg", "FILDLL"},
    {"DM2", "bin", "FILDEM"},
    {"DM3", "bin", "PK3DM3"},
    {"DML", "bin", "VOLDML"},
    {"DRV", "bin", "FILDAT"},
    {"DTS", "model3d", "VOLDTS"},
    {"DTX", "tex", "REZDTX"},
    {"ECL", "text", "GROECL"},
    {"EMC", "bin", "FILDAT"},
    {"EMF", "bin", "FILEMF"},
    {"ENG", "bin", "FILDAT"},
    {"ESP", "bin", "TP2ESP"},
    {"FFN", "font", "FILFNT"},
    {"FIG", "bin", "RESFIG"},
    {"FM", "model3d", "FILM3D"},
    {"FME", "bin", "GOBFME"},
    {"FNT", "font", "FILFNT"},
    {"FOG", "bin", "PODFOG"},
    {"FON", "font", "FILFNT"},
    {"FPC", "bin", "TP2FPC"},
    {"FRC", "bin", "VPFRC"},
    {"FRE", "bin", "FILDAT"},
    {"FSC", "text", "VPFSC"},
    {"FSM", "text", "VPFSM"},
    {"FTX", "bin", "PK3FTX"},
    {"FXY", "bin", "PBOFXY"},
    {"GAF", "bin", "PAKGAF"},
    {"GCF", "bin", "GOBGCF"},
    {"GEN", "text", "BKFGEN"},
    {"GER", "bin", "FILDAT"},
    {"GIF", "gif", "FILGIF"},
    {"GOL", "text", "GOBGOL"},
    {"GUI", "bin", "VOLGUI"},
    {"HED", "bin", "PKRHED"},
    {"HEP", "bin", "PKRHEP"},
    {"HET", "bin", "PKRHET"},
    {"HIT", "bin", "FARHIT"},
    {"HMP", "zik", "FILMID"},
    {"HMQ", "zik", "FILMID"},
    {"HOT", "text", "FARHOT"},
    {"HTM", "text", "FILHTM"},
    {"HTML", "text", "FILHTM"},
    {"I", "text", "PFFI"},
    {"I2D", "tex", "REVI2D"},
    {"I3D", "model3d", "REVI3D"},
    {"ICN", "bin", "FILDAT"},
    {"ICS", "bin", "PFFICS"},
    {"IDB", "bin", "RESIDB"},
    {"IDS", "bin", "BIFIDS"},
    {"IDX", "bin", "DK2IDX"},
    {"IFM", "bin", "BIFIFM"},
    {"IFR", "bin", "HOGIFR"},
    {"IMG", "bin", "DIRIMG"},
    {"INC", "text", "PK3INC"},
    {"IT", "zik", "FILIT"},
    {"JBF", "bin", "FILJBF"},
    {"JIM", "bin", "PFFJIM"},
    {"JPEG", "jpg", "FILJPG"},
    {"JPG", "jpg", "FILJPG"},
    {"KCS", "bin", "DK2KCS"},
    {"KDV", "anim", "PFFKDV"},
    {"KEY", "text", "PFFKEY"},
    {"KMF", "model3d", "DK2KMF"},
    {"KSA", "bin", "PFFKSA"},
    {"KVX", "bin", "GRPKVX"},
    {"LDB", "bin", "RESLDB"},
    {"LDL", "text", "ZFSLDL"},
    {"LEV", "text", "GOBLEV"},
    {"LEZ", "tex", "BKFLEZ"},
    {"LIP", "text", "PK3LIP"},
    {"LMP", "bin", "FILLMP"},
    {"LNK", "bin", "FILLNK"},
    {"LOG", "text", "FILTXT"},
    {"LTE", "bin", "PODLTE"},
    {"LTO", "cfg", "REZLTO"},
    {"LTX", "bin", "BOXLTX"},
    {"M32", "tex", "PAKM32"},
    {"M8", "tex", "PAKM8"},
    {"MAT", "bin", "GOBMAT"},
    {"MC", "bin", "FILDAT"},
    {"MD3", "model3d", "PK3MD3"},
    {"MDL", "model3d", "FILM3D"},
    {"MET", "bin", "ZFSMET"},
    {"MI", "bin", "FILDAT"},
    {"MIC", "text", "PODMIC"},
    {"MID", "zik", "FILMID"},
    {"MIP", "bin", "NDTMIP"},
    {"MIX", "bin", "PODMIX"},
    {"MMP", "tex", "RESMMP"},
    {"MNU", "text", "PFFMNU"},
    {"MOS", "bin", "BIFMOS"},
    {"MOV", "anim", "FILMOV"},
    {"MP1", "wave", "FILMP1"},
    {"MP2", "wave", "FILMP2"},
    {"MP3", "wave", "FILMP3"},
    {"MRM", "bin", "ZFSMRM"},
    {"MSA", "text", "ZFSMSA"},
    {"MSK", "iff", "PAKMSK"},
    {"MSN", "text", "HOGMSN"},
    {"MUS", "text", "PK3MUS"},
    {"NAV", "text", "PODNAV"},
    {"NEB", "bin", "VPNEB"},
    {"NOD", "bin", "PAKNOD"},
    {"NT", "text", "PKRNT"},
    {"O", "text", "GOBO"},
    {"O3D", "model3d", "FILM3D"},
    {"OAF", "anim", "FILANM"},
    {"OBX", "text", "ZFSOBX"},
    {"OGF", "tex", "HOGOGF"},
    {"OGG", "wave", "FILOGG"},
    {"OMF", "text", "HOGOMF"},
    {"OOF", "model3d", "FILM3D"},
    {"OSF", "text", "HOGOSF"},
    {"P3D", "bin", "VPP3D"},
    {"PAA", "tex", "PBOPAA"},
    {"PAC", "tex", "PBOPAC"},
    {"PBA", "anim", "VOLPBA"},
    {"PCS", "bin", "FILDAT"},
    {"PCX", "pcx", "FILPCX"},
    {"PDB", "bin", "RESPDB"},
    {"PFT", "bin", "VOLPFT"},
    {"PIV", "bin", "BKFPIV"},
    {"PMP", "bin", "NDTPMP"},
    {"PNG", "png", "FILPNG"},
    {"PPL", "bin", "VOLPPL"},
    {"PPM", "bin", "ZFSPPM"},
    {"PRE", "bin", "PKRPRE"},
    {"PRJ", "bin", "DTAPRJ"},
    {"PRK", "bin", "PKRPRK"},
    {"PSD", "psd", "FILPSD"},
    {"PSH", "text", "PKRPSH"},
    {"PSX", "bin", "PKRPSX"},
    {"PTH", "bin", "PK3PTH"},
    {"PVR", "bin", "PAKPVR"},
    {"PWF", "wave", "PFFPWF"},
    {"QDB", "bin", "RESQDB"},
    {"QKE", "text", "PODQKE"},
    {"QVM", "bin", "PK3QVM"},
    {"RDL", "bsp", "FILNIV"},
    {"REC", "bin", "PKRREC"},
    {"REG", "bin", "RESREG"},
    {"RITUALFONT", "font", "PK3RF"},
    {"RL2", "bsp", "FILNIV"},
    {"RNR", "anim", "GJDRNR"},
    {"ROT", "bin", "BKFROT"},
    {"RT", "text", "FARRT"},
    {"RTF", "text", "FILRTF"},
    {"RTM", "bin", "PBORTM"},
    {"S", "text", "REVS"},
    {"S3M", "zik", "FILS3M"},
    {"SAF", "bin", "PFFSAF"},
    {"SBL", "bin", "PKRSBL"},
    {"SBX", "bin", "ZFSSBX"},
    {"SC", "text", "BIFSC"},
    {"SCC", "bin", "REZSCC"},
    {"SCR", "text", "PFFSCR"},
    {"SDB", "bin", "RESSDB"},
    {"SEQ", "bin", "PKRSEQ"},
    {"SFX", "bin", "PKRSFX"},
    {"SHADER", "text", "PK3SHD"},
    {"SHP", "bin", "FILDAT"},
    {"SKA", "bin", "PK3SKA"},
    {"SKB", "bin", "PK3SKB"},
    {"SKIN", "text", "PK3SKN"},
    {"SKL", "bin", "BKFSKL"},
    {"SLC", "bin", "ZFSSLC"},
    {"SLP", "tex", "DRSSLP"},
    {"SNC", "zik", "FILMUS"},
    {"SND", "text", "GOBSND"},
    {"SNI", "bin", "BKFSNI"},
    {"SP2", "sprite", "FILSPR"},
    {"SPL", "bin", "BIFSPL"},
    {"SQS", "text", "PBOSQS"},
    {"ST", "text", "PK3ST"},
    {"STF", "text", "ZFSSTF"},
    {"STOR", "bin", "BIFSTO"},
    {"STP", "bin", "NDTSTP"},
    {"SYM", "bin", "GRPSYM"},
    {"TAB", "bin", "DTATAB"},
    {"TAG", "text", "PKRTAG"},
    {"TAN", "bin", "FILDAT"},
    {"TBN", "bin", "GROTBN"},
    {"TDF", "text", "PODTDF"},
    {"TGA", "tga", "FILTGA"},
    {"TIF", "tif", "FILTIF"},
    {"TIK", "bin", "PK3TIK"},
    {"TMB", "bin", "FILDAT"},
    {"TN", "bin", "REVTN"},
    {"TNL", "text", "PODTNL"},
    {"TPC", "bin", "TP2TPC"},
    {"TRG", "bin", "PKRTRG"},
    {"TRN", "text", "PFFTRN"},
    {"TS", "text", "PKRTS"},
    {"TST", "bin", "PKRTST"},
    {"TTF", "font", "FILTTF"},
    {"TXB", "text", "HOGTXB"},
    {"UDB", "bin", "RESUDB"},
    {"UNI", "text", "GOBUNI"},
    {"URC", "text", "PK3URC"},
    {"VD", "text", "ZFSVDF"},
    {"VDB", "bin", "DK2VDB"},
    {"VDF", "text", "ZFSVDF"},
    {"VDX", "bin", "GJDVDX"},
    {"VF", "font", "VPVF"},
    {"VLK", "bin", "PAKVLK"},
    {"VOC", "wave", "FILVOC"},
    {"VOL", "text", "ZFSVOL"},
    {"VUE", "text", "GOBVUE"},
    {"WAD", "quake", "PAKWAD"},
    {"WAL", "wal", "PAKWAL"},
    {"WAV", "wave", "FILWAV"},
    {"WAVC", "wave", "BIFWAV"},
    {"WAX", "bin", "GOBWAX"},
    {"WCT", "tex", "TP2WCT"},
    {"WDF", "text", "ZFSWDF"},
    {"WED", "bin", "BIFWED"},
    {"WMAP", "bin", "BIFWMP"},
    {"WMF", "bin", "FILWMF"},
    {"WSA", "bin", "FILDAT"},
    {"WSS", "wave", "PBOWSS"},
    {"X", "bin", "FILDAT"},
    {"XA", "wave", "FARXA"},
    {"XM", "zik", "FILXM"},
    {"XMI", "zik", "FILMUS"},
    {"ZIP", "zip", "FILZIP"},
};

// How an alternative looks at the file name: not at all, or as a whole name after folding its
// case. The folded name is compared with the row's text as written, so an UpperEquals row needs an
// upper-case name and a LowerEquals row a lower-case one, such as "16to8.dat"; another spelling in
// the row would never match.
enum class NameTest { Any, UpperEquals, LowerEquals };

// One choice of a tag rule, taken when both the format tag and the name test agree. The defaults
// let a row stop after its three texts, which means any file name and no suffix; a row that wants
// only a suffix has to fill the two name fields with Any and an empty text.
struct TagAlternative {
    std::string_view tags{};  // alternatives joined by "|"
    std::string_view iconKey{};
    std::string_view descriptionKey{};
    NameTest nameTest = NameTest::Any;
    std::string_view name{};
    TypeSuffix suffix = TypeSuffix::None;
};

// The rule of one extension whose meaning changes with the format. `otherwise` covers the formats
// that no alternative names, so a listed extension gets an answer here even if that is the icon
// "none" without a description.
struct TagRule {
    std::string_view extension;
    std::vector<TagAlternative> alternatives;  // first match wins
    TypeRule otherwise;
};

using enum NameTest;

// Extensions whose rule depends on the format tag or on the file name.
const std::vector<TagRule>& TagRules() {
    // The order inside a row matters, since a broad alternative hides the ones after it. For DAT
    // in "GOB 2.0" the ITEMS.DAT test stands before the alternative for any name; the other way
    // round ITEMS.DAT would get FILDAT instead of GOBIDT. The vector must not change once built,
    // because TagIndex keeps pointers to its elements.
    static const std::vector<TagRule> rules = {
        {"2", {{"BKF", "tex", "BKFRAW"}}, {"cfg", "FILCFG"}},
        {"3DO", {{"GOB 1.0|GOB 2.0", "model3d", "GOB3DO"}, {"PFF2|PFF3", "model3d", "PFF3DO"}}, {"model3d", "NDT3DO"}},
        {"ACT", {{"POD", "bin", "PODACT"}}, {"bin", "FILPAL"}},
        {"AI", {{"PFF2|PFF3", "bin", "PFFAI"}}, {"text", "GOBAI"}},
        {"ANI", {{"POD", "text", "PODANI"}}, {"anim", "FILANM"}},
        {"ANM", {{"PFF2|PFF3", "anim", "PFFANM"}, {"PACK", "anim", "PAKANM"}}, {"anim", "FILANM"}},
        {"BAK", {{"ZFS3", "cfg", "FILCFG"}}, {"bin", "FILDAT"}},
        {"BIN", {{"PACK|KSGRP", "bin", "FILEND"}, {"DTA/CNT", "bin", "DTABIN"}}, {"bin", "FILDAT"}},
        {"BMP", {{"PVOL", "tex", "VOLBMP"}, {"LEMBOX", "tex", "BOXBMP"}}, {"bmp", "FILBMP"}},
        {"CAL", {{"PFF2|PFF3", "text", "PFFCAL"}}, {"model3d", "FILM3D"}},
        {"DEF", {{"PFF2|PFF3", "text", "PFFDEF"}, {"ZFS3", "text", "ZFSDEF"}, {"POD", "text", "PODDEF"}}, {"text", "REVDEF"}},
        {"DEM", {{"BKF", "text", "BKFDEM"}}, {"bin", "FILDEM"}},
        {"DMO", {{"KSGRP", "bin", "GRPDMO"}, {"POD", "bin", "PODDMO"}}, {"none", ""}},
        {"GAM", {{"BIFF", "bin", "BIFGAM"}}, {"bin", "FILDAT"}},
        {"H", {{"PFF2|PFF3", "text", "PFFH"}}, {"text", "FILH"}},
        {"HSM", {{"FAR!", "text", "FARHSM"}}, {"bin", "FILDAT"}},
        {"IFF", {{"FAR!", "bin", "FARIFF"}}, {"iff", "FILIFF"}},
        {"INF", {{"HOG2", "text", "HOGOSF"}, {"DIR", "text", "FILCFG"}, {"GOB 1.0", "text", "GOBINF"}}, {"none", ""}},
        {"INI", {{"DTA/CNT", "text", "DTAINI"}, {"PACK", "text", "PAKINI"}, {"D2PAK", "text", "D2PINI"}, {"BIFF", "text", "BIFINI"}}, {"text", "FILCFG"}},
        {"LST", {{"PFF2|PFF3", "text", "PFFLST"}, {"GOB 1.0", "text", "GOBLST"}}, {"text", "FILLST"}},
        {"LVL", {{"GOB 1.0", "text", "GOBLVL"}, {"POD", "bsp", "PODLVL"}, {"LEMBOX", "bsp", "BOXLVL"}}, {"none", ""}},
        {"MAP", {{"D2PAK", "bin", "FILDAT"}, {"KSGRP", "bsp", "FILNIV"}, {"ZFS3", "text", "ZFSMAP"}, {"DTA/CNT", "text", "DTAMAP"}, {"POD", "bin", "PODMAP"}, {"BKF", "bin", "BKFMAP"}}, {"bsp", "FILNIV"}},
        {"MD2", {{"DWFB", "model3d", "TP2MD2"}}, {"model3d", "FILM3D"}},
        {"MOD", {{"EIRES", "bin", "RESMOD"}}, {"zik", "PODMOD"}},
        {"MSG", {{"GOB 1.0", "text", "GOBMSG"}, {"HOG2", "text", "HOGMSG"}}, {"none", ""}},
        {"PAL", {{"PFF2|PFF3", "bin", "PFFPAL"}, {"PVOL", "bin", "VOLPAL"}}, {"bin", "FILPAL"}},
        {"POF", {{"HOG", "sprite", "HOGPOF"}, {"VPVP", "bsp", "VPPOF"}}, {"none", ""}},
        {"PUP", {{"POD", "text", "PODPUP"}, {"GOB 2.0", "text", "GOBPUP"}}, {"none", ""}},
        {"RC", {{"PFF2|PFF3", "bin", "PFFRC"}}, {"text", "FILRC"}},
        {"RIM", {{"ZFS3", "tex", "ZFSRIM"}}, {"iff", "FFLRIM"}},
        {"ROL", {{"RL/GJD", "wave", "GJDROL"}}, {"bin", "NDTROL"}},
        {"ROQ", {{"RL/GJD", "pcx", "GJDROQ"}}, {"anim", "PK3ROQ"}},
        {"SPR", {{"Nascar DAT", "bin", "NDTSPR"}, {"DTA/CNT", "bin", "DTASPR"}, {"GOB 2.0", "sprite", "GOBSPR"}}, {"sprite", "FILSPR"}},
        {"STR", {{"HOG2", "text", "HOGSTR"}}, {"text", "FILTXT"}},
        {"TBL", {{"D2PAK", "bin", "FILDAT"}, {"VPVP", "text", "VPTBL"}}, {"none", ""}},
        {"TEX", {{"ZIP", "tex", "GROTEX"}, {"HOG", "text", "FILTXT"}, {"POD", "text", "PODTEX"}}, {"none", ""}},
        {"TXT", {{"POD", "text", "PODTXT"}}, {"text", "FILTXT"}},
        {"DAT",
         {{"GOB 2.0", "text", "GOBIDT", UpperEquals, "ITEMS.DAT"},
          {"GOB 2.0", "bin", "FILDAT"},
          {"PACK", "bin", "PAKDAT", LowerEquals, "16to8.dat"},
          {"PACK", "bin", "PAKDA2"},
          {"KSGRP", "bin", "GRPDAT", UpperEquals, "PALETTE.DAT"},
          {"KSGRP", "bin", "FILDAT"}},
         {"bin", "FILDAT"}},
        {"RAW",
         {{"GABA", "wave", "FILRAW", Any, "", TypeSuffix::BagSound},
          {"BIFF", "none", "BIFRAW"},
          {"ART", "tex", "FILTEX", Any, "", TypeSuffix::ArtTile},
          {"BKF", "tex", "BKFRAW"}},
         {"bin", "FILRAW"}},
    };
    return rules;
}

// Extensions the list describes but the export's description leaves empty.
constexpr std::string_view kExportWithoutDescription[] = {
    "669", "ACA", "BEH", "CAM", "CIK", "CTL", "ECL", "FTX", "HED", "HEP", "HET", "ICS", "IDX", "INC", "IT",
    "LIP", "MUS", "NT",  "PRE", "PRK", "PSH", "PSX", "PTH", "REC", "RITUALFONT", "S3M", "SAF", "SBL", "SEQ",
    "SFX", "SKA", "SKB", "ST",  "TAG", "TBN", "TIK", "TRG", "TS",  "TST", "URC", "VDB", "XM",  "ZIP",
};

// Ties a lump type, which an entry carries in DataX, to its icon and description. It is consulted
// only for names that have no extension to go by.
struct WadLumpRule {
    std::int32_t type;
    std::string_view iconKey;
    std::string_view descriptionKey;
};

// The types are decimal here but shown in hexadecimal: 67 appears as 43. A type without a row,
// such as 65, gets no description text, just its number as "(41)".
constexpr WadLumpRule kWadLumps[] = {
    {64, "bin", "WAD240"}, {66, "tex", "WAD242"}, {67, "tex", "WAD343"},
    {68, "tex", "WAD244"}, {69, "tex", "WAD245"}, {70, "tex", "WAD346"},
};

// Maps an extension to its row, so that a long listing does not walk the table for each entry.
// Keys and pointers refer to kSingleRules itself, which lives as long as the program. emplace
// keeps the first row if an extension is entered twice, so a later duplicate has no effect.
const std::unordered_map<std::string_view, const SingleRule*>& SingleIndex() {
    static const auto index = [] {
        std::unordered_map<std::string_view, const SingleRule*> m;
        for (const auto& r : kSingleRules) m.emplace(r.extension, &r);
        return m;
    }();
    return index;
}

// The same kind of index for the tag rules. Calling TagRules inside the initialiser makes sure the
// vector is complete before pointers into it are taken.
const std::unordered_map<std::string_view, const TagRule*>& TagIndex() {
    static const auto index = [] {
        std::unordered_map<std::string_view, const TagRule*> m;
        for (const auto& r : TagRules()) m.emplace(r.extension, &r);
        return m;
    }();
    return index;
}

// Tells whether `tag` is one of the alternatives in `tags`, comparing whole pieces between the
// bars and minding case. Whole pieces matter because some tags begin with another: an archive
// tagged "HOG2" must not match a row for "HOG".
bool TagListed(std::string_view tags, std::string_view tag) {
    std::size_t start = 0;
    while (true) {
        auto bar = tags.find('|', start);
        // For "PFF2|PFF3" the first bar is at 4 and the piece is "PFF2"; the next round starts at
        // 5, finds no bar and takes the rest, "PFF3".
        if (tags.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start) == tag)
            return true;
        if (bar == std::string_view::npos) return false;
        start = bar + 1;
    }
}

// Lowers A to Z only and leaves other bytes alone, so the result does not depend on the locale and
// multi-byte UTF-8 characters stay intact.
std::string LowerAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Applies the name test to the whole file part, extension included, so "MYITEMS.DAT" does not pass
// for "ITEMS.DAT".
bool NameMatches(const TagAlternative& alt, std::string_view fileName) {
    switch (alt.nameTest) {
        case NameTest::Any: return true;
        case NameTest::UpperEquals: return foundation::UpperBytes(std::string(fileName)) == alt.name;
        case NameTest::LowerEquals: return LowerAscii(fileName) == alt.name;
    }
    // Each enumerator returns above; this line only serves a value outside the enumeration.
    return false;
}

// The lump type as the list writes it: the last two hexadecimal digits.
std::string LumpTypeHex(std::int32_t type) {
    // The zero, at most eight digits and the terminator make ten bytes, so sixteen never cut the
    // text short.
    char buffer[16];
    // The leading zero guarantees two characters for the cut below, which a one-digit type would
    // not have by itself. Type 5 gives "05" and stays so; type 67 gives "043" and becomes "43".
    // The unsigned cast makes a negative type print as its bit pattern, so -1 ends as "FF".
    std::snprintf(buffer, sizeof buffer, "0%X", static_cast<unsigned>(static_cast<std::uint32_t>(type)));
    std::string s(buffer);
    return s.substr(s.size() - 2);
}

// Builds the part of a description that comes from the entry's own numbers. What DataX and DataY
// stand for depends on the suffix: a type and a rate in Hz for a bag sound, the two sides of an
// ART tile, and for lumps the type in DataX alone. A tile with 64 and 128 gives " (64x128 8 bit)".
std::string SuffixFor(TypeSuffix suffix, const ArchiveEntry& entry) {
    switch (suffix) {
        case TypeSuffix::None: return {};
        case TypeSuffix::BagSound:
            return std::string(" (Type ").append(std::to_string(entry.DataX)).append(" ").append(std::to_string(entry.DataY)).append("Hz)");
        case TypeSuffix::ArtTile:
            return std::string(" (").append(std::to_string(entry.DataX)).append("x").append(std::to_string(entry.DataY)).append(" 8 bit)");
        case TypeSuffix::WadLump: return std::string(" (").append(LumpTypeHex(entry.DataX)).append(")");
        // No leading blank here, as this text stands alone instead of following a description.
        case TypeSuffix::WadUnknown: return std::string("(").append(LumpTypeHex(entry.DataX)).append(")");
    }
    return {};
}

}  // namespace

// Only the last dot counts, so "a.b.txt" gives "TXT". A name ending in a dot gives the empty text
// just like a name without one, and both then take the lump branch of FindTypeRule. Callers pass
// the file part alone, since a dot in a folder name could otherwise be taken for the start of an
// extension.
std::string FileExtension(std::string_view fileName) {
    auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return {};
    return foundation::UpperBytes(std::string(fileName.substr(dot + 1)));
}

// Settles the rule in a fixed order and stops at the first table that knows the extension. The
// comparison is exact, so callers pass what FileExtension returned. The views in the result point
// to string literals and stay valid after the call.
TypeRule FindTypeRule(std::string_view extension, std::string_view formatTag, std::string_view fileName,
                      std::int32_t dataX) {
    if (extension.empty()) {
        // Without an extension only formats with typed lumps have something to go by; the rest get
        // the default rule, icon "none" and no text.
        if (!drivers::FormatOf(formatTag).wadLumps()) return {};
        for (const auto& lump : kWadLumps)
            if (lump.type == dataX) return {lump.iconKey, lump.descriptionKey, TypeSuffix::WadLump};
        // The number is still shown for an unlisted type, which is why this case has a suffix of
        // its own although it has no key.
        return {"none", "", TypeSuffix::WadUnknown};
    }
    // This table is asked first, so an extension entered in both would never reach its tag rule.
    if (auto it = SingleIndex().find(extension); it != SingleIndex().end())
        return {it->second->iconKey, it->second->descriptionKey};
    if (auto it = TagIndex().find(extension); it != TagIndex().end()) {
        // Tag and name both have to fit. A DAT file in "PACK" that is not named 16to8.dat fails
        // the name test of that row and goes on to the next one, which gives PAKDA2.
        for (const auto& alt : it->second->alternatives)
            if (TagListed(alt.tags, formatTag) && NameMatches(alt, fileName))
                return {alt.iconKey, alt.descriptionKey, alt.suffix};
        return it->second->otherwise;
    }
    // An unknown extension is not an error; the entry is listed with the icon "none" and no
    // description.
    return {};
}

// Fetches a text on the first request for its key and serves it from the map afterwards. The
// reference stays good while further keys are added, since an unordered_map does not move its
// elements when it grows; it ends with the cache. An empty text is stored like any other and not
// fetched again.
const std::string& TypeTextCache::Text(std::string_view key) {
    auto it = texts_.find(std::string(key));
    if (it == texts_.end()) it = texts_.emplace(std::string(key), foundation::GetLanguageText(std::string(key))).first;
    return it->second;
}

// Runs the rules for one entry and completes the result for the list. A lump of type 67, for
// example, gets the icon "tex" and the text of WAD343 followed by " (43)".
EntryType DescribeEntry(std::string_view fileName, const ArchiveEntry& entry, std::string_view formatTag,
                        TypeTextCache& texts) {
    TypeRule rule = FindTypeRule(FileExtension(fileName), formatTag, fileName, entry.DataX);
    EntryType type;
    // Keeps the icon key filled even for a table row entered without one.
    type.iconKey = rule.iconKey.empty() ? "none" : std::string(rule.iconKey);
    if (!rule.descriptionKey.empty()) type.description = texts.Text(rule.descriptionKey);
    // A suffix normally completes a key's text and is dropped when there is no key; WadUnknown is
    // the exception that forms the whole description.
    if (!rule.descriptionKey.empty() || rule.suffix == TypeSuffix::WadUnknown)
        type.description += SuffixFor(rule.suffix, entry);
    return type;
}

// Follows the same rules as the list, after two exceptions that end in the empty text. These are
// tested here because FindTypeRule serves the list too and knows nothing of the export. Texts are
// fetched anew on each call, without a TypeTextCache.
std::string GetFileTypeDescription(const std::string& entryName, const ArchiveEntry& entry,
                                   const std::string& formatTag) {
    std::string extension = FileExtension(entryName);
    if (std::find(std::begin(kExportWithoutDescription), std::end(kExportWithoutDescription), extension) !=
        std::end(kExportWithoutDescription))
        return {};
    const std::string_view undescribed = drivers::FormatOf(formatTag).exportUndescribed;
    // The check for an empty setting is needed: in a format that sets none, an entry without an
    // extension would compare equal to it and lose its lump description.
    if (!undescribed.empty() && extension == undescribed) return {};
    TypeRule rule = FindTypeRule(extension, formatTag, entryName, entry.DataX);
    std::string text = rule.descriptionKey.empty() ? std::string() : foundation::GetLanguageText(std::string(rule.descriptionKey));
    // Only the lump suffixes are kept. A RAW entry of an "ART" archive therefore gives the text of
    // FILTEX alone, whereas the list adds the tile's size.
    if (rule.suffix == TypeSuffix::WadLump || rule.suffix == TypeSuffix::WadUnknown) text += SuffixFor(rule.suffix, entry);
    return text;
}

std::string GetFileTypeDescription(const OpenArchive& archive, const std::string& entryName, std::size_t entryIndex) {
    ArchiveEntry none;
    const ArchiveEntry& entry = entryIndex < archive.entries.size() ? archive.entries[entryIndex] : none;
    return GetFileTypeDescription(entryName, entry, archive.FormatTag);
}

}  // namespace cvc::browser
