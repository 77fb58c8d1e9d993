#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "foundation/ui/dir_choice.h"
#include "foundation/texts.h"
#include "testkit/byte_writer.h"
#include "testkit/language_check.h"
#include "testkit/window_waits.h"

namespace cvc::foundation {
namespace {

namespace fs = std::filesystem;

// Runs `act` on the folder chooser once it is up.
void WhenShown(std::function<void(DirChoice&)> act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<DirChoice*>(QApplication::activeModalWidget());
        if (!dialog) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<DirChoice*>(w); d && d->isVisible()) dialog = d;
        }
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

TEST(DirChoice, CreatesAFolderInsideTheShownOne) {
    testkit::TempFolder temp;
    const fs::path shown = temp.Path();
    std::ofstream(shown / "afile") << "x";
    fs::create_directory(shown / "old");
    using R = DirChoice::CreateResult;
    struct Case {
        const char* name;
        R result;
        const char* created;  // folder expected afterwards, or nullptr
    };
    const Case cases[] = {
        {"Nouveau Dossier", R::Created, "Nouveau Dossier"},
        {"old", R::Exists, nullptr},
        {"afile", R::Exists, nullptr},  // a file of that name counts too
        {"", R::Cancelled, nullptr},
        {"missing/child", R::Failed, nullptr},
        {"/rooted", R::Created, "rooted"},  // stays inside the shown folder
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirChoice::CreateChildFolder(shown, QString::fromUtf8(c.name)), c.result) << c.name;
        if (!c.created) continue;
        EXPECT_TRUE(fs::is_directory(shown / c.created)) << c.name;
    }
    EXPECT_FALSE(fs::exists("/rooted"));

    // A name that is no folder's name is refused in the user's language.
    for (bool english : {false, true}) {
        std::optional<testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        std::string reason;
        EXPECT_EQ(DirChoice::CreateChildFolder(shown, "//", &reason), R::Failed);
        EXPECT_EQ(reason, GetLanguageText("DIRC04")) << english;
    }
}

TEST(DirChoice, OkEnterAndCloseAnswerTheCaller) {
    testkit::TempFolder temp;
    const fs::path first = temp.Path() / "first";
    fs::create_directory(first);

    WhenShown([](DirChoice& d) { d.findChild<QPushButton*>("CmdOk")->click(); });
    EXPECT_EQ(DirChoice::Choose(nullptr, first), first);

    WhenShown([](DirChoice& d) { QTest::keyClick(&d, Qt::Key_Return); });
    EXPECT_EQ(DirChoice::Choose(nullptr, first), first);

    // Closed after browsing elsewhere: the caller gets nothing.
    WhenShown([&](DirChoice& d) {
        d.SetPath(temp.Path());
        d.close();
    });
    EXPECT_EQ(DirChoice::Choose(nullptr, first), std::nullopt);

    // Without a start the folder chosen last time is shown.
    WhenShown([](DirChoice& d) { d.findChild<QPushButton*>("CmdOk")->click(); });
    EXPECT_EQ(DirChoice::Choose(nullptr), first);
}

