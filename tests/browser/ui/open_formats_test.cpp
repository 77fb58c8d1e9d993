// Every format's minimal archive opened through File > Open as a user opens
// it: by its extension with the signature dispatch off, and under an
// extension no reader claims, found by its signature alone.
#include <filesystem>
#include <set>

#include <QAction>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "drivers/format_table.h"
#include "drivers/gjd_index.h"
#include "foundation/options.h"
#include "testkit/byte_writer.h"
#include "testkit/minimal_archives.h"
#include "testkit/recording_prompter.h"
#include "testkit/scoped_setting.h"
#include "testkit/tree_archive_fixtures.h"
#include "testkit/trilobyte_builders.h"

namespace cvc::browser {
namespace {

namespace settings = foundation::settings;
using testkit::ByteWriter;
using testkit::ScopedSetting;
using testkit::TempFolder;

// The setting is declared before the window, so it is in force while the window is constructed and
// is restored only after the window is gone. The prompter likewise outlives the window that keeps
// its address.
struct OpenFormats : ::testing::Test {
    ScopedSetting noScanner{settings::ElseSift, "0"};
    testkit::RecordingPrompter prompter;
    MainWindow w;

    void SetUp() override { w.OverridePrompter(&prompter); }
    // The index files a test imports are not in its temporary folder, so they would stay behind
    // and change later opens of a GJD file. TearDown also runs after a failed assertion, and
    // before the members are destroyed.
    void TearDown() override { drivers::DeleteGJDIndexFiles(); }

