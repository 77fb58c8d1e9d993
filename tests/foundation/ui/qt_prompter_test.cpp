#include <optional>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>

#include "foundation/common.h"
#include "foundation/ui/qt_prompter.h"
#include "testkit/language_check.h"

namespace cvc::foundation {
namespace {

// A box with a list: the list's area is as wide as the box's text, so that
// its lines do not wrap three or four times in a narrow strip.
TEST(QtPrompterBox, DetailsTakeTheBoxsWidth) {
    Message m;
    m.key = "ERR001";
    m.path = "/home/user/Documents/a folder with a rather long name/list of the entries.txt";
    for (int i = 0; i < 40; ++i)
        m.items.push_back("textures/base_wall/concrete_" + std::to_string(i) + ".jpg: cannot create a file in /home/user/out: Permission denied");
    const auto box = QtPrompter::MessageBox(m, Buttons::Ok, nullptr);
    box->show();
    QApplication::processEvents();
    // The details show only once asked for, as the user does with the button.
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::ActionRole) b->click();
    QApplication::processEvents();
    auto* details = box->findChild<QTextEdit*>();
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(details->isVisible());
    const int most = box->screen()->availableGeometry().width() * 3 / 4;
    EXPECT_GE(details->width(), box->width() - 60);
    EXPECT_GE(details->width(), std::min(most, details->fontMetrics().horizontalAdvance(QString::fromStdString(m.items.back()))) - 40);
    EXPECT_LE(box->frameGeometry().width(), box->screen()->availableGeometry().width());
}

// Opens a box's details as the user does, with its button.
QTextEdit* ShowDetails(QMessageBox& box) {
    box.show();
    QApplication::processEvents();
    for (QAbstractButton* b : box.buttons())
        if (box.buttonRole(b) == QMessageBox::ActionRole) b->click();
    QApplication::processEvents();
    return box.findChild<QTextEdit*>();
}

// The strip's lines as its document lays them out at its width, and the
// height one of them takes there.
struct StripLines {
    int count = 0;
    qreal advance = 0;
};

StripLines LaidOut(QTextEdit& details) {
    StripLines lines;
    QAbstractTextDocumentLayout* layout = details.document()->documentLayout();
    for (QTextBlock block = details.document()->begin(); block.isValid(); block = block.next()) {
        const QRectF area = layout->blockBoundingRect(block);
        lines.count += block.layout()->lineCount();
        if (lines.advance == 0 && block.layout()->lineCount() > 0) lines.advance = area.height() / block.layout()->lineCount();
    }
    return lines;
}

// The details are as tall as their lines wrapped at the strip's width: a
// short list shows whole, with no scroll bar and no line cut in half, and
// so does one name longer than the strip is wide; a long list shows many
// lines and scrolls, its last one in sight whole.
TEST(QtPrompterBox, DetailsShowTheirLinesWhole) {
    // A name about seven and a half strips long: nine lines once wrapped.
    QString name = QStringLiteral("/home/user/");
    const QFontMetrics metrics(QApplication::font("QTextEdit"));
    const int strip = QApplication::primaryScreen()->availableGeometry().width() * 3 / 4;
    for (int i = 0; metrics.horizontalAdvance(name) < strip * 15 / 2; ++i)
        name += QStringLiteral("textures_base_wall_%1/").arg(i);
    const std::string longName = name.toStdString() + "concrete.jpg: Permission denied";
    struct Case {
        const char* what;
        int shortLines;
        bool withLongName;
    } cases[] = {{"6 lines", 6, false},
                 {"9 lines", 9, false},
                 {"200 lines", 200, false},
                 {"one long name", 0, true},
                 {"a long name among 3 lines", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message m;
        m.key = "ERR001";
        for (int i = 0; i < c.shortLines; ++i) m.items.push_back("maps/e1m" + std::to_string(i) + ".bsp: Permission denied");
        if (c.withLongName) m.items.push_back(longName);
        const auto box = QtPrompter::MessageBox(m, Buttons::Ok, nullptr);
        QTextEdit* details = ShowDetails(*box);
        ASSERT_NE(details, nullptr);
        ASSERT_TRUE(details->isVisible());
        QApplication::processEvents();
        // A long list is laid out a piece at a time while the loop runs; the
        // scroll bar follows once all of it is.
        details->document()->documentLayout()->documentSize();
        QApplication::processEvents();
        const StripLines lines = LaidOut(*details);
        ASSERT_GT(lines.advance, 0);
        if (c.withLongName) {
            EXPECT_GE(lines.count, c.shortLines + 8) << "the name is not as long as meant";
        }
        // What the strip shows of its lines, at the top of the list and,
        // scrolled, at every step: a margin under the last line in sight
        // would show a sliver of the next one once the list scrolls.
        const QScrollBar* bar = details->verticalScrollBar();
        const QTextFrameFormat frame = details->document()->rootFrame()->frameFormat();
        const bool scrolls = bar->maximum() > 0;
        const qreal shown = details->viewport()->height() - frame.topMargin() - (scrolls ? 0 : frame.bottomMargin());
        const qreal whole = std::round(shown / lines.advance);
        EXPECT_NEAR(shown, whole * lines.advance, 0.5) << "a line is cut: " << shown << " px of lines of " << lines.advance;
        if (scrolls) {
            EXPECT_NEAR(bar->singleStep(), lines.advance, 0.5) << "a step does not scroll by a line";
            const qreal lastTop = bar->maximum() - frame.topMargin();
            EXPECT_NEAR(lastTop, std::round(lastTop / lines.advance) * lines.advance, 0.5)
                << "scrolled to its end, the strip's first line is cut";
        }
        if (c.shortLines < 10) {
            EXPECT_EQ(details->verticalScrollBar()->maximum(), 0) << "the last line is out of sight";
            EXPECT_GE(shown, lines.count * lines.advance - 0.5);
        } else {
            EXPECT_GT(details->verticalScrollBar()->maximum(), 0);
            EXPECT_GE(shown, 10 * lines.advance);
            EXPECT_LE(box->frameGeometry().height(), box->screen()->availableGeometry().height());
        }
    }
}

// The password box as the user sees it: its title, text and width are
// read, and `typed` is given from inside the box's own event loop.
struct PasswordBoxSeen {
    QString title;
    QString label;
    int width = 0;
    std::optional<std::string> answer;
};

PasswordBoxSeen AskPasswordOnce(const std::string& entryName, bool again, const QString& typed) {
    PasswordBoxSeen seen;
    bool found = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!box) return;
        found = true;
        seen.title = box->windowTitle();
        seen.label = box->labelText();
        seen.width = box->width();
        box->setTextValue(typed);
        box->accept();
    });
    QtPrompter prompter(nullptr);
    seen.answer = prompter.AskPassword("Please Enter The Password!", entryName, again);
    EXPECT_TRUE(found) << "no password box came up";
    return seen;
}