// What OK gives is what the tree shows selected: the start folder opened to,
// selected and in view, then the folder the user clicks.
TEST(DirChoice, OkGivesTheFolderShownSelected) {
    testkit::TempFolder temp;
    const fs::path start = temp.Path() / "a" / "b" / "c";
    const fs::path other = temp.Path() / "a" / "other";
    fs::create_directories(start / "inside");
    fs::create_directories(other);

    WhenShown([&](DirChoice& d) {
        QTreeView* tree = d.findChild<QTreeView*>("DirLst");
        auto* model = qobject_cast<QFileSystemModel*>(tree->model());
        ASSERT_NE(model, nullptr);
        const QModelIndex shown = model->index(QString::fromStdString(start.string()));
        EXPECT_EQ(tree->selectionModel()->selectedRows(), QModelIndexList{shown});
        for (QModelIndex p = shown.parent(); p.isValid(); p = p.parent()) EXPECT_TRUE(tree->isExpanded(p));
        EXPECT_TRUE(tree->isExpanded(shown));
        EXPECT_TRUE(QTest::qWaitFor([&] { return tree->viewport()->rect().contains(tree->visualRect(shown)); },
                                    cvc::testkit::kWindowDeadlineMs));

        const QModelIndex picked = model->index(QString::fromStdString(other.string()));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            tree->scrollTo(picked);
            return tree->viewport()->rect().contains(tree->visualRect(picked));
        }, cvc::testkit::kWindowDeadlineMs));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(picked).center());
        EXPECT_EQ(tree->selectionModel()->selectedRows(), QModelIndexList{picked});
        d.findChild<QPushButton*>("CmdOk")->click();
    });
    EXPECT_EQ(DirChoice::Choose(nullptr, start), other);

    // Nothing selected: OK has nothing to give; Escape is the cancel.
    WhenShown([](DirChoice& d) {
        auto* tree = d.findChild<QTreeView*>("DirLst");
        const QRect selected = tree->visualRect(tree->selectionModel()->selectedRows().value(0));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, selected.center());
        EXPECT_TRUE(tree->selectionModel()->selectedRows().isEmpty());
        auto* ok = d.findChild<QPushButton*>("CmdOk");
        EXPECT_FALSE(ok->isEnabled());
        ok->click();
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(DirChoice::Choose(nullptr, start), std::nullopt);
}

// The tree follows the disk while the window is up: folders shown in it come,
// go and are renamed under the user. Rows move and the selection with them,
// but only the user's own picks rewrite the path field, and OK gives what it
// holds or, while that is no folder, nothing. The tree shows the field's
// folder or the nearest one above it.
TEST(DirChoice, FoldersChangingUnderTheUserLeaveTheTypedPath) {
    struct Case {
        const char* what;
        const char* typed;  // below the temporary folder
        std::function<void(const fs::path& temp)> change;
        bool given;  // OK gives the typed folder; else OK and New folder are off and nothing is given
        // Selected in the tree afterwards, below the temporary folder, unless
        // the typed folder itself is (the model may list a hidden folder that
        // is asked for by its path).
        const char* shown;
    };
    const auto remove = [](const fs::path& t) { fs::remove(t / "a_sibling"); };
    const auto rename = [](const fs::path& t) { fs::rename(t / "a_sibling", t / "c_renamed"); };
    const auto appear = [](const fs::path& t) { fs::create_directory(t / "a_new"); };
    const Case cases[] = {
        // A hidden folder: the tree stays on its nearest shown parent.
        {"sibling removed", "b_shown/.cache/out", remove, true, "b_shown"},
        {"sibling renamed", "b_shown/.cache/out", rename, true, "b_shown"},
        {"folder appearing", "b_shown/.cache/out", appear, true, "b_shown"},
        {"not there yet", "b_shown/to be made", remove, false, "b_shown"},
        {"a file", "b_shown/afile", remove, false, "b_shown"},
        {"the folder itself removed", "b_shown", [](const fs::path& t) { fs::remove_all(t / "b_shown"); }, false,
         ""},
        {"the folder itself renamed", "b_shown", [](const fs::path& t) { fs::rename(t / "b_shown", t / "b_moved"); },
         false, ""},
        {"typed folder appearing", "b_shown/later",
         [](const fs::path& t) { fs::create_directory(t / "b_shown" / "later"); }, true, "b_shown/later"},
    };
    for (const Case& c : cases) {
        testkit::TempFolder temp;
        const fs::path shown = temp.Path() / "b_shown";
        fs::create_directories(shown / ".cache" / "out");
        fs::create_directory(temp.Path() / "a_sibling");
        std::ofstream(shown / "afile") << "x";
        const QString typed = QString::fromStdString((temp.Path() / c.typed).string());
        WhenShown([&](DirChoice& d) {
            auto* tree = d.findChild<QTreeView*>("DirLst");
            auto* model = qobject_cast<QFileSystemModel*>(tree->model());
            auto* path = d.findChild<QLineEdit*>("TxtPath");
            auto* ok = d.findChild<QPushButton*>("CmdOk");
            // The folders the tree lists below temp and b_shown.
            const auto listed = [&] {
                QStringList names;
                for (const fs::path& folder : {temp.Path(), shown}) {
                    const QModelIndex parent = model->index(QString::fromStdString(folder.string()));
                    for (int row = 0; parent.isValid() && row < model->rowCount(parent); ++row)
                        names << model->index(row, 0, parent).data().toString();
                }
                names.sort();
                return names;
            };
            ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList({"a_sibling", "b_shown"}); },
                                        cvc::testkit::kWindowDeadlineMs))
                << listed().join(",").toStdString();
            path->clear();
            QTest::keyClicks(path, typed);
            const QStringList before = listed();
            c.change(temp.Path());
            ASSERT_TRUE(QTest::qWaitFor([&] { return listed() != before; }, cvc::testkit::kWindowDeadlineMs)) << c.what;
            EXPECT_EQ(path->text().toStdString(), typed.toStdString()) << c.what;
            EXPECT_EQ(ok->isEnabled(), c.given) << c.what;
            EXPECT_EQ(d.findChild<QPushButton*>("CmdCreate")->isEnabled(), c.given) << c.what;
            const QString shownNow = QString::fromStdString((temp.Path() / c.shown).lexically_normal().string());
            const auto selected = [&] {
                const QModelIndexList rows = tree->selectionModel()->selectedRows();
                return rows.size() == 1 ? model->filePath(rows.front()) : QString();
            };
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const QString now = QDir::cleanPath(selected());
                    return now == QDir::cleanPath(shownNow) || (c.given && now == QDir::cleanPath(typed));
                },
                cvc::testkit::kWindowDeadlineMs))
                << c.what << ": " << selected().toStdString();
            ok->click();
            if (d.isVisible()) d.close();
        });
        const auto chosen = DirChoice::Choose(nullptr, shown);
        if (c.given) EXPECT_EQ(chosen, temp.Path() / c.typed) << c.what;
        else EXPECT_EQ(chosen, std::nullopt) << c.what;
    }

    // A start the tree leaves out, such as a hidden folder chosen last time,
    // is still what OK gives.
    testkit::TempFolder temp;
    const fs::path hidden = temp.Path() / ".games";
    fs::create_directory(hidden);
    WhenShown([](DirChoice& d) {
        d.findChild<QPushButton*>("CmdOk")->click();
        if (d.isVisible()) d.close();
    });
    EXPECT_EQ(DirChoice::Choose(nullptr, hidden), hidden);
}

