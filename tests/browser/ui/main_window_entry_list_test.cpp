// The image lists' pictures and the entry list model's sorting, cells and renames.
#include <cstddef>
#include <string>
#include <vector>

#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/image_lists.h"
#include "browser/ui/main_window.h"

namespace cvc::browser {
namespace {

TEST(ImageListsTest, EveryKeyHasItsOwnPicture) {
    // The counts are exact, so adding or dropping a key means changing them here too.
    EXPECT_EQ(IndexImageKeys().size(), 55);
    EXPECT_EQ(ToolbarImageKeys().size(), 14);
    EXPECT_EQ(FileTypeImageKeys(false).size(), 27);
    EXPECT_FALSE(FileTypeImageKeys(true).contains("d3dll"));
    for (const QString& key : IndexImageKeys()) EXPECT_FALSE(IndexIcon(key).pixmap(16).isNull()) << key.toStdString();
    for (const QString& key : ToolbarImageKeys()) EXPECT_FALSE(ToolbarIcon(key).isNull()) << key.toStdString();
    for (const QString& key : FileTypeImageKeys(false)) EXPECT_FALSE(FileTypeIcon(key, false).isNull());
    // Formats get told apart by their pictures.
    EXPECT_NE(IndexIcon("quake").pixmap(16).toImage(), IndexIcon("zip").pixmap(16).toImage());
    EXPECT_FALSE(ThemePicture("default").isNull());
    EXPECT_NE(ThemePicture("default").toImage(), ThemePicture("noel").toImage());
}

TEST(EntryListModelTest, ColumnClicksSortByTextAndMarkTheHeader) {
    EntryListModel model;
    OpenArchive archive;
    archive.FormatTag = "PACK";
    // The sizes 100, 9 and 20 sort differently as numbers and as bare text, and the capital in
    // C.txt does the same for names compared with and without case.
    archive.entries = {{"b.txt", 100, 0, 0, 0}, {"a.txt", 9, 100, 0, 0}, {"C.txt", 20, 109, 0, 0}};
    Listing listing;
    listing.rows = {{0}, {1}, {2}};
    model.SetRows(listing, &archive);
    // Reads back which archive entry each displayed row stands for, so a sort shows as a changed
    // list of entry indexes while the archive itself keeps its order.
    auto order = [&] {
        std::vector<std::size_t> o;
        for (int r = 0; r < model.rowCount(); ++r) o.push_back(model.EntryIndexAt(r));
        return o;
    };
    auto header = [&](int c) { return model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); };
    EXPECT_EQ(order(), (std::vector<std::size_t>{0, 1, 2}));  // as listed until a column is clicked

    model.ColumnClick(EntryListModel::Size);
    // Sizes 9, 20, 100 belong to entries 1, 2, 0. Unpadded text would put "100" before "20" before
    // "9" and give 0, 2, 1 instead.
    EXPECT_EQ(order(), (std::vector<std::size_t>{1, 2, 0}));  // padded sizes sort as numbers
    EXPECT_EQ(header(1), "+Taille (Octets)");
    model.ColumnClick(EntryListModel::Size);
    // A second click on the same column turns the order round: 100, 20, 9.
    EXPECT_EQ(order(), (std::vector<std::size_t>{0, 2, 1}));
    EXPECT_EQ(header(1), "-Taille (Octets)");

    model.ColumnClick(EntryListModel::Name);
    // Sorting by another column takes the sign off the old one.
    EXPECT_EQ(header(1), "Taille (Octets)");
    EXPECT_EQ(header(0), "Fichier");  // marked by a picture, not by text
    // The new column starts ascending and ignores case: a.txt, b.txt, C.txt. A plain byte
    // comparison would put the capital C first and give 2, 1, 0.
    EXPECT_EQ(order(), (std::vector<std::size_t>{1, 0, 2}));

