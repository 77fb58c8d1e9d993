// The entry list and the folder tree as the keyboard drives them, the four
// view modes of the list, and what closing an archive leaves in the window.
#include <filesystem>
#include <set>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "testkit/pak_fixture.h"
#include "browser/entry_editing.h"
#include "browser/ui/entry_handlers.h"
#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"
#include "browser/ui/open_commands.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/progress_bar.h"
#include "testkit/byte_writer.h"
#include "testkit/header_drag.h"
#include "testkit/recording_prompter.h"

namespace cvc::browser {
namespace {

using testkit::ByteWriter;
using testkit::PakItem;
using testkit::TempFolder;

// A 24-bit picture of the given size, every pixel grey.
std::string Bmp(int width, int height) {
    const int row = (width * 3 + 3) / 4 * 4;
    ByteWriter w;
    w.Text("BM").U32(static_cast<std::uint32_t>(54 + row * height)).U32(0).U32(54);
    w.U32(40).I32(width).I32(height).U16(1).U16(24).U32(0).U32(static_cast<std::uint32_t>(row * height));
    w.I32(2835).I32(2835).U32(0).U32(0);
    for (int y = 0; y < height; ++y) w.Fill(static_cast<std::size_t>(width * 3), 0x80).Fill(static_cast<std::size_t>(row - width * 3));
    return w.Bytes();
}

struct ListViews : ::testing::Test {
    TempFolder dir;
    testkit::RecordingPrompter prompter;
    MainWindow w;
    std::string pak;

