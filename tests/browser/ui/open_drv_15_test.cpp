/*
 * Writes small archives into a temporary folder and opens them through the window's own open
 * action, with a recording prompter in place of the dialogs. The fixture's Open saves the bytes,
 * queues the path as the file choice and only then triggers the action, which takes its answer
 * from that queue. One test opens formats under their own extension and again under ".bin"; the
 * other expects damaged input to leave no archive and exactly one error key.
 */
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "foundation/settings_store.h"
#include "testkit/byte_writer.h"
#include "testkit/minimal_archives.h"
#include "testkit/recording_prompter.h"

namespace cvc::browser {
namespace {

using foundation::SettingsPath;
using foundation::WriteUserKey;
using testkit::ByteWriter;
using testkit::TempFolder;

struct OpenDrv15 : ::testing::Test {
    TempFolder dir;
    testkit::RecordingPrompter prompter;
    // Declared last so that it is destroyed first: the prompter it points to and the folder
    // holding the opened files both outlive it.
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
        {"a.vol", testkit::MinimalTribesVol(), "PVOL", 1},
        {"b.vol", testkit::MinimalEarthSiege2Vol(), "VOLN", 1},
        {"c.dir", testkit::MinimalWormsDir(), "DIR", 1},
        {"d.dni", testkit::MinimalRealmystDni(), "DNI", 1},
        {"e.sad", testkit::MinimalBlackWhiteSad(), "SAD", 1},
        {"disc1.pak", testkit::MinimalFinalFantasy8Pak(), "F8P", 2},
        // By signature, whatever the extension.
        {"f.bin", testkit::MinimalTribesVol(), "PVOL", 1},
        {"g.bin", testkit::MinimalEarthSiege2Vol(), "VOLN", 1},
        {"h.bin", testkit::MinimalWormsDir(), "DIR", 1},
        {"i.bin", testkit::MinimalRealmystDni(), "DNI", 1},
        {"j.bin", testkit::MinimalFinalFantasy8Pak(), "F8P", 2},
    };
    for (auto& c : cases) {
        Open(c.file, c.bytes);
        ASSERT_NE(w.Archive(), nullptr) << c.file;
        EXPECT_EQ(w.Archive()->FormatTag, c.tag) << c.file;
        EXPECT_EQ(w.Panel("format").toStdString(), c.tag) << c.file;
        EXPECT_EQ(w.ContentModel()->rowCount(), c.rootRows) << c.file;
        // The record is not cleared between cases, so a box shown for one file would also fail the
        // files after it.
        EXPECT_TRUE(prompter.asked.empty()) << c.file;
    }
}

// A file whose signature matched is not handed to the same driver again by
// the signature fallback: one box, not two.
TEST_F(OpenDrv15, ARecognisedButDamagedArchiveShowsOneBox) {
    ByteWriter longer = testkit::MinimalWormsDir();
    // The field at offset 4 now claims one byte more than the file holds, while the signature
    // stays intact.
    longer.PatchU32(4, static_cast<std::uint32_t>(longer.Size() + 1));
    struct Case {
        const char* file;
        ByteWriter bytes;
        const char* key;
    };
    std::vector<Case> cases = {
        {"bad.dni", ByteWriter().Text("Dirt").I32(0).I32(0).I32(0).Fill(40), "ERR334"},
        {"bad.dir", longer, "ERR329"},
    };
    for (auto& c : cases) {
        prompter.asked.clear();
        Open(c.file, c.bytes);
        EXPECT_EQ(w.Archive(), nullptr) << c.file;
        // Comparing the whole key list catches a second box as well as a wrong key.
        EXPECT_EQ(prompter.Keys(), std::vector<std::string>{c.key}) << c.file;
    }
}

}  // namespace
}  // namespace cvc::browser