// A message box of one short line, and the password box, are as wide as
// their title, with room for the title bar's buttons on either side, so that
// the window manager need not cut it.
TEST(QtPrompterBox, ANarrowBoxShowsItsWholeTitle) {
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int screen = QApplication::primaryScreen()->availableGeometry().width();
    for (const bool english : {false, true}) {
        std::optional<testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        SCOPED_TRACE(english ? "in English" : "in French");
        Message m;
        m.title = "Corvid Cratemax v4.22 - Erreur";
        m.text = "Non.";
        const auto box = QtPrompter::MessageBox(m, Buttons::Ok, nullptr);
        box->show();
        QApplication::processEvents();
        EXPECT_GE(box->width(), metrics.horizontalAdvance(QString::fromStdString(m.title)) + 6 * metrics.height());
        EXPECT_LE(box->width(), screen);

        const PasswordBoxSeen password = AskPasswordOnce("secret.txt", false, QStringLiteral("x"));
        EXPECT_GE(password.width, metrics.horizontalAdvance(password.title) + 6 * metrics.height());
        EXPECT_LE(password.width, screen);
    }
}

// The core gives the entry's name in UTF-8, as every other window shows it:
// the box shows it as it is, under the prompt. Asked again after a wrong
// answer, the box first says that the password given did not open the
// entry, in the user's language. The box bears the program's title.
TEST(QtPrompterBox, PasswordBoxShowsTheNameOnceConvertedAndSaysWhyItAsksAgain) {
    struct Case {
        std::string name;
        bool again;
    } cases[] = {{"café.txt", false}, {"名前.txt", false}, {"café.txt", true}, {"名前.txt", true}};
    for (const bool english : {false, true}) {
        std::optional<testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        const QString wrong = QString::fromUtf8(english ? "The password given did not open this entry."
                                                        : "Le mot de passe donné n'a pas ouvert cette entrée.");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (c.again ? " asked again" : "") + (english ? " in English" : " in French"));
            const PasswordBoxSeen seen = AskPasswordOnce(c.name, c.again, QString::fromUtf8("mot dé passe"));
            QString expected = QStringLiteral("Please Enter The Password!\n") + QString::fromStdString(c.name);
            if (c.again) expected = wrong + QStringLiteral("\n") + expected;
            EXPECT_EQ(seen.label.toStdString(), expected.toStdString());
            EXPECT_EQ(seen.title.toStdString(), ProductCaption());
            EXPECT_EQ(seen.answer, std::optional<std::string>("mot dé passe"));
        }
    }
}

}  // namespace
}  // namespace cvc::foundation