TEST(DirChoice, CreateButtonAsksForANameAndWarnsAboutAnExistingOne) {
    testkit::TempFolder temp;
    const fs::path shown = temp.Path();
    fs::create_directory(shown / "taken");
    DirChoice dialog;
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Choisissez le répertoire"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("CmdOk")->text(), "Ok");
    ASSERT_NE(dialog.findChild<QComboBox*>("DriveLst"), nullptr);
    dialog.SetPath(shown);
    QString prompt, title, proposed;
    QStringList answers = {"made", "taken", "", "missing/child"};
    dialog.askName = [&](const QString& p, const QString& t, const QString& d) -> std::optional<QString> {
        prompt = p;
        title = t;
        proposed = d;
        return answers.takeFirst();
    };
    QStringList warnings;
    dialog.warn = [&](const QString& text, const QString& t) { warnings << text << t; };
    auto* create = dialog.findChild<QPushButton*>("CmdCreate");

    create->click();
    EXPECT_TRUE(fs::is_directory(shown / "made"));
    EXPECT_EQ(dialog.Path(), shown);  // the choice stays on the shown folder
    EXPECT_EQ(title, "Creation d'un repertoire");
    EXPECT_EQ(proposed, "Nouveau Dossier");
    EXPECT_TRUE(prompt.endsWith(QString::fromStdString(shown.string()) + "/"));
    EXPECT_TRUE(warnings.isEmpty());

    create->click();
    EXPECT_EQ(warnings, QStringList({QString::fromUtf8("Le répertoire existe déjà!"), "Corvid Cratemax v4.22"}));

    create->click();  // an empty answer does nothing
    EXPECT_EQ(warnings.size(), 2);

    // A folder that cannot be made: the box names it and says why.
    create->click();
    ASSERT_EQ(warnings.size(), 4);
    const QString failed = warnings[2];
    EXPECT_TRUE(failed.contains(QString::fromStdString((shown / "missing/child").string()))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message())))
        << failed.toStdString();
    EXPECT_FALSE(fs::exists(shown / "missing"));
}

