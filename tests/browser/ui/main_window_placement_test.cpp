// The main window's size, place, splitters and columns kept across runs, and what shut-down saves and removes.
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "browser/ui/main_window.h"
#include "browser/ui/main_window_support.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "foundation/prompter.h"
#include "foundation/texts.h"
#include "testkit/header_drag.h"
#include "testkit/recording_prompter.h"
#include "testkit/window_waits.h"

namespace cvc::browser {
namespace {

using namespace main_window_support;

TEST_F(MainWindowTest, ReopeningRestoresSizePlaceSplittersAndColumns) {
    QRect saved;
    QPoint place;
    int bar = 0, barV = 0;
    {
        MainWindow w;
        ASSERT_TRUE(w.StartUp());
        w.show();
        w.setGeometry(40, 50, 640, 480);
        QApplication::processEvents();
        // Splitter places are in twips, 15 to a pixel here: 3000 is 200 pixels and 4500 is 300.
        w.ArrangeMain(3000, 4500);
        // The user's own width is the one kept.
        testkit::DragSectionEdge(w.ContentList()->header(), 1, 120 - w.ContentList()->columnWidth(1));
        ASSERT_EQ(w.ContentList()->columnWidth(1), 120);
        w.ContentList()->setColumnHidden(3, true);
        QApplication::processEvents();
        saved = w.geometry();
        // pos() counts the window frame and geometry() leaves it out, so the place is compared by
        // the first and the size by the second.
        place = w.pos();
        bar = w.SplitterX();
        barV = w.SplitterY();
        EXPECT_EQ(bar, 3000);
        EXPECT_EQ(barV, 4500);
        w.close();
    }
    EXPECT_EQ(ReadUserKey(Windows(), "Main_S", ""), "0");
    // 640 pixels times 15.
    EXPECT_EQ(ReadUserKey(Windows(), "Main_W", ""), "9600");  // twips
    // The dragged 120 pixels times 15. Key numbers start at 1, so P2 is column 1 and P4 is column
    // 3.
    EXPECT_EQ(ReadUserKey(Windows(), "Main_LstContent_P2_W", ""), "1800");
    // A hidden column is stored as width 0, and that is read back as hidden below.
    EXPECT_EQ(ReadUserKey(Windows(), "Main_LstContent_P4_W", ""), "0");

    MainWindow again;
    ASSERT_TRUE(again.StartUp());
    again.show();
    // The saved place is applied again once the window is up.
    auto* applied = again.findChild<QTimer*>(QStringLiteral("TimerPos"));
    ASSERT_NE(applied, nullptr);
    // The timer stops once the place has been applied. Comparing earlier could catch the window
    // before it has reached its final position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !applied->isActive(); }, cvc::testkit::kWindowDeadlineMs));
    EXPECT_EQ(again.size(), saved.size());
    EXPECT_EQ(again.pos(), place);
    EXPECT_EQ(again.SplitterX(), bar);
    EXPECT_EQ(again.SplitterY(), barV);
    EXPECT_EQ(again.ContentList()->columnWidth(1), 120);
    EXPECT_TRUE(again.ContentList()->isColumnHidden(3));
}

TEST_F(MainWindowTest, MaximisedReopensMaximisedAndKeepsTheNormalPlace) {
    WriteUserKey(Windows(), "Main_X", "600");
    WriteUserKey(Windows(), "Main_Y", "750");
    // 2 stands for maximised, while a normal window stores 0 as in the test above.
    WriteUserKey(Windows(), "Main_S", "2");
    {
        MainWindow w;
        ASSERT_TRUE(w.StartUp());
        w.show();
        QApplication::processEvents();
        EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
        w.close();
    }
    EXPECT_EQ(ReadUserKey(Windows(), "Main_S", ""), "2");
    // The place stays as stored, because the maximised window's own position would overwrite where
    // it belongs when restored.
    EXPECT_EQ(ReadUserKey(Windows(), "Main_X", ""), "600");
    EXPECT_EQ(ReadUserKey(Windows(), "Main_Y", ""), "750");
    // The width was never stored before this run, so getting the default back proves that
    // shut-down wrote none.
    EXPECT_EQ(ReadUserKey(Windows(), "Main_W", "none"), "none");  // maximised sizes are not the window's own
}

TEST_F(MainWindowTest, APlaceOffEveryScreenIsPulledBack) {
    // In pixels this is 10000 to the right and, below, 6000 above the top.
    WriteUserKey(Windows(), "Main_X", "150000");
    WriteUserKey(Windows(), "Main_Y", "-90000");
    MainWindow w;
    ASSERT_TRUE(w.StartUp());
    w.show();
    QApplication::processEvents();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the top left corner of the frame has to be on the screen; the rest may reach past its
    // edge.
    EXPECT_TRUE(screen.contains(w.frameGeometry().topLeft())) << w.pos().x() << "," << w.pos().y();
}

TEST_F(MainWindowTest, SplitterWishesAreClampedToTheWindow) {
    MainWindow w;
    ASSERT_TRUE(w.StartUp());
    w.show();
    w.resize(600, 450);
    QApplication::processEvents();
    w.ArrangeMain(100, 100);
    // Both splitters stop at 1500 twips, which is 100 pixels from the edge.
    EXPECT_EQ(w.SplitterX(), 1500);
    EXPECT_EQ(w.SplitterY(), 1500);
    w.ArrangeMain(99999, 99999);
    // The window is 9000 twips wide, so the limit is 7500.
    EXPECT_EQ(w.SplitterX(), 600 * 15 - 1500);
    // 6750 less 1250 is 5500 twips, or 366.67 pixels. Rounding to a pixel can therefore move the
    // result by up to 15 twips.
    EXPECT_NEAR(w.SplitterY(), 450 * 15 - 1250, 15);  // whole pixels

    // Without the preview the tree runs down to the list's bottom and the
    // horizontal splitter keeps its place for when the preview comes back.
    w.ArrangeMain(3000, 3000);
    w.SetPreviewEnabled(false);
    EXPECT_FALSE(w.PreviewFrame()->isVisible());
    // The place is still reported while the preview is hidden, so showing it again needs no new
    // ArrangeMain.
    EXPECT_EQ(w.SplitterY(), 3000);
    w.SetPreviewEnabled(true);
    EXPECT_TRUE(w.PreviewFrame()->isVisible());
    EXPECT_EQ(w.SplitterY(), 3000);
}

TEST_F(MainWindowTest, ShutDownAndQuitSaveStateAndRemoveTemporaryFiles) {
    const std::filesystem::path temp = foundation::TempDirPath();
    const std::filesystem::path listed = temp / "readme.txt";
    std::ofstream(listed) << "x";
    // Never put on the deletion list, so it can only go along with the temporary folder.
    std::ofstream(temp / "CVC4-1A2B.tmp") << "x";
    // Lies outside the program's temporary folder, so only its entry in the deletion list can
    // remove it.
    const std::filesystem::path outside = std::filesystem::path(std::getenv("TMPDIR")) / "listed-outside.txt";
    std::ofstream(outside) << "x";
    {
        MainWindow w;
        testkit::RecordingPrompter prompter;
        w.OverridePrompter(&prompter);
        ASSERT_TRUE(w.StartUp());
        w.show();
        w.ApplyArchive(SampleArchive());
        w.AppendToDel(QString::fromStdString(listed.string()));
        w.AppendToDel(QString::fromStdString(outside.string()));
        w.AppendToDel(QStringLiteral("/nonexistent/gone.txt"));  // already gone: skipped quietly
        // Quitting by the menu has to do the whole shut-down: hide the window, let go of the
        // archive, delete the files and save the layout, all without asking.
        w.Action("Menu_Fichier_Quitter")->trigger();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.Archive(), nullptr);
        EXPECT_TRUE(prompter.asked.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_EQ(ReadUserKey(Windows(), "Main_S", ""), "0");
    // An empty default coming back would mean that the splitter's place was not saved.
    EXPECT_NE(ReadUserKey(Windows(), "Main_Bar", ""), "");
}

}  // namespace
}  // namespace cvc::browser