    // File > Open, with a fresh record of the boxes shown.
    void Open(const std::filesystem::path& path) {
        prompter.asked.clear();
        prompter.files.push_back(path);
        w.Action("Menu_Fichier_Ouvrir")->trigger();
    }
    // Gives the rows in the order of the model, so comparisons with it check the order as well as
    // the names.
    std::vector<std::string> ListTexts() const {
        std::vector<std::string> texts;
        for (int r = 0; r < w.ContentModel()->rowCount(); ++r) texts.push_back(w.ContentModel()->RowAt(r).text);
        return texts;
    }
    // Reads the column through the model's index and data calls, as a view would, instead of
    // taking it from the row.
    std::vector<std::string> Descriptions() const {
        std::vector<std::string> texts;
        for (int r = 0; r < w.ContentModel()->rowCount(); ++r)
            texts.push_back(
                w.ContentModel()->index(r, EntryListModel::Description).data().toString().toStdString());
        return texts;
    }
    // The tree below its root node, depth first.
    std::vector<std::string> Folders() const {
        std::vector<std::string> texts;
        for (QTreeWidgetItemIterator it(w.IndexTree()); *it; ++it)
            if ((*it)->parent()) texts.push_back((*it)->text(0).toStdString());
        return texts;
    }
};

// Expected result of opening one format's minimal archive by two routes. The fields with defaults
// are exceptions, so a plain row needs only the first five; rows that set a later field name their
// fields.
struct Route {
    std::string tag;
    const char* byExtension;
    // When null, the second pass is skipped for this format.
    const char* bySignature;           // nullptr: not found by its signature alone
    std::vector<std::string> list;     // the entry list after the open
    std::vector<std::string> folders;  // the tree below its root node, depth first
    // Affects the entry list only; the folders are expected in both passes.
    bool listedBySignature = true;     // false: the signature dispatch leaves the list empty
    const char* dataFile = nullptr;    // where the entries are read from, when not the file opened
    const char* rootText = nullptr;    // the tree's root node, when not the file's name
    const char* rootIcon = nullptr;    // when the archive's content picks it, not its format
    // When empty, the descriptions are not compared at all.
    std::vector<std::string> descriptions = {};  // of the listed rows, where the format gives its own
};

TEST_F(OpenFormats, EachMinimalArchiveByItsExtensionAndBySignature) {
    // Several formats share an extension, such as ".wad", ".pak", ".res" and ".dat", so the first
    // pass also checks that the right reader is picked among them. In the second pass nearly
    // identical names ending in ".bin" leave only the content to decide.
    const Route routes[] = {
        {.tag = "APUK", .byExtension = "a.hal", .bySignature = "a.bin", .list = {"a.wav", "b.pal"}, .folders = {},
         .descriptions = {"Son (RIFF/WAVE)", "Palette de couleurs"}},
        {"ART", "a.art", nullptr, {"Texture #000000.raw"}, {}},
        {"AWF", "a.awf", nullptr, {"q1.wav"}, {}},
        {.tag = "BIFF", .byExtension = "a.bif", .bySignature = "a.bin", .list = {"00000001.bmp", "00000002.raw"},
         .folders = {}, .descriptions = {"Image Bitmap (BMP)", "Type de fichier inconnu (3EB)"}},
        {"BKF", "a.bkf", nullptr, {}, {"d"}},
        {"CFFL", "common.ffl", nullptr, {"a.wav"}, {}},
        {"DDRV", "a.res", "a.bin", {"a.pcx"}, {}},
        {"DIR", "a.dir", "a.bin", {"a.txt"}, {"gfx"}},
        {"DNI", "a.dni", "a.bin", {"a.txt"}, {}},
        {"DRS", "a.drs", "a.bin", {"00007.slp"}, {}},
        {"DTA/CNT", "A.DTA", "a.bin", {"b.txt"}, {"d"}},  // its index "a.cnt" found whatever the case
        {"DWFB", "a.wad", "a.bin", {}, {"d"}},
        {"EIRES", "a.res", "a.bin", {"b.txt"}, {"d"}},
        {"F8P", "disc1.pak", "disc1.bin", {"FF8-DISC1-1-HIGH.BIK", "FF8-DISC1-1-LOW.BIK"}, {}},
        {.tag = "FAR!", .byExtension = "a.far", .bySignature = "a.bin", .list = {"b.txt"}, .folders = {"d"},
         .listedBySignature = false},
        {"FNYS", "a.syn", "a.bin", {"a.bin"}, {}},
        {"GABA", "a.bag", nullptr, {"a.mp3"}, {}},
        {"GDAT", "a.dat", nullptr, {"a"}, {}},
        {"GOB 1.0", "a.gob", nullptr, {"a.lev", "b.bm"}, {}},
        {"GOB 2.0", "a.gob", nullptr, {"b.cog"}, {"mat"}},
        {"GZP", "a.gzp", nullptr, {"a.gzm.packed"}, {}},
        {"H3SND", "a.snd", nullptr, {"a.wav"}, {}},
        {"HOG", "a.hog", "a.bin", {"a.txt", "b.txt"}, {}},
        {"HOG2", "a.hog", "a.bin", {"a.txt"}, {}},
        {"IWAD", "a.wad", "a.bin", {}, {"E1M1"}},
        {"KSGRP", "a.grp", "a.bin", {"A.TXT"}, {}},
        {"LEMBOX", "a.box", nullptr, {"readme.txt"}, {"d"}},
        {"MDK-T1", "a.sni", nullptr, {"BOOM.WAV"}, {}},
        {"MTF", "a.mtf", nullptr, {}, {"d"}},
        {"Nascar DAT", "a.dat", nullptr, {"ENGINE"}, {}},
        {"PACK", "a.pak", "a.bin", {"b.txt"}, {"maps"}},
        {"PBO", "a.pbo", nullptr, {"b.txt"}, {"d"}},
        {.tag = "PFF2", .byExtension = "a.pff", .bySignature = "a.bin", .list = {"a.wav"}, .folders = {},
         .rootIcon = "deltaforce3"},  // 36-byte records
        {.tag = "PFF3", .byExtension = "a.pff", .bySignature = "a.bin", .list = {"a.wav"}, .folders = {},
         .rootIcon = "deltaforce"},  // 32-byte records
        {"PKR2", "a.pkr", "a.bin", {}, {"d"}},
        {.tag = "POD", .byExtension = "a.pod", .bySignature = nullptr, .list = {}, .folders = {"dir"},
         .rootText = "TITLE"},
        {"PVOL", "a.vol", "a.bin", {"a.txt"}, {"dir"}},
        {"PWAD", "a.wad", "a.bin", {}, {"E1M1"}},
        {"REZ", "a.rez", "a.bin", {"a.txt"}, {"d"}},
        {"RFFL", "a.ffl", "a.bin", {}, {"d"}},
        {.tag = "RFH/RFD", .byExtension = "A.RFH", .bySignature = nullptr, .list = {"b.txt"}, .folders = {"d"},
         .dataFile = "a.rfd", .rootText = "a.rfd"},
        {.tag = "RL/GJD", .byExtension = "a.rl", .bySignature = nullptr, .list = {"a.vdx", "b.roq"}, .folders = {},
         .dataFile = "a.gjd"},
        {.tag = "SAD", .byExtension = "a.sad", .bySignature = nullptr, .list = {"a.wav"}, .folders = {"snd"},
         .rootText = ""},  // the bank's name, empty here
        {"SDT", "a.sdt", nullptr, {"snd.mp2"}, {}},
        {"Sift", "input.skf", nullptr, {"head", "found.bmp"}, {}},  // it names itself as the scanned file
        {"VOLN", "a.vol", "a.bin", {"a.txt"}, {"dir"}},
        {"VPVP", "a.vp", "a.bin", {"b"}, {"data"}},
        {.tag = "WAD2", .byExtension = "a.wad", .bySignature = "a.bin", .list = {"LUMP"}, .folders = {},
         .listedBySignature = false},
        {.tag = "WAD3", .byExtension = "a.wad", .bySignature = "a.bin", .list = {"LUMP"}, .folders = {},
         .listedBySignature = false},
        {"WWPAK", "dune.pak", nullptr, {"A", "B"}, {}},  // a ".pak" that is no PACK, by its first offset
        {"XCR", "a.xcr", "a.bin", {}, {"d"}},
        {.tag = "ZFS", .byExtension = "a.zfs", .bySignature = nullptr, .list = {"a.pcx"}, .folders = {},
         .rootIcon = "i76"},  // "ZFSF"
        {.tag = "ZIP", .byExtension = "a.zip", .bySignature = "a.bin", .list = {"d/a.txt"}, .folders = {"d"},
         .listedBySignature = false},
    };
    // Collects the tags that have a row, for the completeness check after the loop.
    std::set<std::string> covered;
    for (const auto& route : routes) {
        covered.insert(route.tag);
        // A tag without a minimal archive makes at() throw, so a misspelt tag cannot pass
        // unnoticed.
        const testkit::MinimalArchive& minimal = testkit::MinimalArchives().at(route.tag);
        // The extension pass runs first with the signature dispatch off, so a reader reached there
        // was found by the file name.
        for (const bool bySignature : {false, true}) {
            const char* name = bySignature ? route.bySignature : route.byExtension;
            if (!name) continue;
            SCOPED_TRACE(route.tag + " as " + name);
            // Lives for one pass and puts the previous value back at the end of it, before the
            // next pass sets its own.
            ScopedSetting signatures{settings::ElseOpen, bySignature ? "1" : "0"};
            // A new folder for each pass keeps companion files apart. Many rows reuse names such
            // as "a.bin", and a reader that looks for a neighbouring file must not find one from
            // another format.
            TempFolder dir;
            // The builder receives the folder because some formats need a second file beside the
            // one opened, such as "a.rfd" next to "A.RFH".
            testkit::WriteFileBytes(dir / name, minimal.bytes(dir));
            Open(dir / name);
            ASSERT_NE(w.Archive(), nullptr);
            EXPECT_TRUE(prompter.asked.empty());
            EXPECT_EQ(w.Archive()->FormatTag, route.tag);
            EXPECT_EQ(w.Panel("format").toStdString(), route.tag);
            // The format table gives the usual icon. A row overrides it where the content decides:
            // the PFF2 sample with 36-byte records expects "deltaforce3", the PFF3 sample with
            // 32-byte records "deltaforce".
            const std::string_view icon = route.rootIcon ? route.rootIcon : drivers::FormatOf(route.tag).rootIconKey;
            EXPECT_EQ(w.Archive()->rootIconKey, icon);
            // The path names the file the entries are read from: opening "a.rl" must leave "a.gjd"
            // here.
            EXPECT_EQ(w.Archive()->ArchivePath, (dir / (route.dataFile ? route.dataFile : name)).string());
            // The root node usually shows the name of the opened file, but a format can supply its
            // own text, as POD does with "TITLE".
            EXPECT_EQ(w.IndexTree()->topLevelItem(0)->text(0).toStdString(), route.rootText ? route.rootText : name);
            // By signature, "FAR!" is expected with an empty list here, and still with its folder
            // "d" in the next check.
            EXPECT_EQ(ListTexts(), bySignature && !route.listedBySignature ? std::vector<std::string>{} : route.list);
            EXPECT_EQ(Folders(), route.folders);
            const int rows = w.ContentModel()->rowCount();
            // With no rows the panel need not say 0: a WAD lists nothing after the open and still
            // shows the count of its entries.
            if (rows > 0) {
                EXPECT_EQ(w.Panel("nb").toStdString(), std::to_string(rows) + " objet(s)");
            }
            if (!route.descriptions.empty()) {
                EXPECT_EQ(Descriptions(), route.descriptions);
            }
        }
    }
    // The reverse check: a minimal archive added without a row in the table above fails here with
    // its tag.
    for (const auto& [tag, minimal] : testkit::MinimalArchives()) EXPECT_TRUE(covered.count(tag)) << tag;
}

// A file whose signature matched is refused with the format's own box, once:
// the signature dispatch does not hand it to the same reader again.
TEST_F(OpenFormats, ARefusedFileShowsOneBoxAndLeavesNothingOpen) {
    TempFolder dir;
    // Wraps the stored bytes in a writer of their own, so a case can patch or extend them without
    // touching the shared sample.
    const auto minimal = [&](const char* tag) {
        return ByteWriter().Text(testkit::MinimalArchives().at(tag).bytes(dir));
    };
    ByteWriter longerDir = minimal("DIR");
    // The length stored at offset 4 becomes one more than the real size; nothing else changes.
    longerDir.PatchU32(4, static_cast<std::uint32_t>(longerDir.Size() + 1));
    ByteWriter noise;
    // A fixed seed makes the noise identical on every run, so the refusal does not depend on
    // chance.
    std::uint32_t state = 17;
    for (int i = 0; i < 1024; ++i) {
        state = state * 1664525u + 1013904223u;
        noise.U8(static_cast<std::uint8_t>(state >> 24));
    }
    struct Case {
        const char* file;
        ByteWriter bytes;
        const char* key;
    };
    const Case cases[] = {
        {"bad.dni", ByteWriter().Text("Dirt").I32(0).I32(0).I32(0).Fill(40), "ERR334"},
        {"bad.dir", longerDir, "ERR329"},
        {"doom.wad", minimal("IWAD").Text("x"), "ERR313"},  // one byte more than its directory accounts for
        {"data.vp", testkit::FreespaceVp({{"a.tbl", "ab"}}, 1), "ERR302"},
        // Nothing marks these formats: noise under their extensions.
        {"noise.dat", noise, "ERR203"},
        {"noise.awf", noise, "ERR203"},
        {"noise.bkf", noise, "ERR203"},
    };
    // The box must be the same with the dispatch off and on. With "1" a second attempt by the same
    // reader would add a second key.
    for (const char* signatures : {"0", "1"}) {
        ScopedSetting setting{settings::ElseOpen, signatures};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.file) + ", signature dispatch " + signatures);
            c.bytes.Save(dir / c.file);
            Open(dir / c.file);
            EXPECT_EQ(w.Archive(), nullptr);
            // An exact match of the list: no box, two boxes or another key all fail.
            EXPECT_EQ(prompter.Keys(), std::vector<std::string>{c.key});
            // The close command must stay disabled, since a refused file leaves nothing to close.
            EXPECT_FALSE(w.Action("Menu_Fichier_Fermer")->isEnabled());
        }
    }
}