// A grey OK and New folder say why, under the path field and on the
// buttons, in the user's language; once the path gives a folder, typed or
// made meanwhile, the reason goes.
TEST(DirChoice, AGreyOkSaysWhy) {
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "in English" : "in French");
        std::optional<testkit::EnglishLanguage> language;
        if (english) {
            ASSERT_TRUE(language.emplace().loaded());
        }
        testkit::TempFolder temp;
        std::ofstream(temp.Path() / "afile") << "x";
        DirChoice d;
        d.SetPath(temp.Path());
        d.show();
        auto* path = d.findChild<QLineEdit*>("TxtPath");
        auto* ok = d.findChild<QPushButton*>("CmdOk");
        auto* create = d.findChild<QPushButton*>("CmdCreate");
        auto* why = d.findChild<QLabel*>("LblWhy");
        ASSERT_NE(why, nullptr);
        const auto type = [&](const QString& text) {
            path->clear();
            QTest::keyClicks(path, text);
        };
        const auto under = [&](const char* name) { return QString::fromStdString((temp.Path() / name).string()); };
        const struct {
            QString typed;
            const char* key;
        } cases[] = {
            {"", "DIRC05"},
            {"games/out", "DIRC06"},
            {under("nowhere"), "DIRC07"},
            {under("nowhere/deeper"), "DIRC07"},
            {under("afile/inside"), "DIRC07"},
            {under("afile"), "DIRC08"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed.toStdString());
            type(c.typed);
            const QString reason = QString::fromStdString(GetLanguageText(c.key));
            EXPECT_FALSE(ok->isEnabled());
            EXPECT_TRUE(why->isVisible());
            EXPECT_EQ(why->text(), reason);
            EXPECT_EQ(ok->toolTip(), reason);
            EXPECT_EQ(create->toolTip(), reason);
            if (english) {
                EXPECT_NE(reason.toStdString(), GetBuiltinText(c.key));
            }
        }
        const auto saysNothing = [&] {
            EXPECT_TRUE(ok->isEnabled());
            EXPECT_FALSE(why->isVisible());
            EXPECT_EQ(ok->toolTip(), "");
            EXPECT_EQ(create->toolTip(), "");
        };
        type(QString::fromStdString(temp.Path().string()));
        saysNothing();
        type(under("later"));
        ASSERT_FALSE(ok->isEnabled());
        fs::create_directory(temp.Path() / "later");
        EXPECT_TRUE(QTest::qWaitFor([&] { return ok->isEnabled(); }, cvc::testkit::kWindowDeadlineMs));
        saysNothing();
    }
}

TEST(DirChoice, PlacesRunFromTheUsersOwnToTheSystemsMounts) {
    testkit::TempFolder temp;
    const fs::path archives = temp.Path() / "games";
    fs::create_directory(archives);
    const QString home = QString::fromStdString(temp.Path().string());
    const QStringList places = DirChoice::PlaceList(
        home, {archives, temp.Path() / "gone"}, {"/", "/usr", "/run/media/ann/STICK", "/media/cdrom", home});
    EXPECT_EQ(places, QStringList({home, QString::fromStdString(archives.string()), "/media/cdrom",
                                   "/run/media/ann/STICK", "/", "/usr"}));
}

