// One archive of each of these readers through the main window's open
// command: the dispatch by extension, the reader, and the list after it.
#include <QApplication>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

namespace cvc::browser {
namespace {

using testkit::ByteWriter;

// The header takes 4 + 4 + 24 = 32 bytes and the two records 32 each, so the data starts at 96:
// "RIF" at 96, "r" at 99.
std::string Hal() {
    ByteWriter w;
    w.Text("APUK").I32(2).Fill(24);
    w.I32(3).I32(96).I32(0).I32(0).Fixed("intro.wav", 16);
    w.I32(1).I32(99).I32(0).I32(0).Fixed("readme", 16).Text("RIFr");
    return w.Bytes();
}

// Two 16-byte records follow the 20-byte header, so the data starts at 52. The ids are listed in
// hexadecimal, 18 as "00000012", and the unknown type 1003 shows up as 3EB.
std::string Biff() {
    ByteWriter w;
    w.Text("BIFFV1  ").I32(2).I32(0).I32(0);
    w.I32(18).I32(52).I32(2).I32(1).I32(1).I32(54).I32(1).I32(1003).Text("BMr");
    return w.Bytes();
}

// The table starts at 76 and holds two 12-byte records, which puts the data at 100: four bytes
// there and two at 104.
std::string Drs() {
    ByteWriter w;
    w.Text("Copyright (c) 1997 Ensemble Studios.").I32(26).Fill(28).I32(76).I32(2);
    w.I32(7).I32(100).I32(4).I32(50500).I32(104).I32(2).Text("2.0Ntx");
    return w.Bytes();
}

// The data sits before the index: "abc" fills 16 to 18, so the index offset in the header is 19.
std::string Far() {
    ByteWriter w;
    w.Text("FAR!byAZ").I32(1).I32(19).Text("abc").I32(2);
    w.I32(2).I32(2).I32(16).I32(7).Text("a\\b.txt").I32(1).I32(1).I32(18).I32(5).Text("c.txt");
    return w.Bytes();
}

// Two 40-byte folder records after the 16-byte header end at 96, and two 48-byte file records end
// at 192, where the data begins. "d/" takes the first file and the unnamed folder the second.
std::string Pkr() {
    ByteWriter w;
    w.Text("PKR2").I32(0).I32(2).I32(2).Fixed("d/", 32).I32(0).I32(1).Fixed("", 32).I32(0).I32(1);
    w.Fixed("a.bmp", 32).I32(0).I32(192).I32(2).I32(0).Fixed("x.nt", 32).I32(0).I32(194).I32(1).I32(0).Text("abc");
    return w.Bytes();
}

// A record is 256 + 256 + 4 + 4 + 12 = 532 bytes, so the data follows the 28-byte header and two
// records at 1092. The header also stores the full length, 1095.
std::string Xcr() {
    ByteWriter w;
    w.Text("xcr File 1.00").Fill(7).I32(2).I32(28 + 2 * 532 + 3);
    w.Fill(256).Fixed("C:\\units\\orc.bmp", 256).I32(28 + 2 * 532).I32(2).Fill(12);
    w.Fill(256).Fixed("C:\\top.txt", 256).I32(28 + 2 * 532 + 2).I32(1).Fill(12).Text("abc");
    return w.Bytes();
}

// The record table starts at 16 + 3 = 19. The names come last in one run without terminators,
// found by length and start: 13 bytes at 0, then 6 at 13.
std::string EiRes() {
    ByteWriter w;
    w.U32(0x019CE23C).I32(2).I32(19).I32(19).Text("abc");
    w.I32(0).I32(2).I32(16).I32(0).I16(13).I32(0).I32(0).I32(1).I32(18).I32(0).I16(6).I32(13);
    w.Text("maps\\lake.mmpreadme");
    return w.Bytes();
}

// Records carry sizes but no offsets, so the data must follow the empty closing record in the same
// order. The first name is a parameter because its separator decides how the names are split.
std::string Pbo(const char* first) {
    ByteWriter w;
    w.ZText(first).Fill(16).I32(2).ZText("x/y.txt").Fill(16).I32(1).ZText("").Fill(20).Text("abc");
    return w.Bytes();
}

struct Fixture : ::testing::Test {
    testkit::TempFolder dir;
    testkit::RecordingPrompter prompter;
    MainWindow w;

    void SetUp() override {
        foundation::WriteUserKey(foundation::SettingsPath("\\Options"), "ElseSift", "0");
        w.OverridePrompter(&prompter);
    }
    std::vector<std::string> RowTexts() {
        std::vector<std::string> texts;
        for (int r = 0; r < w.ContentModel()->rowCount(); ++r) texts.push_back(w.ContentModel()->RowAt(r).text);
        return texts;
    }
};

using OpenDrv16 = Fixture;

TEST_F(OpenDrv16, EachReaderOpensThroughTheOpenCommand) {
    struct Case {
        const char* file;
        std::string bytes;
        const char* tag;
        std::vector<std::string> rows;  // the list after the open
        std::vector<std::string> descriptions;
    };
    const Case cases[] = {
        {"m.hal", Hal(), "APUK", {"intro.wav", "readme"}, {"Son (RIFF/WAVE)", ""}},
        {"b.bif", Biff(), "BIFF", {"00000012.bmp", "00000001.raw"}, {"Image Bitmap (BMP)", "Type de fichier inconnu (3EB)"}},
        {"g.drs", Drs(), "DRS", {"00007.slp", "50500.txt"}, {}},
        {"s.far", Far(), "FAR!", {"c.txt"}, {}},
        {"t.pkr", Pkr(), "PKR2", {"x.nt"}, {}},
        {"w.xcr", Xcr(), "XCR", {"top.txt"}, {}},
        {"e.res", EiRes(), "EIRES", {"readme"}, {}},
        {"slash.pbo", Pbo("data/a.paa"), "PBO", {}, {}},            // no "\": split at "/", nothing in the root
        {"back.pbo", Pbo("data\\a.paa"), "PBO", {"x/y.txt"}, {}},  // split at "\": "x/y.txt" lies in the root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts each case with nothing open, so the checks below cannot be met by the previous
        // archive.
        w.CloseArchive();
        const auto path = dir / c.file;
        testkit::WriteFileBytes(path, c.bytes);
        OpenArchivePath(w, path.string());
        ASSERT_NE(w.Archive(), nullptr);
        EXPECT_TRUE(prompter.asked.empty());
        EXPECT_EQ(w.Archive()->FormatTag, c.tag);
        EXPECT_EQ(RowTexts(), c.rows);
        // Formats with an empty description list skip this loop.
        for (std::size_t i = 0; i < c.descriptions.size(); ++i)
            EXPECT_EQ(w.ContentModel()->index(static_cast<int>(i), EntryListModel::Description).data().toString().toStdString(),
                      c.descriptions[i]);
        // The count covers the listed rows only, so "slash.pbo", whose root is empty, must read "0
        // objet(s)".
        EXPECT_EQ(w.Panel("nb").toStdString(), std::to_string(c.rows.size()) + " objet(s)");
    }
}

}  // namespace
}  // namespace cvc::browser
