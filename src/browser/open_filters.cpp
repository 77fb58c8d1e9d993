#include "browser/open_filters.h"

#include "foundation/texts.h"

namespace cvc::browser {

namespace {

struct GameFilter {
    const char* description;
    const char* patterns;  // joined by ";"
};

constexpr const char* kCompatibleFirstHalf =
    "*.art;*.awf;*.bag;*.bkf;*.bif;*.box;*.crf;*.dat;*.dir;*.dni;*.drs;*.dta;*.far;*.ffl;*.gjd;*.gob;*.gro;*.grp;"
    "*.gzp;*.hal;*.hog;*.skf;*.mgz;*.mn3;*.mtf;*.nob;*.pac;*.pak;*.pbo;*.pff;*.pk3;*.pkr;*.pod;*.res;*.rez;*.rfh;"
    "*.rl;*.rvi;*.rvr;*.rvm;*.sad;*.sdt;*.snd";
constexpr const char* kCompatibleSecondHalf = "*.sni;*.syn;*.tlk;*.vl2;*.vol;*.vp;*.wad;*.xcr;*.zfs;*.zip";

// Fixed texts: game names are not translated.
constexpr GameFilter kGames[] = {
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

std::vector<std::string> SplitPatterns(const std::string& joined) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= joined.size()) {
        auto semi = joined.find(';', start);
        if (semi == std::string::npos) semi = joined.size();
        out.push_back(joined.substr(start, semi - start));
        start = semi + 1;
    }
    return out;
}

}  // namespace

std::vector<foundation::FileFilter> OpenDialogFilters() {
    const std::string compatible = foundation::GetLanguageText("ALLCMP");
    std::vector<foundation::FileFilter> filters;
    filters.push_back({foundation::GetLanguageText("ALLFIL"), {"*.*"}});
    filters.push_back({compatible + " (1/2) ART -> SNI", SplitPatterns(kCompatibleFirstHalf)});
    filters.push_back({compatible + " (2/2) SNI -> ZIP", SplitPatterns(kCompatibleSecondHalf)});
    for (const auto& game : kGames) filters.push_back({game.description, SplitPatterns(game.patterns)});
    return filters;
}

std::string OpenDialogFilterText() {
    std::string text;
    for (const auto& filter : OpenDialogFilters()) {
        if (!text.empty()) text += '|';
        text += filter.label + '|';
        for (std::size_t i = 0; i < filter.patterns.size(); ++i) text += (i ? ";" : "") + filter.patterns[i];
    }
    return text;
}

}  // namespace cvc::browser