// The window opens with the keys in the path field, its text selected: a
// path typed at once replaces it, and Enter gives that folder.
TEST(DirChoice, APathTypedAtOnceIsTheAnswer) {
    testkit::TempFolder temp;
    const fs::path start = temp.Path() / "start";
    const fs::path typed = temp.Path() / "typed";
    fs::create_directory(start);
    fs::create_directory(typed);
    WhenShown([&](DirChoice& d) {
        auto* path = d.findChild<QLineEdit*>("TxtPath");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, cvc::testkit::kWindowDeadlineMs));
        EXPECT_EQ(QApplication::focusWidget(), path);
        EXPECT_EQ(path->selectedText(), QString::fromStdString(start.string()));
        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : &d;
        QTest::keyClicks(keys, QString::fromStdString(typed.string()));
        QTest::keyClick(keys, Qt::Key_Return);
        if (d.isVisible()) d.close();
    });
    EXPECT_EQ(DirChoice::Choose(nullptr, start), typed);
}

// The target is always in sight, can be typed, and Cancel gives nothing.
TEST(DirChoice, PathFieldAndCancel) {
    testkit::TempFolder temp;
    const fs::path start = temp.Path() / "start";
    const fs::path typed = temp.Path() / "typed";
    fs::create_directory(start);
    fs::create_directory(typed);
    const QString startText = QString::fromStdString(start.string());

    WhenShown([&](DirChoice& d) {
        auto* path = d.findChild<QLineEdit*>("TxtPath");
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->text(), startText);
        // The keys do not start in the place list, where a stray Down would
        // move the target.
        EXPECT_NE(QApplication::focusWidget(), d.findChild<QComboBox*>("DriveLst"));
        auto* ok = d.findChild<QPushButton*>("CmdOk");
        path->selectAll();
        QTest::keyClicks(path, QString::fromStdString((temp.Path() / "nowhere").string()));
        EXPECT_FALSE(ok->isEnabled());
        path->clear();
        QTest::keyClicks(path, QString::fromStdString(typed.string()));
        EXPECT_TRUE(ok->isEnabled());
        QTest::keyClick(path, Qt::Key_Return);
    });
    EXPECT_EQ(DirChoice::Choose(nullptr, start), typed);

    // Blanks that end or start a folder's name belong to it: typed or picked,
    // the folder given is that one, not its trimmed namesake.
    for (const char* name : {"a ", " b"}) {
        const fs::path blank = temp.Path() / name;
        fs::create_directory(blank);
        fs::create_directory(temp.Path() / QString(name).trimmed().toStdString());
        WhenShown([&](DirChoice& d) {
            auto* path = d.findChild<QLineEdit*>("TxtPath");
            path->clear();
            QTest::keyClicks(path, QString::fromStdString(blank.string()));
            EXPECT_TRUE(d.findChild<QPushButton*>("CmdOk")->isEnabled());
            QTest::keyClick(path, Qt::Key_Return);
        });
        EXPECT_EQ(DirChoice::Choose(nullptr, start), blank) << name;
        WhenShown([&](DirChoice& d) {
            EXPECT_EQ(d.findChild<QLineEdit*>("TxtPath")->text(), QString::fromStdString(blank.string()));
            d.findChild<QPushButton*>("CmdOk")->click();
        });
        EXPECT_EQ(DirChoice::Choose(nullptr, blank), blank) << name;
    }

    WhenShown([](DirChoice& d) {
        auto* cancel = d.findChild<QPushButton*>("CmdCancel");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Annuler");
        cancel->click();
    });
    EXPECT_EQ(DirChoice::Choose(nullptr, start), std::nullopt);

    // A place picked in the list shows in the path field at once.
    WhenShown([&](DirChoice& d) {
        auto* drives = d.findChild<QComboBox*>("DriveLst");
        const int root = drives->findText("/");
        ASSERT_GE(root, 0);
        drives->setCurrentIndex(root);
        emit drives->activated(root);
        EXPECT_EQ(d.findChild<QLineEdit*>("TxtPath")->text(), "/");
        d.findChild<QPushButton*>("CmdCancel")->click();
    });
    EXPECT_EQ(DirChoice::Choose(nullptr, start), std::nullopt);
}

}  // namespace
}  // namespace cvc::foundation
