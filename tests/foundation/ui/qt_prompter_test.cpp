#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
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

// The password box as the user sees it: its title and text are read, and
// `typed` is given from inside the box's own event loop.
struct PasswordBoxSeen {
    QString title;
    QString label;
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
        box->setTextValue(typed);
        box->accept();
    });
    QtPrompter prompter(nullptr);
    seen.answer = prompter.AskPassword("Please Enter The Password!", entryName, again);
    EXPECT_TRUE(found) << "no password box came up";
    return seen;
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