    void SetUp() override {
        foundation::WriteUserKey(foundation::SettingsPath("\\Options"), "ElseSift", "0");
        w.OverridePrompter(&prompter);
        w.resize(900, 640);
        w.show();
        QApplication::processEvents();
        pak = (dir / "pak0.pak").string();
        testkit::WriteFileBytes(pak, testkit::PakBytes({{"a.bmp", Bmp(2, 2)},
                                                        {"b.bmp", Bmp(4, 3)},
                                                        {"readme.txt", "hello"},
                                                        {"maps/e1m1.bsp", "bsp"},
                                                        {"maps/sub/deep.bsp", "deep"},
                                                        {"sound/hit.wav", "wav"}}));
        OpenArchivePath(w, pak);
        ASSERT_NE(w.Archive(), nullptr);
    }
    QStringList Listed() {
        QStringList names;
        for (int r = 0; r < w.ContentModel()->rowCount(); ++r)
            names << QString::fromStdString(w.ContentModel()->RowAt(r).text);
        return names;
    }
    int RowOfText(const std::string& text) {
        for (int r = 0; r < w.ContentModel()->rowCount(); ++r)
            if (w.ContentModel()->RowAt(r).text == text) return r;
        ADD_FAILURE() << text;
        return -1;
    }
    QString CurrentName() {
        const QModelIndex current = w.ContentList()->selectionModel()->currentIndex();
        return current.isValid() ? QString::fromStdString(w.ContentModel()->RowAt(current.row()).text) : QString();
    }
    void ClickRow(QAbstractItemView* view, int row) {
        const QRect rect = view->visualRect(w.ContentModel()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QApplication::processEvents();
    }
    void Key(QWidget* target, Qt::Key key) {
        QTest::keyClick(target, key);
        QApplication::processEvents();
    }
    bool PreviewShown() { return w.PreviewImage()->isVisible() && !w.PreviewImage()->pixmap().isNull(); }
};

TEST_F(ListViews, KeyboardMovesInTheListPreviewAndReturnDoesWhatADoubleClickDoes) {
    ASSERT_EQ(Listed(), QStringList({"a.bmp", "b.bmp", "readme.txt"}));
    // Both faces of the list: the report and the icon view of the other modes.
    for (const char* mode : {"list4", "list2"}) {
        w.Action(mode)->trigger();
        QAbstractItemView* view = w.ContentView();
        view->setFocus();
        ClickRow(view, 0);
        EXPECT_TRUE(PreviewShown()) << mode;
        EXPECT_EQ(w.PreviewImage()->toolTip(), "2x2");

        Key(view, w.CurrentListMode() == MainWindow::Report ? Qt::Key_Down : Qt::Key_Right);
        EXPECT_EQ(CurrentName(), "b.bmp") << mode;
        EXPECT_EQ(w.SelectedEntryIndexes().size(), 1u);
        EXPECT_TRUE(PreviewShown());
        EXPECT_EQ(w.PreviewImage()->toolTip(), "4x3") << mode;

        Key(view, w.CurrentListMode() == MainWindow::Report ? Qt::Key_Down : Qt::Key_Right);
        EXPECT_EQ(CurrentName(), "readme.txt");
        EXPECT_FALSE(w.PreviewImage()->isVisible()) << mode;  // no picture for a text
        EXPECT_TRUE(w.Action("extract")->isEnabled());
        EXPECT_TRUE(w.Action("voir")->isEnabled());

        // Return on one entry extracts it through the save dialog, as a double click does.
        const auto target = dir / (std::string(mode) + "-readme.txt");
        prompter.files.push_back(target);
        Key(view, Qt::Key_Return);
        EXPECT_EQ(testkit::ReadFileBytes(target), "hello") << mode;
    }
    // A move made by the program itself previews nothing.
    w.Action("list4")->trigger();
    ClickRow(w.ContentList(), 2);
    w.ContentList()->setCurrentIndex(w.ContentModel()->index(0, 0));
    QApplication::processEvents();
    EXPECT_FALSE(w.PreviewImage()->isVisible());
}

TEST_F(ListViews, KeyboardMovesInTheTreeListTheFolderItShows) {
    QTreeWidget* tree = w.IndexTree();
    tree->setFocus();
    tree->expandAll();
    ASSERT_EQ(tree->currentItem(), tree->topLevelItem(0));

    struct Step {
        Qt::Key key;
        std::string folder;
        QStringList listed;
    };
    const Step steps[] = {
        {Qt::Key_Down, "maps", {"e1m1.bsp"}},
        {Qt::Key_Down, "maps/sub", {"deep.bsp"}},
        {Qt::Key_Down, "sound", {"hit.wav"}},
        {Qt::Key_Home, "", {"a.bmp", "b.bmp", "readme.txt"}},
    };
    for (const Step& s : steps) {
        Key(tree, s.key);
        EXPECT_EQ(w.GetSelectedFolderKey(), s.folder);
        EXPECT_EQ(Listed(), s.listed) << s.folder;
    }
    // Refresh and the folder command act on the folder shown.
    Key(tree, Qt::Key_Down);
    w.ShowListing(Listing{});
    w.Action("refresh")->trigger();
    EXPECT_EQ(Listed(), QStringList{"e1m1.bsp"});
}

TEST_F(ListViews, FourViewModesLayTheirItemsOutAsTheirButtonsSay) {
    // Enough names of mixed lengths to fill several rows and columns.
    std::vector<PakItem> items;
    for (int i = 0; i < 60; ++i)
        items.push_back({(i % 3 == 0 ? "a_rather_long_texture_name_" : "t") + std::to_string(100 + i) + ".tga", "x"});
    w.CloseArchive();
    testkit::WriteFileBytes(pak, testkit::PakBytes(items));
    OpenArchivePath(w, pak);
    ASSERT_EQ(w.ContentModel()->rowCount(), 60);
    // Row positions in the view (rows are in name order).
    const auto rect = [&](int row) { return w.ContentView()->visualRect(w.ContentModel()->index(row, 0)); };
    const QFontMetrics metrics(w.IconList()->font());

    struct Mode {
        const char* button;
        const char* tip;
    };
    const Mode modes[] = {{"list1", "Grandes icônes"}, {"list2", "Petites icônes"}, {"list3", "Liste"}, {"list4", "Détails"}};
    for (const Mode& m : modes) {
        EXPECT_EQ(w.Action(m.button)->toolTip(), QString::fromUtf8(m.tip));
        w.Action(m.button)->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(w.ContentView()->isVisible()) << m.button;
        EXPECT_EQ(w.ContentView()->model()->rowCount(), 60);
    }

    w.Action("list1")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(w.IconList()->viewMode(), QListView::IconMode);
    EXPECT_EQ(w.IconList()->iconSize(), QSize(32, 32));
    EXPECT_EQ(rect(1).top(), rect(0).top());    // left to right ...
    EXPECT_GT(rect(1).left(), rect(0).left());
    EXPECT_GT(rect(59).top(), rect(0).top());  // ... wrapping into a grid

    w.Action("list2")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(w.IconList()->viewMode(), QListView::ListMode);
    EXPECT_EQ(w.IconList()->iconSize(), QSize(16, 16));
    EXPECT_EQ(rect(1).top(), rect(0).top());  // small icons flow left to right
    EXPECT_GT(rect(1).left(), rect(0).left());
    EXPECT_GT(rect(59).top(), rect(0).top());

    w.Action("list3")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(rect(1).left(), rect(0).left());  // the list flows top to bottom ...
    EXPECT_GT(rect(1).top(), rect(0).top());
    EXPECT_GT(rect(59).left(), rect(0).right() - 1);  // ... in columns
    // Columns are as wide as their names: none is cut.
    for (int r = 0; r < 60; ++r) {
        const QString name = QString::fromStdString(w.ContentModel()->RowAt(r).text);
        EXPECT_GE(rect(r).width(), 16 + metrics.horizontalAdvance(name)) << name.toStdString();
    }

    w.Action("list4")->trigger();
    QApplication::processEvents();
    QTreeView* report = w.ContentList();
    EXPECT_FALSE(report->isHeaderHidden());
    for (int c = 0; c < EntryListModel::ColumnCount; ++c) EXPECT_FALSE(report->isColumnHidden(c));
    // The last column runs to the list's right edge.
    const QHeaderView* header = report->header();
    EXPECT_EQ(header->sectionPosition(3) + header->sectionSize(3), report->viewport()->width());
    EXPECT_EQ(rect(1).left(), rect(0).left());
    EXPECT_GT(rect(1).top(), rect(0).top());
}

// Each listing sizes the report's columns to what they show, within the
// list; a column the user has dragged keeps the user's width, also in the
// settings, while the others are stored as following their contents.
TEST_F(ListViews, ColumnsFitTheirContentsUntilTheUserSizesThem) {
    const std::string longName = "a_texture_name_long_enough_to_be_cut.wal";
    const std::string other = (dir / "wide.pak").string();
    testkit::WriteFileBytes(other, testkit::PakBytes({{longName, std::string(123456, 'x')}, {"b.txt", "b"}}));
    OpenArchivePath(w, other);
    ASSERT_NE(w.Archive(), nullptr);
    QTreeView* list = w.ContentList();
    QApplication::processEvents();
    const QFontMetrics metrics(list->font());
    EXPECT_GT(list->columnWidth(EntryListModel::Name), metrics.horizontalAdvance(QString::fromStdString(longName)));
    EXPECT_GT(list->columnWidth(EntryListModel::Size), metrics.horizontalAdvance(QStringLiteral("123456")));
    int total = 0;
    for (int c = 0; c < EntryListModel::ColumnCount - 1; ++c) total += list->columnWidth(c);
    EXPECT_LE(total, list->viewport()->width());

    // The user narrows the name column by its header's edge.
    testkit::DragSectionEdge(list->header(), EntryListModel::Name, -60);
    QApplication::processEvents();
    const int chosen = list->columnWidth(EntryListModel::Name);
    ASSERT_TRUE(w.ColumnSizedByUser(EntryListModel::Name));
    EXPECT_FALSE(w.ColumnSizedByUser(EntryListModel::Size));
    w.Action("refresh")->trigger();
    EXPECT_EQ(list->columnWidth(EntryListModel::Name), chosen);

    w.SaveLayout();
    EXPECT_EQ(foundation::settings::Main_LstContent_W[0].Number(), foundation::Twips(chosen));
    EXPECT_EQ(foundation::settings::Main_LstContent_W[1].Number(), -1);
}

// The size and offset columns hold their widest number wherever it is
// listed: below the rows first shown, brought up by a sort or reached by
// Ctrl+End, it is not cut.
TEST_F(ListViews, NumberColumnsFitTheirWidestNumberWhereverItIsListed) {
    // More rows than the view measures on its own (about a thousand from
    // the top).
    std::vector<PakItem> items;
    for (int i = 0; i < 1500; ++i) items.push_back({"e" + std::to_string(10000 + i) + ".txt", "x"});
    const std::string many = (dir / "many.pak").string();
    testkit::WriteFileBytes(many, testkit::PakBytes(items));
    auto archive = ReopenPak(many, w.Progress(), nullptr);
    ASSERT_TRUE(archive.ok());
    // Numbers of a huge archive, for the last entry only.
    archive.value().entries.back().Size = 98765432109876;
    archive.value().entries.back().Offset = 987654321098;
    w.ApplyArchive(std::move(archive.value()));
    SelectAndListFolder(w, "");
    QTreeView* list = w.ContentList();
    QApplication::processEvents();
    const int last = w.ContentModel()->rowCount() - 1;
    ASSERT_EQ(w.ContentModel()->RowAt(last).text, "e11499.txt");
    ASSERT_FALSE(list->viewport()->rect().intersects(list->visualRect(w.ContentModel()->index(last, 0))));
    auto fits = [&](int column, const char* text) {
        const QModelIndex cell = w.ContentModel()->index(RowOfText(text), column);
        EXPECT_GE(list->columnWidth(column), list->sizeHintForIndex(cell).width()) << column;
    };
    for (int column : {EntryListModel::Size, EntryListModel::Offset}) {
        SCOPED_TRACE(column);
        fits(column, "e11499.txt");
        list->setFocus();
        Key(list, Qt::Key_End);
        fits(column, "e11499.txt");
        w.ContentModel()->ColumnClick(column);
        w.ContentModel()->ColumnClick(column);  // descending: the widest first
        ASSERT_EQ(w.ContentModel()->RowAt(0).text, "e11499.txt");
        fits(column, "e11499.txt");
    }
}

TEST_F(ListViews, ClosingOrOpeningClearsThePreviewAndTheBar) {
    w.ContentList()->setFocus();
    ClickRow(w.ContentList(), 1);
    ASSERT_TRUE(PreviewShown());
    w.SetProgress(60);

    w.Action("fermer")->trigger();
    EXPECT_FALSE(w.PreviewImage()->isVisible());
    EXPECT_TRUE(w.PreviewImage()->pixmap().isNull());
    EXPECT_TRUE(w.PreviewImage()->toolTip().isEmpty());
    EXPECT_EQ(w.ProgressWidget()->Percent(), 0);
    w.resize(w.width() + 20, w.height() + 20);  // a resize keeps an empty bar empty
    QApplication::processEvents();
    EXPECT_EQ(w.ProgressWidget()->Percent(), 0);

    OpenArchivePath(w, pak);
    ClickRow(w.ContentList(), 0);
    ASSERT_TRUE(PreviewShown());
    OpenArchivePath(w, pak);  // another archive replaces this one
    EXPECT_FALSE(w.PreviewImage()->isVisible());
    EXPECT_TRUE(w.PreviewImage()->pixmap().isNull());
}

}  // namespace
}  // namespace cvc::browser
