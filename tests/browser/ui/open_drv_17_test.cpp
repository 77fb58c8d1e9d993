/*
 * Builds small archives byte by byte and opens them through the window's open action with the
 * signature dispatch switched off, so the extension has to lead to the reader. Archives() pairs
 * the bytes with the tag, root icon and number of root rows expected from them, and the first test
 * compares these with the window after the open. The offsets inside the builders are worked out by
 * hand, so a changed field width or name length means recomputing the ones after it. The second
 * test feeds fixed pseudo-random bytes to three extensions and expects a refusal.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QTreeWidget>
#include <filesystem>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

namespace cvc::browser {
namespace {

using foundation::SettingsPath;
using foundation::WriteUserKey;
using testkit::ByteWriter;
using testkit::TempFolder;

struct Archive {
    const char* fileName;
    ByteWriter bytes;
    const char* tag;
    const char* rootIcon;
    int rootRows;  // entries the root listing shows
};

// One small archive of each format, two entries where the format allows.
std::vector<Archive> Archives() {
    std::vector<Archive> a;
    ByteWriter box;
    box.Text("LEMBOX").I32(2).I32(0).I32(7).Text(".\\a.txt").I32(7).Text("d\\b.txt").I32(0).I32(44).I32(46).Text("abc");
    a.push_back({"l.box", box, "LEMBOX", "lemmings", 1});  // a.txt; b.txt lies in "d"

    ByteWriter gzp;
    // The index offset in the header is 4 + 4 + 16 + 3 = 27, just past the data.
    gzp.U32(0x6608F101).I32(27).Fill(16).Text("abc").I32(0).I32(2);
    gzp.I32(0).I32(2).I32(0).I32(8).U16(0).ZText("a.tga").I32(9).I32(1).I32(0).I32(10).U16(1).ZText("b.gzm");
    a.push_back({"g.gzp", gzp, "GZP", "giants", 2});

    ByteWriter gdat;
    gdat.Text("FILECHNK").I32(0).I32(0).I32(2);
    // Two 17-byte records after the 20-byte header end at 54, where the first entry's block
    // starts. The second entry points to 100000, far past the end of this 104-byte file, and the
    // listing is expected to show one row.
    gdat.I32(1).Text("a").I32(0).I32(0).I32(54).I32(1).Text("b").I32(0).I32(0).I32(100000);
    gdat.Fill(8).I32(48 + 6).Fill(32).Text("RIFFab");
    a.push_back({"s.dat", gdat, "GDAT", "gunlok", 1});

    // Listed through "/" when reached by its extension.
    ByteWriter ddrv;
    // The table offset 15 is the 12-byte header plus the three data bytes.
    ddrv.Text("DDRV").I32(15).I16(2).U16(0).Text("abc");
    ddrv.Fill(12).I32(12).I32(2).Fixed("lake/bass.pcx", 128).Fill(16);
    ddrv.Fill(12).I32(14).I32(1).Fixed("b.pcx", 128).Fill(16);
    a.push_back({"c.res", ddrv, "DDRV", "none", 1});  // b.pcx; bass.pcx lies in "lake"

    ByteWriter pff;
    // Records are 36 bytes, the size stored in the header, and start at 20 + 3 = 23.
    pff.I32(20).Text("PFF3").I32(2).I32(36).I32(23).Text("abc");
    pff.I32(0).I32(20).I32(2).I32(0).Fixed("a.wav", 16).I32(0);
    pff.I32(0).I32(22).I32(1).I32(0).Fixed("b.wav", 16).I32(0);
    a.push_back({"d.pff", pff, "PFF3", "deltaforce3", 2});

    ByteWriter syn;
    syn.Text("FNYS").I32(2).Fill(8).Fixed("a", 24).I32(80).I32(2).Fixed("b", 24).I32(82).I32(1).Text("abc");
    a.push_back({"e.syn", syn, "FNYS", "nice2", 2});

    ByteWriter zfs;
    // The directory is a chain of blocks with one entry in each. The first block starts at 28 with
    // the link 68, which is 28 + 4 + 36; the second block starts there and its link 0 ends the
    // chain.
    zfs.Text("ZFSF").I32(1).I32(0).I32(1).I32(2).I32(0).I32(0).I32(68);
    zfs.Fixed("a.pcx", 16).I32(0).I32(0).I32(4).I32(0).I32(0);
    zfs.I32(0).Fixed("b.pcx", 16).I32(4).I32(0).I32(4).I32(0).I32(0);
    a.push_back({"i.zfs", zfs, "ZFS", "i76", 2});

    ByteWriter sni;
    // The leading length leaves out its own four bytes, 75 - 4 = 71. The entry offsets are counted
    // the same way: the data at 72 is stored as 68.
    sni.I32(24 + 48 + 3 - 4).Fixed("SOUNDS.SND", 12).I32(0).I32(2);
    sni.Fixed("BOOM", 12).I32(0).I32(68).I32(2).Fixed("JUMP", 12).I32(0).I32(70).I32(1).Text("abc");
    a.push_back({"m.sni", sni, "MDK-T1", "mdk", 2});

    ByteWriter bkf;
    bkf.I32(2).Fixed("a.wav", 36).I32(92).I32(2).Fixed("t\\b.wav", 36).I32(94).I32(1).Text("abc");
    a.push_back({"r.bkf", bkf, "BKF", "motoracer", 1});

    ByteWriter dat;
    // A 2-byte count and two 27-byte records put the data at 56.
    dat.I16(2)
        .I16(0)
        .I32(2)
        .I32(0)
        .Fixed("ENGINE", 13)
        .I32(56)
        .I16(0)
        .I32(1)
        .I32(0)
        .Fixed("TIRES", 13)
        .I32(58)
        .Text("abc");
    a.push_back({"n.dat", dat, "Nascar DAT", "nascar", 2});

    ByteWriter awf;
    // Records hold an offset and a name but no size, so an entry's end can only come from the next
    // offset or the end of the file.
    awf.I32(2).I32(532).Fixed("q1.wav", 260).I32(534).Fixed("q2.wav", 260).Text("abc");
    a.push_back({"q.awf", awf, "AWF", "qvgdm", 2});
    return a;
}

struct OpenDrv17 : ::testing::Test {
    TempFolder dir;
    testkit::RecordingPrompter prompter;
    MainWindow w;

    void SetUp() override {
        WriteUserKey(SettingsPath("\\Options"), "ElseSift", "0");
        WriteUserKey(SettingsPath("\\Options"), "ElseOpen", "0");
        w.OverridePrompter(&prompter);
    }
    void Open(const std::filesystem::path& path) {
        prompter.files.push_back(path);
        w.Action("Menu_Fichier_Ouvrir")->trigger();
    }
};

TEST_F(OpenDrv17, EachFormatOpensThroughFileOpen) {
    for (const auto& a : Archives()) {
        SCOPED_TRACE(a.fileName);
        a.bytes.Save(dir / a.fileName);
        Open(dir / a.fileName);
        // An assertion rather than an expectation, because the next lines dereference the archive.
        ASSERT_NE(w.Archive(), nullptr);
        EXPECT_EQ(w.Archive()->FormatTag, a.tag);
        EXPECT_EQ(w.Archive()->rootIconKey, a.rootIcon);
        EXPECT_EQ(w.IndexTree()->topLevelItem(0)->text(0).toStdString(), a.fileName);
        EXPECT_EQ(w.ContentModel()->rowCount(), a.rootRows);
        EXPECT_TRUE(prompter.asked.empty());
    }
}

// Nothing marks these formats: noise under their extensions is refused with a box.
TEST_F(OpenDrv17, NoiseUnderSignaturelessExtensionsIsRefused) {
    ByteWriter noise;
    std::uint32_t state = 17;
    for (int i = 0; i < 1024; ++i) {
        // The fixed seed and 32-bit wraparound give the same bytes on every run; the first state
        // is 1042201148, so the first byte is 62. The top byte is used because the low bits of
        // such a generator repeat quickly.
        state = state * 1664525u + 1013904223u;
        noise.U8(static_cast<std::uint8_t>(state >> 24));
    }
    for (const char* name : {"noise.dat", "noise.awf", "noise.bkf"}) {
        SCOPED_TRACE(name);
        prompter.asked.clear();
        noise.Save(dir / name);
        Open(dir / name);
        EXPECT_EQ(w.Archive(), nullptr);
        ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"ERR203"});
    }
}

}  // namespace
}  // namespace cvc::browser
