#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>

#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_prompter.h"
#include "foundation/ui/qt_translations.h"
#include "testkit/byte_writer.h"
#include "testkit/window_waits.h"

namespace cvc::foundation {
namespace {

QString QtCancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }
// What the file dialogs' "Type" column says of a folder.
QString FolderKind() { return QAbstractFileIconProvider().type(QFileInfo(QDir::tempPath())); }

// Any loaded language: one text is enough for the program to leave its
// built-in French.
void LoadSomeLanguage() {
    LanguageTables tables;
    tables.LanguageIndex.push_back({"ERR000", 1, 5});
    tables.LNGString = "Error";
    InstallLanguageTables(tables);
}

struct QtTranslations : ::testing::Test {
    void TearDown() override {
        ClearLanguageTables();
        settings::Language.Write("");
        ApplyQtTranslations();
    }
};

// A file dialog in detail view, shown in `start` as a first dialog would
// open: Qt keeps the list's columns of the last dialog otherwise.
std::unique_ptr<QFileDialog> ShowDetailDialog(const std::filesystem::path& start) {
    QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
    FileDialogRequest request;
    request.startFolder = start;
    auto dialog = QtPrompter::FileDialog(request, false, nullptr);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    return dialog;
}

TEST_F(QtTranslations, QtDialogsSpeakTheLanguageOfTheProgramsTexts) {
    ClearLanguageTables();
    EXPECT_EQ(QtLanguageCode(), "fr");
    ApplyQtTranslations();
    EXPECT_EQ(QtCancel(), "Annuler");
    EXPECT_EQ(FolderKind(), "Dossier");

    // A language file's language, by the file's name when its header names none.
    struct Case {
        const char* stored;
        const char* code;
    };
    const Case cases[] = {{"deutsch.lng", "de"}, {"French.lng", "fr"}, {"klingon.lng", ""}};
    LoadSomeLanguage();
    for (const Case& c : cases) {
        settings::Language.Write(c.stored);
        EXPECT_EQ(QtLanguageCode(), c.code) << c.stored;
    }
    settings::Language.Write("klingon.lng");
    ApplyQtTranslations();
    EXPECT_EQ(QtCancel(), "Cancel");  // no translation: Qt's own English
    EXPECT_EQ(FolderKind(), "Folder");
    settings::Language.Write("deutsch.lng");
    ApplyQtTranslations();
    EXPECT_EQ(QtCancel(), "Abbrechen");
}

// What the file dialog's list shows in one column for a file: waits for the
// dialog's model to have looked at it.
QString Column(QFileDialog& dialog, const std::filesystem::path& file, int column) {
    auto* files = dialog.findChild<QFileSystemModel*>();
    QAbstractProxyModel* view = dialog.proxyModel();
    if (!files) return QStringLiteral("(no model)");
    const QString path = QString::fromStdString(file.string());
    QString text;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QModelIndex index = files->index(path).siblingAtColumn(column);
            if (view) index = view->mapFromSource(index);
            text = index.data().toString();
            return !text.isEmpty();
        },
        cvc::testkit::kWindowDeadlineMs))
        << "column " << column << " of " << file.string() << " stayed empty";
    return text;
}

// The texts of the size, kind and date columns, headers and cells of the
// folder shown, that the list cuts at its present size: those wider than
// their column with the margins Qt draws them with, or reaching past the
// list's right edge.
QStringList CutTexts(QFileDialog& dialog) {
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list) return {QStringLiteral("(no list)")};
    const QHeaderView* header = list->header();
    const QAbstractItemModel* rows = list->model();
    const int edge = list->viewport()->width();
    const int headerMargins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int cellMargins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    QStringList cut;
    for (int column : {1, 2, 3}) {
        const int left = header->sectionViewportPosition(column);
        const int shown = std::min(left + header->sectionSize(column), edge) - left;
        const QString title = rows->headerData(column, Qt::Horizontal).toString();
        if (header->fontMetrics().horizontalAdvance(title) + headerMargins > shown) cut << title;
        for (int row = 0; row < rows->rowCount(list->rootIndex()); ++row) {
            const QString text = rows->index(row, column, list->rootIndex()).data().toString();
            if (list->fontMetrics().horizontalAdvance(text) + cellMargins > shown) cut << text;
        }
    }
    return cut;
}

