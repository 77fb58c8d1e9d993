#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "browser/ui/main_window.h"
#include "export/ui/list_windows.h"
#include "foundation/options.h"
#include "foundation/prompter.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/recording_prompter.h"

namespace cvc::exporting {
namespace {

namespace settings = foundation::settings;

struct ListWindows : ::testing::Test {
    browser::MainWindow w;
    testkit::RecordingPrompter prompter;
    testkit::TempFolder dir;
    void SetUp() override {
        w.OverridePrompter(&prompter);
        browser::OpenArchive a;
        a.ArchivePath = (dir / "pak0.pak").string();
        a.FormatTag = "PACK";
        a.separator = '/';
        a.entries = {{"maps/e1m1.bsp", 1234, 12}, {"<b>$$SIZE$$.txt", 5, 1246}, {"sound/door.wav", 77, 1251}};
        w.ApplyArchive(std::move(a));
    }
};

TEST_F(ListWindows, TextListRestoresStoresAndWrites) {
    settings::LT_Raw.Write("1");
    settings::LT_Pos.Write("0");
    settings::LT_Mode.Write("7");  // any other text: the whole archive
    ListeTXT window(w);
    EXPECT_EQ(window.windowTitle(), "Créer une liste (Texte)");
    EXPECT_TRUE(window.findChild<QCheckBox*>("ChkRaw")->isChecked());
    EXPECT_FALSE(window.findChild<QCheckBox*>("ChkPos")->isChecked());
    EXPECT_TRUE(window.findChild<QRadioButton*>("optAll")->isChecked());
    window.findChild<QCheckBox*>("ChkPath")->setChecked(false);
    EXPECT_EQ(settings::LT_Path.Text(), "0");
    window.findChild<QRadioButton*>("optDir")->setChecked(true);
    EXPECT_EQ(settings::LT_Mode.Text(), "2");
    window.findChild<QRadioButton*>("optAll")->setChecked(true);

    prompter.files.push_back(std::nullopt);  // a cancelled dialog writes and stores nothing
    window.Export();
    EXPECT_EQ(settings::ListTXTDir.Text(), "");
    prompter.files.push_back(dir / "out.txt");
    window.Export();
    EXPECT_EQ(testkit::ReadFileBytes(dir / "out.txt"), "3\r\ne1m1.bsp 1234\r\n<b>$$SIZE$$.txt 5\r\ndoor.wav 77\r\n");
    EXPECT_EQ(settings::ListTXTDir.Text(), (dir / "out.txt").string());
}

// A list that cannot be written says so in its first line, the system's
// reason on a line of its own below it.
TEST_F(ListWindows, AFailedListSaysWhatFailed) {
    ListeTXT window(w);
    prompter.files.push_back(dir / "no such folder" / "out.txt");
    window.Export();
    ASSERT_EQ(prompter.asked.size(), 1u);
    const std::string text = foundation::MessageText(prompter.asked[0].message);
    EXPECT_EQ(text.rfind("La liste n'a pas pu être écrite.\r\nimpossible de créer un fichier dans ", 0), 0u) << text;
}

// The shipped template makes a page that a real browser parses and draws:
// the entry named like markup and a placeholder stays plain text.
TEST_F(ListWindows, HtmlPageFromTheShippedTemplateRendersInABrowser) {
    ListeHTML window(w);
    auto* list = window.findChild<QComboBox*>("LstTemplate");
    ASSERT_GE(list->count(), 1);
    EXPECT_TRUE(window.findChild<QPushButton*>("CmdOk")->isEnabled());
    EXPECT_FALSE(window.findChild<QLabel*>("lblVersion")->text().isEmpty());
    const auto page = dir / "pak0.html";
    prompter.files.push_back(page);
    window.Export();
    ASSERT_TRUE(std::filesystem::exists(page)) << (prompter.asked.empty() ? "" : prompter.asked[0].message.detail);

    // A headless browser takes a minute to start when a dozen others start
    // beside it: both runs share what the test may take.
    const QDeadlineTimer deadline(240000);
    QProcess dom;
    dom.start("chromium", {"--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                           QString::fromStdString("file://" + page.string())});
    ASSERT_TRUE(dom.waitForFinished(static_cast<int>(deadline.remainingTime())));
    const QString html = QString::fromUtf8(dom.readAllStandardOutput());
    EXPECT_TRUE(html.contains("&lt;b&gt;$$SIZE$$.txt")) << html.toStdString();
    EXPECT_FALSE(html.contains("<b>$$"));
    EXPECT_TRUE(html.contains("e1m1.bsp"));

    const auto png = dir / "page.png";
    QProcess shot;
    shot.start("chromium", {"--headless", "--no-sandbox", "--disable-gpu", "--window-size=800,600",
                            QString::fromStdString("--screenshot=" + png.string()),
                            QString::fromStdString("file://" + page.string())});
    ASSERT_TRUE(shot.waitForFinished(static_cast<int>(deadline.remainingTime())));
    QImage image(QString::fromStdString(png.string()));
    ASSERT_FALSE(image.isNull());
    int dark = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) < 128) ++dark;
    EXPECT_GT(dark, 200);  // text was drawn
}

// A failed export leaves the window open with the failure in its status
// line, not the step it was at, and the box names what failed.
TEST_F(ListWindows, FailedHtmlExportShowsTheFailure) {
    ListeHTML window(w);
    ASSERT_GE(window.findChild<QComboBox*>("LstTemplate")->count(), 1);
    const auto page = dir / "missing" / "pak0.html";
    prompter.files.push_back(page);
    window.Export();
    EXPECT_FALSE(std::filesystem::exists(page));
    EXPECT_EQ(window.findChild<QLabel*>("StatusPanel1")->text().toStdString(),
              foundation::GetLanguageText("LHT907"));
    ASSERT_EQ(prompter.asked.size(), 1u);
    const std::string box = foundation::MessageText(prompter.asked[0].message);
    EXPECT_NE(box.find((dir / "missing").string() + ": "), std::string::npos) << box;
    EXPECT_EQ(box.rfind("La liste n'a pas pu être écrite.\r\n", 0), 0u) << box;
}

// Escape, pressed where the focus is when a window opens, closes the two list
// windows and every other window the menus open, as their Cancel does.
TEST_F(ListWindows, EscapeClosesTheDialogsOfTheMenus) {
    w.show();
    const char* items[] = {"Menu_Edition_Creer_HTML", "Menu_Edition_Creer_Texte", "Menu_Search",
                           "Pop_Infos_Infos",         "Menu_Fichier_Ripper",      "Menu_Options_Generales",
                           "Menu_Aide_About",         "Menu_Fichier_Creer",       "Menu_Edition_Add",
                           "Menu_Aide_CheckVersion"};
    for (const char* item : items) {
        QString opened;
        bool closed = false;
        QTimer::singleShot(0, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if (!window) return;
            opened = window->objectName();
            QApplication::setActiveWindow(window);
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window, Qt::Key_Escape);
            closed = !window->isVisible();
            if (!closed) window->close();
        });
        QAction* action = w.Action(item);
        ASSERT_NE(action, nullptr) << item;
        action->setEnabled(true);
        action->trigger();
        EXPECT_FALSE(opened.isEmpty()) << item << " opened no window";
        EXPECT_TRUE(closed) << item << " " << opened.toStdString();
    }
}

TEST_F(ListWindows, NoTemplateNoContinue) {
    setenv("CVC_DATA_DIR", (dir / "empty").c_str(), 1);
    ListeHTML window(w);
    unsetenv("CVC_DATA_DIR");
    EXPECT_EQ(window.findChild<QComboBox*>("LstTemplate")->count(), 0);
    EXPECT_FALSE(window.findChild<QPushButton*>("CmdOk")->isEnabled());
    EXPECT_TRUE(window.findChild<QLabel*>("lblAuthor")->text().isEmpty());
}

}  // namespace
}  // namespace cvc::exporting
