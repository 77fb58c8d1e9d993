#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <QAbstractFileIconProvider>
#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSettings>
#include <QStyle>
#include <QTreeView>
#include <gtest/gtest.h>

#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_prompter.h"
#include "foundation/ui/qt_translations.h"
#include "testkit/byte_writer.h"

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
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired();) {
        QModelIndex index = files->index(path).siblingAtColumn(column);
        if (view) index = view->mapFromSource(index);
        text = index.data().toString();
        if (!text.isEmpty()) break;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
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
        // Qt keeps the list's columns of the last dialog: each language opens
        // as a first dialog would.
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
        FileDialogRequest request;
        request.startFolder = dir.Path();
        const auto dialog = QtPrompter::FileDialog(request, false, nullptr);
        dialog->setViewMode(QFileDialog::Detail);
        dialog->show();
        EXPECT_EQ(Column(*dialog, dir / "small.qzx", 1).toStdString(), c.small);
        EXPECT_EQ(Column(*dialog, dir / "large.qzx", 1).toStdString(),
                  QLocale(c.locale).formattedDataSize(108000).toStdString());
        EXPECT_EQ(Column(*dialog, dir / "small.qzx", 2).toStdString(), c.unknown);
        EXPECT_FALSE(Column(*dialog, dir / "notes.txt", 2).isEmpty());
        const QDateTime modified = QFileInfo(QString::fromStdString((dir / "small.qzx").string())).lastModified();
        EXPECT_EQ(Column(*dialog, dir / "small.qzx", 3).toStdString(),
                  QLocale(c.locale).toString(modified, QLocale::ShortFormat).toStdString());
        // The list is laid out once its rows are in.
        QStringList cut = CutTexts(*dialog);
        for (QDeadlineTimer deadline(3000); !cut.isEmpty() && !deadline.hasExpired(); cut = CutTexts(*dialog))
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(cut.join(QStringLiteral(" | ")).toStdString(), "");
    }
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