// The file dialogs' list says a file's size, kind and date in the program's
// language, not in the system's (C here), and shows them whole when the
// dialog opens, the afternoon's "PM" included.
TEST_F(QtTranslations, FileDialogsListSizesKindsAndDatesInTheProgramsLanguage) {
    testkit::TempFolder dir;
    // Files of no known kind: binary bytes under an extension nobody uses.
    std::string bytes(108000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
    testkit::WriteFileBytes(dir / "small.qzx", bytes.substr(0, 75));
    testkit::WriteFileBytes(dir / "large.qzx", bytes);
    // A kind whose name is long in both languages.
    testkit::WriteFileBytes(dir / "notes.txt", "A few words.\n");
    for (const char* name : {"small.qzx", "large.qzx", "notes.txt"}) {
        QFile file(QString::fromStdString((dir / name).string()));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << name;
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 16), QTime(22, 39)), QFileDevice::FileModificationTime));
    }
    struct Case {
        const char* language;  // "": the built-in French
        const char* small;
        QLocale::Language locale;
        const char* unknown;
    };
    const Case cases[] = {{"", "75 octets", QLocale::French, "inconnu"},
                          {"english.lng", "75 bytes", QLocale::English, "unknown"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ClearLanguageTables();
        if (*c.language) LoadSomeLanguage();
        settings::Language.Write(c.language);
        ApplyQtTranslations();
        const auto dialog = ShowDetailDialog(dir.Path());
        EXPECT_EQ(Column(*dialog, dir / "small.qzx", 1).toStdString(), c.small);
        EXPECT_EQ(Column(*dialog, dir / "large.qzx", 1).toStdString(),
                  QLocale(c.locale).formattedDataSize(108000).toStdString());
        EXPECT_EQ(Column(*dialog, dir / "small.qzx", 2).toStdString(), c.unknown);
        EXPECT_FALSE(Column(*dialog, dir / "notes.txt", 2).isEmpty());
        const QDateTime modified = QFileInfo(QString::fromStdString((dir / "small.qzx").string())).lastModified();
        EXPECT_EQ(Column(*dialog, dir / "small.qzx", 3).toStdString(),
                  QLocale(c.locale).toString(modified, QLocale::ShortFormat).toStdString());
        // The list is laid out once its rows are in.
        QStringList cut;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (cut = CutTexts(*dialog)).isEmpty(); }, cvc::testkit::kWindowDeadlineMs))
            << cut.join(QStringLiteral(" | ")).toStdString();
    }
}

// Writes `count` files named `stem NN.extension`, of `bytes`, modified on
// `when`.
void WriteDatedFiles(const std::filesystem::path& folder, const std::string& stem, const std::string& extension,
                     const std::string& bytes, int count, const QDateTime& when) {
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path file = folder / (stem + " " + std::to_string(10 + i) + "." + extension);
        testkit::WriteFileBytes(file, bytes);
        QFile written(QString::fromStdString(file.string()));
        ASSERT_TRUE(written.open(QIODevice::ReadWrite));
        ASSERT_TRUE(written.setFileTime(when, QFileDevice::FileModificationTime));
    }
}

// What one column of the file dialog's list needs to show whole, its header
// and each cell of the folder shown measured by its own text (fontMetrics,
// with the margins Qt draws it with, the icon before a name); its longest
// text goes to `longest`.
int NeededWidth(const QTreeView& list, int column, QString* longest = nullptr) {
    const QHeaderView* header = list.header();
    const QAbstractItemModel* rows = list.model();
    const int headerMargins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int textMargin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    const int icon = list.iconSize().isValid() ? list.iconSize().width()
                                               : list.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &list);
    const QString title = rows->headerData(column, Qt::Horizontal).toString();
    int needed = header->fontMetrics().horizontalAdvance(title) + headerMargins;
    if (longest) *longest = title;
    for (int row = 0; row < rows->rowCount(list.rootIndex()); ++row) {
        const QString text = rows->index(row, column, list.rootIndex()).data().toString();
        int cell = list.fontMetrics().horizontalAdvance(text) + 2 * textMargin;
        if (column == 0) cell += icon + 2 * textMargin;
        if (cell > needed) {
            needed = cell;
            if (longest) *longest = text;
        }
    }
    return needed;
}

