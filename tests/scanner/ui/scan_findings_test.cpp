#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "foundation/binary_file.h"
#include "scanner/registration.h"
#include "scanner/scan_engine.h"
#include "scanner/ui/scan_findings.h"
#include "testkit/byte_writer.h"
#include "testkit/current_row.h"
#include "testkit/recording_prompter.h"
#include "testkit/skf_builder.h"
#include "testkit/window_waits.h"

namespace cvc::scanner {
namespace {

struct FindingsWindow : ::testing::Test {
    browser::MainWindow w;
    testkit::RecordingPrompter prompter;
    testkit::TempFolder dir;
    void SetUp() override {
        w.OverridePrompter(&prompter);
        w.resize(800, 600);
        w.show();
    }
    // The current row's text when it is the one row selected.
    std::string Current() { return testkit::CurrentRowText(w, w.ContentList()); }
    // F2 on the list, the name typed, Return: as the user renames.
    bool RenameByKeys(const char* typed) {
        QTreeView* list = w.ContentList();
        QTest::keyClick(list, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!editor) return false;
        editor->setText(QString::fromUtf8(typed));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
        return true;
    }
};

// After a rename of a finding the list's keys act at once, as after a PAK
// rename: the renamed finding is current and selected alone, under its new
// name, or under its old one when the name is refused.
TEST_F(FindingsWindow, TheRenamedFindingStaysCurrentAndSelected) {
    testkit::WriteFileBytes(dir / "Game.dat", std::string(100, 'g'));
    testkit::SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
    spec.entries = {{"Game_dat_0001", 1, 11, 20}, {"Game_dat_0002", 102, 31, 20}, {"Game_dat_0003", 7, 51, 20}};
    testkit::WriteFileBytes(dir / "Game.skf", testkit::BuildSkf(spec));
    browser::OpenArchivePath(w, (dir / "Game.skf").string());
    ASSERT_NE(w.Archive(), nullptr);
    ASSERT_TRUE(w.ContentModel()->NamesEditable());
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, cvc::testkit::kWindowDeadlineMs));

    w.SetCurrentRow(1);
    w.ContentList()->setFocus();
    ASSERT_EQ(Current(), "Game_dat_0002.wav");
    const struct {
        const char* typed;
        std::vector<std::string> boxes;
        const char* current;
    } steps[] = {
        {"title.wav", {}, "title.wav"},
        {"日本.wav", {"REN950"}, "title.wav"},
        {"soundtrack_track01_main_theme_loop.wav", {"REN950"}, "title.wav"},
        {" notes.txt ", {}, "notes.txt"},
        {"speech.WAV", {}, "speech.wav"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        prompter.asked.clear();
        ASSERT_TRUE(RenameByKeys(step.typed));
        EXPECT_EQ(prompter.Keys(), step.boxes);
        EXPECT_EQ(Current(), step.current);
        EXPECT_TRUE(w.ContentList()->hasFocus());
    }
    std::vector<std::string> listed;
    for (int row = 0; row < w.ContentModel()->rowCount(); ++row) listed.push_back(w.ContentModel()->RowAt(row).text);
    EXPECT_EQ(listed, (std::vector<std::string>{"Game_dat_0001.bmp", "speech.wav", "Game_dat_0003.jpg"}));
}

// A rename of a finding starts with the name before its extension selected:
// a name typed at once keeps the finding's type.
TEST_F(FindingsWindow, ARenameSelectsTheNameBeforeItsExtension) {
    testkit::WriteFileBytes(dir / "Game.dat", std::string(100, 'g'));
    testkit::SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
    spec.entries = {{"Game_dat_0001", 102, 11, 20}};
    testkit::WriteFileBytes(dir / "Game.skf", testkit::BuildSkf(spec));
    browser::OpenArchivePath(w, (dir / "Game.skf").string());
    ASSERT_NE(w.Archive(), nullptr);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, cvc::testkit::kWindowDeadlineMs));
    w.SetCurrentRow(0);
    w.ContentList()->setFocus();
    ASSERT_EQ(Current(), "Game_dat_0001.wav");

    QTest::keyClick(w.ContentList(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->selectedText().toStdString(), "Game_dat_0001");
    QTest::keyClicks(editor, QStringLiteral("title"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Current() == "title.wav"; }, cvc::testkit::kWindowDeadlineMs))
        << Current();
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{});
}