TEST_F(OpenFormats, AMissingCompanionFileIsAskedFor) {
    TempFolder dir;
    // The records adjoin: "a.vdx" takes bytes 0 to 2 and "b.roq" bytes 3 and 4, so the data file
    // needs five bytes.
    const std::vector<testkit::RlRecord> records = {{"a.vdx", 0, 3}, {"b.roq", 3, 2}};
    testkit::RlIndex(records).Save(dir / "DR.RL");
    testkit::WriteFileBytes(dir / "elsewhere.bin", testkit::GjdFor(records));
    // Two answers are queued for a single command: the index for the open dialog, then the data
    // file when the reader asks for it. Open() queues only one path, so the action is triggered
    // directly.
    prompter.files = {dir / "DR.RL", dir / "elsewhere.bin"};
    w.Action("Menu_Fichier_Ouvrir")->trigger();
    ASSERT_NE(w.Archive(), nullptr);
    // The chosen data file counts as the archive, even though its name does not match the index.
    EXPECT_EQ(w.Archive()->ArchivePath, (dir / "elsewhere.bin").string());
    EXPECT_EQ(w.Archive()->FormatTag, "RL/GJD");
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"a.vdx", "b.roq"}));
}

TEST_F(OpenFormats, GJDThroughTheProgramsIndexFiles) {
    TempFolder dir;
    // The data file stays the same through the whole test; only the imported index files change
    // between the three opens.
    testkit::WriteFileBytes(dir / "B.GJD", "abcdefgh");
    Open(dir / "B.GJD");
    EXPECT_EQ(w.Archive(), nullptr);
    // Holds only while no index has been imported, which is why TearDown deletes the index files
    // after each test.
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"ERR807"});

    // The last number of a record says which data file it belongs to. "two.vdx" belongs to file 2
    // and takes bytes 3 to 6 of the eight written above.
    testkit::WriteFileBytes(dir / "dir.src", testkit::DirRl({{"one.vdx", 0, 3, 1}, {"two.vdx", 3, 4, 2}}).Bytes());
    ASSERT_TRUE(drivers::ImportGJDIndexFile(drivers::GJDIndexFile::Directory, dir / "dir.src"));
    // A name list that cannot be read: the generic error box, with Abort alone.
    testkit::WriteFileBytes(dir / "names.src", "b.gjd\n");
    ASSERT_TRUE(drivers::ImportGJDIndexFile(drivers::GJDIndexFile::NameList, dir / "names.src"));
    Open(dir / "B.GJD");
    EXPECT_EQ(w.Archive(), nullptr);
    // An assertion, because the next line indexes the first recorded box.
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"ERR001"});
    EXPECT_EQ(prompter.asked[0].buttons, foundation::Buttons::Abort);

    // The same source file is rewritten, so it has to be imported again to take effect. "b.gjd"
    // now maps to 2 and matches "B.GJD" despite the case.
    testkit::WriteFileBytes(dir / "names.src", "a.gjd 1\nb.gjd 2\n");
    ASSERT_TRUE(drivers::ImportGJDIndexFile(drivers::GJDIndexFile::NameList, dir / "names.src"));
    Open(dir / "B.GJD");
    ASSERT_NE(w.Archive(), nullptr);
    // "one.vdx" carries the number 1, which the name list gives to "a.gjd", so it must not be
    // listed here.
    EXPECT_EQ(ListTexts(), std::vector<std::string>{"two.vdx"});
}