// What keeps the file dialog's list from showing each of its columns whole,
// and the right edge of the last column against the viewport's (the
// vertical scroll bar left out). Empty when all shows; the columns' and the
// viewport's widths go to `widths`.
QStringList UnreadColumns(QFileDialog& dialog, QString& widths) {
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list) return {QStringLiteral("(no list)")};
    const QHeaderView* header = list->header();
    const QAbstractItemModel* rows = list->model();
    QStringList unread;
    widths.clear();
    int last = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        last = column;
        const int width = header->sectionSize(column);
        QString longest;
        const int needed = NeededWidth(*list, column, &longest);
        widths += QStringLiteral("%1 %2/%3, ").arg(rows->headerData(column, Qt::Horizontal).toString()).arg(width).arg(needed);
        if (width < needed) unread << QStringLiteral("\"%1\" in %2 px of %3").arg(longest).arg(width).arg(needed);
    }
    const int right = header->sectionViewportPosition(last) + header->sectionSize(last);
    const int edge = list->viewport()->width();
    widths += QStringLiteral("right edge %1 in viewport %2 (scroll bar %3), dialog %4")
                  .arg(right)
                  .arg(edge)
                  .arg(list->verticalScrollBar()->isVisible() ? list->verticalScrollBar()->width() : 0)
                  .arg(dialog.width());
    if (right > edge) unread << QStringLiteral("the last column ends at %1, past the viewport's %2").arg(right).arg(edge);
    return unread;
}

// Whether the list shows `folder` with its `rows` rows, each with its kind
// and date: its model looks at the files in a thread and hands them over
// in batches.
bool ShowsAllRows(QFileDialog& dialog, const std::filesystem::path& folder, int rows) {
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list || dialog.directory() != QDir(QString::fromStdString(folder.string()))) return false;
    const QAbstractItemModel* model = list->model();
    if (model->rowCount(list->rootIndex()) != rows) return false;
    for (int row = 0; row < rows; ++row)
        if (model->index(row, 2, list->rootIndex()).data().toString().isEmpty() ||
            model->index(row, 3, list->rootIndex()).data().toString().isEmpty())
            return false;
    return true;
}

// What is unread once the dialog has settled on `folder`: all its rows in,
// then the list laid out, its vertical scroll bar shown as `scrolls` says,
// and the columns fitted after that. Each comes in its own turn of the
// event loop, later on a busy machine: what is unread when they have not
// come by a generous deadline.
QStringList UnreadOnceSettled(QFileDialog& dialog, const std::filesystem::path& folder, int rows, bool scrolls,
                              QString& widths) {
    if (!QTest::qWaitFor([&] { return ShowsAllRows(dialog, folder, rows); }, cvc::testkit::kWindowDeadlineMs))
        return {QStringLiteral("the list did not show the %1 rows of %2")
                    .arg(rows)
                    .arg(QString::fromStdString(folder.string()))};
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QStringList unread;
    const bool settled = QTest::qWaitFor(
        [&] {
            unread = UnreadColumns(dialog, widths);
            return unread.isEmpty() && list->verticalScrollBar()->isVisible() == scrolls;
        },
        cvc::testkit::kWindowDeadlineMs);
    if (!settled && unread.isEmpty())
        unread << QStringLiteral("the vertical scroll bar is %1").arg(scrolls ? "hidden" : "shown");
    return unread;
}

// The row of the folder shown that names `name`.
QModelIndex RowNamed(QTreeView& list, const QString& name) {
    const QAbstractItemModel* rows = list.model();
    for (int row = 0; row < rows->rowCount(list.rootIndex()); ++row)
        if (rows->index(row, 0, list.rootIndex()).data().toString() == name) return rows->index(row, 0, list.rootIndex());
    return {};
}