    // The sort survives a refill.
    model.SetRows(listing, &archive);
    EXPECT_EQ(order(), (std::vector<std::size_t>{1, 0, 2}));
}

// Cells are made from the archive when asked for: a folder row shows the
// name after its folder, a driver's row the whole name and the driver's own
// type; with no archive a row shows nothing.
TEST(EntryListModelTest, CellsComeFromTheArchive) {
    OpenArchive archive;
    archive.FormatTag = "PACK";
    archive.entries = {{"maps/e1m1.bsp", 1000, 12, 0, 0}, {"progs.dat", 300, 1012, 0, 0}};
    archive.driverRows = std::vector<drivers::DriverRow>{{1, "bmp", "", " (own)"}};
    Listing listing;
    // The 5 is the length of "maps/", so the first row's name starts after it. The last 0 of the
    // second row points at the first driver row, which supplies that row's icon and description.
    listing.rows = {{0, 5}, {1, 0, 0}};
    EntryListModel model;
    model.SetRows(listing, &archive);
    auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return model.index(row, column).data(role).toString().toStdString();
    };
    // Sizes and offsets are padded on the left to ten characters, so "      1000" has six spaces.
    // This padding is what lets a text sort order them as numbers.
    const struct {
        int row;
        std::string name, size, offset, description, icon;
    } cases[] = {
        {0, "e1m1.bsp", "      1000", "        12", "Niveau (ou Objet 3D)", "bsp"},
        {1, "progs.dat", "       300", "      1012", " (own)", "bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cell(c.row, EntryListModel::Name), c.name) << c.row;
        EXPECT_EQ(cell(c.row, EntryListModel::Size), c.size) << c.row;
        EXPECT_EQ(cell(c.row, EntryListModel::Offset), c.offset) << c.row;
        EXPECT_EQ(cell(c.row, EntryListModel::Description), c.description) << c.row;
        EXPECT_EQ(cell(c.row, EntryListModel::Name, EntryListModel::kIconKeyRole), c.icon) << c.row;
        // The row's own text has to agree with its name cell, for folder rows and driver rows
        // alike.
        EXPECT_EQ(model.RowAt(c.row).text, c.name) << c.row;
    }

    // The listing still supplies the rows and their entry indexes without an archive. Only the
    // cell texts need one, so they come out empty.
    model.SetRows(listing, nullptr);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(cell(0, EntryListModel::Name), "");
    EXPECT_EQ(model.EntryIndexAt(1), 1u);
}

TEST(EntryListModelTest, NameEditsAskForARenameOnlyWhenEditable) {
    EntryListModel model;
    OpenArchive archive;
    // One row shows entry 4 of five, so a row number of 0 can't pass for the entry index in the
    // checks below.
    archive.entries.resize(5);
    archive.entries[4].Name = "e1m1.bsp";
    Listing listing;
    listing.rows = {{4}};
    model.SetRows(listing, &archive);
    QSignalSpy spy(&model, &EntryListModel::renameRequested);
    const QModelIndex name = model.index(0, EntryListModel::Name);
    EXPECT_FALSE(model.flags(name) & Qt::ItemIsEditable);
    // setData refuses by itself too, since code can call it without looking at the flags, and a
    // refused edit must send no signal.
    EXPECT_FALSE(model.setData(name, "x.bsp", Qt::EditRole));
    EXPECT_EQ(spy.count(), 0);

    model.SetNamesEditable(true);
    EXPECT_TRUE(model.flags(name) & Qt::ItemIsEditable);
    // Making names editable leaves the size column read-only.
    EXPECT_FALSE(model.flags(model.index(0, EntryListModel::Size)) & Qt::ItemIsEditable);
    model.setData(name, "x.bsp", Qt::EditRole);
    ASSERT_EQ(spy.count(), 1);
    // The signal's second argument is the entry index, not the row, and the third is the name as
    // typed.
    EXPECT_EQ(spy[0][1].value<std::size_t>(), 4u);
    EXPECT_EQ(spy[0][2].toString(), "x.bsp");
    EXPECT_EQ(name.data().toString(), "e1m1.bsp");  // the rename command reopens the archive
}

}  // namespace
}  // namespace cvc::browser
