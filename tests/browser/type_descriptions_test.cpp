/*
 * Checks the icon and the French description chosen for an entry from its name, the format tag of
 * its archive and two numbers stored with it. DescribeEntry returns an icon key with the full
 * text. GetFileTypeDescription returns a text for the export, which leaves out the numbers for ART
 * and GABA entries and is empty for some types that DescribeEntry does name. The tag takes part in
 * the choice, so one ending can have different results in different archives.
 */
#include <gtest/gtest.h>

#include "browser/type_descriptions.h"

using namespace cvc::browser;
using cvc::foundation::ArchiveEntry;

TEST(TypeRules, IconAndDescription) {
    struct Case {
        const char* name;
        const char* tag;
        std::int32_t dataX, dataY;
        const char* icon;
        const char* description;
    };
    // What dataX and dataY mean depends on the tag: the size for ART, a type and a rate for GABA.
    // For WAD2 and WAD3, dataX is the lump type, shown as two hex digits of its low byte, so 68
    // gives (44), and 300, which is 12C in hex, gives (2C). In PACK the 64 of "noext" has no
    // effect. A rule for a full name goes before the one for its ending: "16to8.dat" has a text of
    // its own in PACK but the general .dat text in ZIP.
    const Case cases[] = {
        {"16to8.dat", "PACK", 0, 0, "bin", "Table de convertion 16 Bit -> 8 Bit"},
        {"16TO8.DAT", "PACK", 0, 0, "bin", "Table de convertion 16 Bit -> 8 Bit"},
        {"progs.dat", "PACK", 0, 0, "bin", "Code Quake-C compilé"},
        {"PALETTE.DAT", "KSGRP", 0, 0, "bin", "Palette de couleur (luminosité)"},
        {"palette.dat", "KSGRP", 0, 0, "bin", "Palette de couleur (luminosité)"},
        {"lookup.dat", "KSGRP", 0, 0, "bin", "Données"},
        {"items.dat", "GOB 2.0", 0, 0, "text", "Definition des objets de l'inventaire (Texte)"},
        {"16to8.dat", "ZIP", 0, 0, "bin", "Données"},
        {"tile0001.raw", "ART", 64, 128, "tex", "Texture (64x128 8 bit)"},
        {"snd01.raw", "GABA", 37, 22050, "wave", "Données brutes (Type 37 22050Hz)"},
        {"x.raw", "BIFF", 0, 0, "none", "Type de fichier inconnu"},
        {"x.raw", "BKF", 0, 0, "tex", "Image (mhwanh)"},
        {"x.raw", "PACK", 0, 0, "bin", "Données brutes"},
        {"palette", "WAD2", 64, 0, "bin", "Palette de couleurs (40)"},
        {"conchars", "WAD2", 68, 0, "tex", "Texture MipMap (44)"},
        {"lump.", "WAD3", 67, 0, "tex", "Texture MipMap avec palette (43)"},
        {"qpic", "WAD2", 65, 0, "none", "(41)"},
        {"odd", "WAD3", 5, 0, "none", "(05)"},
        {"odd", "WAD2", 300, 0, "none", "(2C)"},
        {"noext", "PACK", 64, 0, "none", ""},
        {"readme.txt", "PACK", 0, 0, "text", "Texte"},
        {"README.TXT", "HOG", 0, 0, "text", "Texte"},
        {"brief.txt", "POD", 0, 0, "text", "Briefing (texte)"},
        {"archive.tar.gz", "ZIP", 0, 0, "none", ""},
        {"wall.tex", "ZIP", 0, 0, "tex", "Texture"},
        {"wall.tex", "HOG", 0, 0, "text", "Texte"},
        {"wall.tex", "POD", 0, 0, "text", "Definitions des textures (texte)"},
        {"wall.tex", "PACK", 0, 0, "none", ""},
        {"pic.lmp", "PACK", 0, 0, "bin", "Données (Lump)"},
        {"files.lst", "PACK", 0, 0, "text", "Liste (Texte)"},
        {"demo1.dem", "PACK", 0, 0, "bin", "Démonstration (partie enregistrée)"},
        {"demo1.dm2", "PACK", 0, 0, "bin", "Démonstration (partie enregistrée)"},
        {"x.beh", "DK2", 0, 0, "bin", "Données (Binaire)"},
        {"x.idx", "DK2", 0, 0, "bin", "Index (Binaire)"},
        {"x.vdb", "DK2", 0, 0, "bin", "Données (Binaire)"},
        {"e1m1.bsp", "PACK", 0, 0, "bsp", "Niveau (ou Objet 3D)"},
        {"tune.xm", "Sift", 0, 0, "zik", "Module FastTracker 2 (Musique)"},
        {"anim.flc", "Sift", 0, 0, "none", ""},
        {"x.3do", "GOB 1.0", 0, 0, "model3d", "Objet 3D (Texte)"},
        {"x.3do", "PFF3", 0, 0, "model3d", "Objet 3D"},
        {"x.bin", "KSGRP", 0, 0, "bin", "Ecran binaire de fin"},
        {"x.inf", "PACK", 0, 0, "none", ""},
        {"x.mod", "EIRES", 0, 0, "bin", "Données (Format RES de Evil Islands)"},
        {"x.mod", "POD", 0, 0, "zik", "Musique (MODule)"},
        {"pak0.wad", "PACK", 0, 0, "quake", "Archive de Textures WAD2"},
        {"a.b.JPEG", "ZIP", 0, 0, "jpg", "Image JPEG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.tag);
        ArchiveEntry e{c.name, 1, 0, c.dataX, c.dataY};
        // A new cache for each case keeps a text found for one case from answering for the next.
        TypeTextCache texts;
        EntryType t = DescribeEntry(c.name, e, c.tag, texts);
        EXPECT_EQ(t.iconKey, c.icon);
        EXPECT_EQ(t.description, c.description);
    }
}

TEST(TypeRules, DescriptionForTheExport) {
    struct Case {
        const char* name;
        const char* tag;
        std::int32_t dataX, dataY;
        const char* description;
    };
    // "wall.tex" shows the difference from the table above: in ZIP it has the text "Texture" there
    // and none here, while in POD it has the same text in both.
    const Case cases[] = {
        {"snd01.raw", "GABA", 37, 22050, "Données brutes"},
        {"tile.raw", "ART", 64, 128, "Texture"},
        {"palette", "WAD2", 64, 0, "Palette de couleurs (40)"},
        {"qpic", "WAD2", 65, 0, "(41)"},
        {"tune.xm", "Sift", 0, 0, ""},
        {"pak.zip", "ZIP", 0, 0, ""},
        {"wall.tex", "ZIP", 0, 0, ""},
        {"wall.tex", "POD", 0, 0, "Definitions des textures (texte)"},
        {"readme.txt", "PACK", 0, 0, "Texte"},
        {"16to8.dat", "PACK", 0, 0, "Table de convertion 16 Bit -> 8 Bit"},
        {"x.gz", "PACK", 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.tag);
        ArchiveEntry e{c.name, 1, 0, c.dataX, c.dataY};
        EXPECT_EQ(GetFileTypeDescription(c.name, e, c.tag), c.description);
    }

    OpenArchive wad;
    wad.FormatTag = "WAD2";
    wad.entries = {ArchiveEntry{"palette", 768, 12, 64, 0}};
    // This overload takes an index into the archive's entries. Index 0 finds lump type 64 and
    // gives (40); index 7 is out of range for the single entry and does not fail, but is described
    // like type 0, hence (00).
    EXPECT_EQ(GetFileTypeDescription(wad, "palette", 0), "Palette de couleurs (40)");
    EXPECT_EQ(GetFileTypeDescription(wad, "palette", 7), "(00)");
}