// A folder with more files than the list holds gets a vertical scroll bar:
// the columns still show whole beside it, the dialog growing to hold them,
// when the dialog opens and after the user goes to a folder whose files'
// names and kind read longer, however they go there. A path typed in the
// name box names a folder it has read already, as it offers the folder's
// files while the path is typed.
TEST_F(QtTranslations, FileDialogsShowEveryColumnWholeBesideTheScrollBarInEveryFolder) {
    testkit::TempFolder top;
    const std::filesystem::path chapters = top / "chapters";
    const std::filesystem::path notes = chapters / "notes";
    std::filesystem::create_directories(notes);
    // Files of no known kind, modified at 3:08 in the morning and 10:39 at
    // night ("AM" and "PM" in English); Markdown documents, a longer kind in
    // both languages, under longer names.
    const std::string binary("\x01\x9f\x00\xfe\x07\x00\x00\x81", 8);
    const QDateTime night(QDate(2026, 12, 16), QTime(22, 39));
    WriteDatedFiles(top.Path(), "late", "qzx", binary, 40, night);
    WriteDatedFiles(top.Path(), "early", "qzx", binary, 40, QDateTime(QDate(2026, 12, 16), QTime(3, 8)));
    WriteDatedFiles(chapters, "the long way home", "markdown", "# A title\n\nA few words.\n", 80, night);
    WriteDatedFiles(notes, "n", "qzx", binary, 2, night);

    constexpr int kTopRows = 81;  // its files and chapters
    constexpr int kChaptersRows = 81;  // its files and notes
    enum class Way { TypedPath, DoubleClick, Parent, SideBar };
    struct Case {
        const char* what;
        Way way;
        std::filesystem::path start;
        int startRows;
        bool startScrolls;
    };
    const Case cases[] = {{"a typed path", Way::TypedPath, top.Path(), kTopRows, true},
                          {"a double-click", Way::DoubleClick, top.Path(), kTopRows, true},
                          {"the parent button", Way::Parent, notes, 2, false},
                          {"the side bar", Way::SideBar, top.Path(), kTopRows, true}};
    for (const char* language : {"", "english.lng"}) {
        ClearLanguageTables();
        if (*language) LoadSomeLanguage();
        settings::Language.Write(language);
        ApplyQtTranslations();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(*language ? language : "the built-in French") + ", to chapters by " + c.what);
            const auto dialog = ShowDetailDialog(c.start);
            auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(list, nullptr);
            QString widths;
            QStringList unread = UnreadOnceSettled(*dialog, c.start, c.startRows, c.startScrolls, widths);
            EXPECT_EQ(unread.join(QStringLiteral(" | ")).toStdString(), "") << "opened: " << widths.toStdString();
            EXPECT_EQ(list->verticalScrollBar()->isVisible(), c.startScrolls);
            if (*language && c.start == top.Path()) {
                EXPECT_TRUE(Column(*dialog, top / "late 10.qzx", 3).endsWith(QStringLiteral(" PM")));
                EXPECT_TRUE(Column(*dialog, top / "early 10.qzx", 3).endsWith(QStringLiteral(" AM")));
            }
            const int opened = dialog->width();

            switch (c.way) {
                case Way::TypedPath: {
                    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    ASSERT_NE(name, nullptr);
                    name->setFocus();
                    QTest::keyClicks(name, QString::fromStdString(chapters.string()) + QLatin1Char('/'));
                    auto* files = dialog->findChild<QFileSystemModel*>();
                    ASSERT_NE(files, nullptr);
                    const QModelIndex typed = files->index(QString::fromStdString(chapters.string()));
                    ASSERT_TRUE(QTest::qWaitFor(
                        [&] {
                            return files->rowCount(typed) == kChaptersRows &&
                                   !files->index(1, 2, typed).data().toString().isEmpty();
                        },
                        cvc::testkit::kWindowDeadlineMs))
                        << "the name box did not read the folder: " << files->rowCount(typed) << " rows";
                    QTest::keyClick(name, Qt::Key_Return);
                    break;
                }
                case Way::DoubleClick: {
                    const QModelIndex row = RowNamed(*list, QStringLiteral("chapters"));
                    ASSERT_TRUE(row.isValid());
                    list->scrollTo(row);
                    const QPoint at = list->visualRect(row).center();
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                    break;
                }
                case Way::Parent: {
                    auto* up = dialog->findChild<QAbstractButton*>(QStringLiteral("toParentButton"));
                    ASSERT_NE(up, nullptr);
                    up->click();
                    break;
                }
                case Way::SideBar: {
                    dialog->setSidebarUrls({QUrl::fromLocalFile(QString::fromStdString(chapters.string()))});
                    auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
                    ASSERT_NE(places, nullptr);
                    const QPoint at = places->visualRect(places->model()->index(0, 0)).center();
                    QTest::mouseClick(places->viewport(), Qt::LeftButton, {}, at);
                    break;
                }
            }
            unread = UnreadOnceSettled(*dialog, chapters, kChaptersRows, true, widths);
            ASSERT_EQ(dialog->directory().absolutePath().toStdString(), chapters.string());
            EXPECT_EQ(unread.join(QStringLiteral(" | ")).toStdString(), "") << "in chapters: " << widths.toStdString();
            EXPECT_TRUE(list->verticalScrollBar()->isVisible());
            EXPECT_GT(dialog->width(), opened) << "the dialog did not grow";
            EXPECT_LE(dialog->frameGeometry().width(), dialog->screen()->availableGeometry().width());
        }
    }
}