TEST_F(OpenFormats, AWadListsAFolderOnlyWhenItsNodeIsClicked) {
    // The map supplies ten entries. PLAYPAL and TROOA1 raise the total to 12, while the two S_
    // markers add none.
    std::vector<testkit::NamedBytes> lumps = testkit::DoomMap("E1M1");
    lumps.push_back({"PLAYPAL", "pal"});
    lumps.push_back({"S_START", ""});
    lumps.push_back({"TROOA1", "troo"});
    lumps.push_back({"S_END", ""});
    TempFolder dir;
    testkit::DoomWad(lumps).Save(dir / "doom.wad");
    Open(dir / "doom.wad");
    ASSERT_NE(w.Archive(), nullptr);
    EXPECT_EQ(w.ContentModel()->rowCount(), 0);
    EXPECT_EQ(w.Panel("nb"), "12 objet(s)");
    // PLAYPAL and TROOA1 account for 3 + 4 = 7 of these bytes, the map's lumps for the other 20.
    EXPECT_EQ(w.Panel("taille"), "27 octet(s)");
    QTreeWidgetItem* map = nullptr;
    for (QTreeWidgetItemIterator it(w.IndexTree()); *it; ++it)
        if ((*it)->text(0) == "E1M1") map = *it;
    ASSERT_NE(map, nullptr);
    w.IndexTree()->setCurrentItem(map);
    // Selecting the node in code raises no click, so the signal that fills the list is emitted
    // explicitly.
    emit w.IndexTree()->itemClicked(map, 0);
    EXPECT_EQ(w.ContentModel()->rowCount(), 10);
}

}  // namespace
}  // namespace cvc::browser
