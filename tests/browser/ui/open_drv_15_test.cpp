#include <filesystem>

#include <QAction>
#include <QApplication>
#include <gtest/gtest.h>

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

// One small archive of each format: a file in the root and, where the format
// has folders, one in a folder.
ByteWriter TribesVolume() {
    const std::string table = std::string("a.txt") + '\0' + "dir\\b.txt" + '\0';
    ByteWriter w;
    w.Text("PVOL").I32(8).Text("vols").I32(static_cast<std::int32_t>(table.size())).Text(table);
    w.Text("voli").I32(34).U32(0).I32(0).I32(0).I32(1).U8(0).U32(0).I32(6).I32(0).I32(2).U8(0);
    return w;
}

ByteWriter EarthSiegeVolume() {
    ByteWriter w;
    w.Text("VOLN").Fill(6).I16(5).Text(std::string("dir\\") + '\0').I16(2).Fill(4);
    w.Fixed("a.txt", 12).U8(0).U8(1).I32(59).Fixed("b.txt", 12).U8(0).U8(0).I32(70);
    w.Fill(25, 'd');
    return w;
}

ByteWriter WormsArchive() {
    ByteWriter w;
    w.Text("DIR\x1A").I32(0).I32(52).Fill(40, 'd').Fill(4104);
    w.I32(12).I32(10).ZText("a.txt").I32(22).I32(5).ZText("gfx\\b.img");
    w.PatchU32(4, static_cast<std::uint32_t>(w.Size()));
    return w;
}

// The root node (unnamed, at 28) points at one file record at T = 40.
ByteWriter DirtArchive() {
    ByteWriter w;
    w.Text("Dirt").I32(0).I32(0).I32(40).Fill(12);
    w.I32(60).I32(1).I32(40);
    w.I32(61).I32(0).I32(1).I32(67).I32(0);
    w.U8(0).ZText("a.txt").Text("A");
    return w;
}

ByteWriter SoundBank() {
    ByteWriter w;
    w.Text("LiOnHeAd").Fixed("LHAudioWaveData", 32).I32(4).Text("wave");
    w.Fixed("LHAudioBankSampleTable", 32).I32(644).I32(0).Fixed("a.wav", 260).I32(0).I32(0).I32(3).I32(1);
    w.Fill(364);
    return w;
}

ByteWriter MoviePack() {
    ByteWriter w;
    w.Text("F8P").Fill(5, 0xEE).Text("BIKi").I32(2).Text("hh").Text("BIKi").I32(1).Text("l").Fill(8);
    return w;
}

struct OpenDrv15 : ::testing::Test {
    TempFolder dir;
    testkit::RecordingPrompter prompter;
    MainWindow w;

    void SetUp() override {
        WriteUserKey(SettingsPath("\\Options"), "ElseSift", "0");
        WriteUserKey(SettingsPath("\\Options"), "ElseOpen", "1");
        w.OverridePrompter(&prompter);
    }
    void Open(const std::string& file, const ByteWriter& bytes) {
        bytes.Save(dir / file);
        prompter.files.push_back(dir / file);
        w.Action("Menu_Fichier_Ouvrir")->trigger();
    }
};

TEST_F(OpenDrv15, EachFormatOpensThroughTheOpenCommand) {
    struct Case {
        const char* file;
        ByteWriter bytes;
        const char* tag;
        int rootRows;
    };
    std::vector<Case> cases = {
        {"a.vol", TribesVolume(), "PVOL", 1},
        {"b.vol", EarthSiegeVolume(), "VOLN", 1},
        {"c.dir", WormsArchive(), "DIR", 1},
        {"d.dni", DirtArchive(), "DNI", 1},
        {"e.sad", SoundBank(), "SAD", 1},
        {"disc1.pak", MoviePack(), "F8P", 2},
        // By signature, whatever the extension.
        {"f.bin", TribesVolume(), "PVOL", 1},
        {"g.bin", EarthSiegeVolume(), "VOLN", 1},
        {"h.bin", WormsArchive(), "DIR", 1},
        {"i.bin", DirtArchive(), "DNI", 1},
        {"j.bin", MoviePack(), "F8P", 2},
    };
    for (auto& c : cases) {
        Open(c.file, c.bytes);
        ASSERT_NE(w.Archive(), nullptr) << c.file;
        EXPECT_EQ(w.Archive()->FormatTag, c.tag) << c.file;
        EXPECT_EQ(w.Panel("format").toStdString(), c.tag) << c.file;
        EXPECT_EQ(w.ContentModel()->rowCount(), c.rootRows) << c.file;
        EXPECT_TRUE(prompter.asked.empty()) << c.file;
    }
}

TEST_F(OpenDrv15, ARefusedArchiveShowsItsBox) {
    Open("bad.dni", ByteWriter().Text("Dirt").I32(0).I32(0).I32(0).Fill(40));
    EXPECT_EQ(w.Archive(), nullptr);
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"ERR334"});
}

}  // namespace
}  // namespace cvc::browser