// A dialog whose width the user has set keeps it in the folders they go to
// after: the list's columns are fitted within it, the names giving way,
// where the dialog would otherwise grow to show them whole.
TEST_F(QtTranslations, AFileDialogTheUserMadeNarrowerStaysSo) {
    testkit::TempFolder top;
    const std::filesystem::path notes = top / "notes";
    std::filesystem::create_directories(notes);
    const QDateTime night(QDate(2026, 12, 16), QTime(22, 39));
    WriteDatedFiles(top.Path(), "the long way home", "markdown", "# A title\n\nA few words.\n", 80, night);
    WriteDatedFiles(notes, "n", "qzx", std::string("\x01\x9f\x00\xfe", 4), 2, night);
    const auto dialog = ShowDetailDialog(notes);
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    QString widths;
    ASSERT_EQ(UnreadOnceSettled(*dialog, notes, 2, false, widths).join(QStringLiteral(" | ")).toStdString(), "")
        << widths.toStdString();

    // The user narrows it: the window system says so.
    const int narrowed = dialog->width() - 60;
    dialog->windowHandle()->resize(narrowed, dialog->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->width() == narrowed; }, cvc::testkit::kWindowDeadlineMs))
        << dialog->width();
    auto* up = dialog->findChild<QAbstractButton*>(QStringLiteral("toParentButton"));
    ASSERT_NE(up, nullptr);
    up->click();
    // The list has taken the folder's rows and fitted its columns to them.
    const auto fitted = [&] {
        return ShowsAllRows(*dialog, top.Path(), 81) && list->verticalScrollBar()->isVisible() &&
               list->header()->sectionSize(2) >= NeededWidth(*list, 2);
    };
    ASSERT_TRUE(QTest::qWaitFor(fitted, cvc::testkit::kWindowDeadlineMs))
        << UnreadColumns(*dialog, widths).join(QStringLiteral(" | ")).toStdString();
    UnreadColumns(*dialog, widths);
    EXPECT_EQ(dialog->width(), narrowed) << widths.toStdString();
    EXPECT_LT(list->header()->sectionSize(0), NeededWidth(*list, 0)) << widths.toStdString();
}

TEST_F(QtTranslations, TheShippedEnglishFileNamesEnglish) {
    const char* bin = std::getenv("CVC_BINARY_DIR");
    if (!bin || !std::filesystem::exists(std::filesystem::path(bin) / "data" / "english.lng"))
        GTEST_SKIP() << "the English file is not built";
    ASSERT_EQ(LoadLanguageFile(std::filesystem::path(bin) / "data" / "english.lng"), 0);
    settings::Language.Write("english.lng");
    EXPECT_EQ(QtLanguageCode(), "en");
    ApplyQtTranslations();
    EXPECT_EQ(QtCancel(), "Cancel");
}

}  // namespace
}  // namespace cvc::foundation