// Findings that start at one place are told apart by their sizes: the one
// renamed stays current, also when it now has the name of another there.
TEST_F(FindingsWindow, TheRenamedFindingIsFoundByItsSizeToo) {
    testkit::WriteFileBytes(dir / "Game.dat", std::string(100, 'g'));
    testkit::SkfSpec spec = testkit::Skf(1, "Game.dat", 100);
    spec.entries = {{"riff", 102, 11, 20}, {"wave", 102, 11, 30}};
    testkit::WriteFileBytes(dir / "Game.skf", testkit::BuildSkf(spec));
    browser::OpenArchivePath(w, (dir / "Game.skf").string());
    ASSERT_NE(w.Archive(), nullptr);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, cvc::testkit::kWindowDeadlineMs));
    w.SetCurrentRow(1);
    w.ContentList()->setFocus();
    ASSERT_EQ(Current(), "wave.wav");

    ASSERT_TRUE(RenameByKeys("riff.wav"));
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{});
    EXPECT_EQ(Current(), "riff.wav");
    const std::size_t index = w.ContentModel()->EntryIndexAt(w.ContentList()->currentIndex().row());
    EXPECT_EQ(w.Archive()->entries.at(index).Size, 30);
}

// Right after a scan the list shows the names the scan gave, which a long
// source name makes longer than the 32 characters that a version-1 file
// keeps: such a finding is renamed all the same, and stays current and
// selected, under the file's shorter name when the new one is refused.
TEST_F(FindingsWindow, FindingsTheScanNamedLongerThanTheFileKeepsAreRenamed) {
    const auto source = dir / "A long name of a scanned file.dat";
    testkit::WriteFileBytes(source, std::string(100, 'g'));
    const std::string stem = NameStem(source);
    ASSERT_EQ(stem, "A long name of a scanned file_dat_");
    testkit::SkfSpec spec = testkit::Skf(1, source.filename().string(), 100);
    spec.entries = {{stem + "0001", 1, 11, 20}, {stem + "0002", 1, 31, 20}};
    testkit::WriteFileBytes(dir / "Game.skf", testkit::BuildSkf(spec));
    auto showScan = [&] {
        ScanOutcome outcome;
        outcome.source = source;
        auto opened = foundation::BinaryFile::Open(source, foundation::BinaryFile::Mode::Read);
        ASSERT_TRUE(opened);
        outcome.sourceFile = std::make_shared<foundation::BinaryFile>(std::move(*opened));
        outcome.sourceLength = 100;
        for (std::int64_t n : {1, 2}) {
            Finding f;
            f.kind = ScanKind::Bmp;
            f.typeCode = 1;
            f.offset = 10 + 20 * (n - 1);
            f.size = 20;
            f.number = n;
            f.stem = stem;
            f.extension = ".bmp";
            outcome.findings.push_back(f);
        }
        ShowScanResult(w, outcome, (dir / "Game.skf").string());
        ASSERT_NE(w.Archive(), nullptr);
        ASSERT_TRUE(w.ContentModel()->NamesEditable());
        w.SetCurrentRow(1);
        w.ContentList()->setFocus();
        ASSERT_EQ(Current(), "A long name of a scanned file_dat_0002.bmp");
    };
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, cvc::testkit::kWindowDeadlineMs));

    showScan();
    ASSERT_TRUE(RenameByKeys("日本.bmp"));
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"REN950"});
    EXPECT_EQ(Current(), "A long name of a scanned file_da.bmp");
    EXPECT_EQ(w.Archive()->entries.at(1).Offset, 30);

    prompter.asked.clear();
    showScan();
    ASSERT_TRUE(RenameByKeys("title.bmp"));
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{});
    EXPECT_EQ(Current(), "title.bmp");
    std::vector<std::string> listed;
    for (int row = 0; row < w.ContentModel()->rowCount(); ++row) listed.push_back(w.ContentModel()->RowAt(row).text);
    EXPECT_EQ(listed, (std::vector<std::string>{"A long name of a scanned file_da.bmp", "title.bmp"}));
}

}  // namespace
}  // namespace cvc::scanner
