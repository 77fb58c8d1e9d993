#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QStringList>

#include "browser/listing.h"
#include "foundation/archive_entry.h"

namespace cvc::browser {

// The entry list over the archive's table: one row per listed entry, which
// keeps its entry index. Columns: name, size, offset, description; a cell's
// text is made from the archive when a view asks for it, so that only the rows
// on screen cost any text. Sorting orders rows by the text of a column (size
// and offset are padded so that their text sorts as numbers) and survives
// refilling.
class EntryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name = 0, Size = 1, Offset = 2, Description = 3, ColumnCount = 4 };
    static constexpr int kEntryIndexRole = Qt::UserRole + 1;
    static constexpr int kIconKeyRole = Qt::UserRole + 2;

    explicit EntryListModel(QObject* parent = nullptr);

    // Fills the rows. Their texts, sizes and offsets come from `archive` (none
    // when null), which must stay as it is until the next SetRows or Clear.
    void SetRows(const Listing& listing, const OpenArchive* archive);
    void Clear();

    // A row's texts as the list shows them.
    struct ShownRow {
        std::size_t entryIndex = 0;
        std::string text;  // displayed name (UTF-8)
        std::string description;
        std::string iconKey;
    };
    std::size_t EntryIndexAt(int row) const;
    ShownRow RowAt(int row) const;
    // The row whose number in the size or offset column has the most
    // characters (the widest text, digits being of one width); -1 when there
    // is no row.
    int WidestNumberRow(int column) const;

    // Header texts without the sort marks (from the language texts).
    void SetHeaderTexts(const QStringList& texts);
    QString HeaderText(int column) const;  // as shown, with the "+"/"-" mark

    // A click on a column header: the same column flips the order, another
    // column sorts ascending.
    void ColumnClick(int column);
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrderOf() const { return sortOrder_; }

    void SetNamesEditable(bool editable);
    bool NamesEditable() const { return namesEditable_; }

    // Small type picture of a key; set by the window.
    std::function<QIcon(const std::string& key)> iconProvider;
    std::function<QIcon(int mark)> sortMarkProvider;  // 1 ascending, 2 descending

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void sort(int column, Qt::SortOrder order) override;

signals:
    // The user finished editing a name; the rename command decides what happens.
    void renameRequested(int row, std::size_t entryIndex, const QString& newName);

private:
    QString CellText(const ListRow& row, int column) const;
    EntryType TypeOf(const ListRow& row) const;
    void ApplySort();

    std::vector<ListRow> rows_;
    const OpenArchive* archive_ = nullptr;
    mutable TypeTextCache types_;
    QStringList headers_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool namesEditable_ = false;
};

// How many characters of `name` a rename selects at first: those before the
// extension of its last component, so that a name typed over them keeps the
// entry's type; all of them when that component has no extension (no dot,
// or only a leading one as in ".hidden").
qsizetype RenameSelectionLength(const QString& name);

// The entry list's in-place name editor opens with RenameSelectionLength
// selected. The view selects the whole text after setting up the editor and
// before showing it, so the selection is made when the editor is first shown.
class EntryNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
};

// Small icons stand in cells of one width, so that rows line up and a long
// name is elided inside its own cell; a width of 0 leaves items at their
// natural size.
class EntryCellDelegate : public EntryNameDelegate {
public:
    using EntryNameDelegate::EntryNameDelegate;
    int cellWidth = 0;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = EntryNameDelegate::sizeHint(option, index);
        if (cellWidth > 0) size.setWidth(cellWidth);
        return size;
    }
};

}  // namespace cvc::browser
