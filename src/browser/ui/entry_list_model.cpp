/*
 * Presents one listing of an open archive as a sortable table and supplies the editor for renaming
 * an entry. SetRows takes the rows and the archive they point into; cell texts are not stored but
 * made on demand by CellText, which serves display, editing and sorting alike. The sort column and
 * order outlive a listing, so new rows arrive sorted as the previous ones were. A finished edit
 * changes nothing here: setData emits renameRequested, and the new name shows once a later SetRows
 * brings it.
 */
#include "browser/ui/entry_list_model.h"

#include <algorithm>

#include <QEvent>
#include <QLineEdit>

#include "foundation/code_page.h"

namespace cvc::browser {

namespace {

// Right-aligns a number in ten characters so that the text sort orders non-negative values of up
// to ten digits as numbers. 950 gets seven leading spaces and 1200 six, and a space sorts before a
// digit, so 950 comes first; unpadded, "1200" would precede "950".
QString Padded(std::int64_t value) { return QStringLiteral("%1").arg(value, 10); }

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The columns whose sort direction shows as a header picture; the others
// carry it as a "+"/"-" prefix of their text.
bool MarkedByPicture(int column) {
    return column == EntryListModel::Name || column == EntryListModel::Description;
}

// Marks an editor that has not had its first selection yet.
constexpr char kSelectNameOnShow[] = "cvcSelectNameOnShow";

}  // namespace

EntryListModel::EntryListModel(QObject* parent) : QAbstractTableModel(parent) {
    headers_ = {QStringLiteral("Fichier"), QStringLiteral("Taille (Octets)"), QStringLiteral("Position"),
                QStringLiteral("Description")};
}

// The archive is kept by pointer and not owned, so it must stay alive until the next SetRows or
// Clear.
void EntryListModel::SetRows(const Listing& listing, const OpenArchive* archive) {
    beginResetModel();
    archive_ = archive;
    rows_ = listing.rows;
    // Description texts are looked up again for each listing, so that a change
    // of language shows at the next one.
    types_ = {};
    // Must follow the assignments above, because the sort keys are read through archive_ and
    // rows_. Inside the reset no layout signals are needed.
    ApplySort();
    endResetModel();
}

void EntryListModel::Clear() {
    beginResetModel();
    rows_.clear();
    archive_ = nullptr;
    types_ = {};
    endResetModel();
}

// The result indexes the archive's entries, not the rows, and is not checked against them here. A
// row out of range, negative ones included, makes at() throw.
std::size_t EntryListModel::EntryIndexAt(int row) const { return rows_.at(static_cast<std::size_t>(row)).entryIndex; }

// Without an archive only entryIndex is filled in, as name and type are both derived from the
// archive.
EntryListModel::ShownRow EntryListModel::RowAt(int row) const {
    const ListRow& r = rows_.at(static_cast<std::size_t>(row));
    ShownRow shown;
    shown.entryIndex = r.entryIndex;
    if (!archive_) return shown;
    shown.text = RowName(*archive_, r);
    EntryType type = TypeOf(r);
    shown.description = std::move(type.description);
    shown.iconKey = std::move(type.iconKey);
    return shown;
}

// Finds the row whose number has the most characters, without building any text. On a tie the
// first such row wins; -1 means another column, no archive or no row with a valid entry.
int EntryListModel::WidestNumberRow(int column) const {
    if ((column != Size && column != Offset) || !archive_) return -1;
    auto length = [](std::int64_t value) {
        // Starts with one digit, plus one for a minus sign, then adds one per division by ten:
        // -120 starts at 2, passes through -12 and ends at -1 with 4.
        int n = value < 0 ? 2 : 1;
        for (; value >= 10 || value <= -10; value /= 10) ++n;
        return n;
    };
    int widest = -1;
    int widestLength = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const std::size_t i = rows_[r].entryIndex;
        if (i >= archive_->entries.size()) continue;
        const ArchiveEntry& entry = archive_->entries[i];
        const int n = length(column == Size ? entry.Size : entry.Offset);
        if (n > widestLength) {
            widestLength = n;
            widest = static_cast<int>(r);
        }
    }
    return widest;
}

// A shorter list leaves the remaining headers as they were, and surplus texts are ignored.
void EntryListModel::SetHeaderTexts(const QStringList& texts) {
    for (int i = 0; i < ColumnCount && i < texts.size(); ++i) headers_[i] = texts[i];
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

QString EntryListModel::HeaderText(int column) const {
    if (column < 0 || column >= ColumnCount) return {};
    QString text = headers_[column];
    if (column == sortColumn_ && !MarkedByPicture(column))
        text.prepend(sortOrder_ == Qt::AscendingOrder ? QLatin1Char('+') : QLatin1Char('-'));
    return text;
}

// A click on the column already sorted ascending turns it descending; any other click sorts
// ascending, so a third click on one column returns to ascending.
void EntryListModel::ColumnClick(int column) {
    if (column < 0 || column >= ColumnCount) return;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (column == sortColumn_ && sortOrder_ == Qt::AscendingOrder) order = Qt::DescendingOrder;
    sort(column, order);
}

void EntryListModel::SetNamesEditable(bool editable) { namesEditable_ = editable; }

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EntryListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

EntryType EntryListModel::TypeOf(const ListRow& row) const {
    return archive_ ? RowType(*archive_, row, types_) : EntryType{};
}

// An entry index beyond the archive's entries gives an empty text instead of a read out of bounds.
// ApplySort compares these same strings, so a change of format here also changes the sort order.
QString EntryListModel::CellText(const ListRow& row, int column) const {
    if (!archive_ || row.entryIndex >= archive_->entries.size()) return {};
    switch (column) {
        case Name: return FromUtf8(RowName(*archive_, row));
        case Size: return Padded(archive_->entries[row.entryIndex].Size);
        case Offset: return Padded(archive_->entries[row.entryIndex].Offset);
        case Description: return FromUtf8(TypeOf(row).description);
        default: return {};
    }
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const ListRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Editing starts from the displayed text, which setData relies on to recognise an
            // unchanged name.
            return CellText(row, index.column());
        case Qt::DecorationRole:
            if (index.column() == Name && iconProvider) return iconProvider(TypeOf(row).iconKey);
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == Size || index.column() == Offset)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case kEntryIndexRole:
            return QVariant::fromValue<qulonglong>(row.entryIndex);
        case kIconKeyRole:
            return QString::fromStdString(TypeOf(row).iconKey);
        default:
            return {};
    }
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return HeaderText(section);
    if (role == Qt::DecorationRole && section == sortColumn_ && MarkedByPicture(section) && sortMarkProvider)
        return sortMarkProvider(sortOrder_ == Qt::AscendingOrder ? 1 : 2);
    return {};
}

Qt::ItemFlags EntryListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid()) f |= Qt::ItemIsDragEnabled;
    if (index.isValid() && index.column() == Name && namesEditable_) f |= Qt::ItemIsEditable;
    return f;
}

// Returns false even for an accepted name, since the model's own data stays unchanged. An
// unchanged name emits nothing, which spares a needless rewrite of the archive.
bool EntryListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != Name || !namesEditable_) return false;
    if (index.row() >= static_cast<int>(rows_.size())) return false;
    const QString newName = value.toString();
    if (newName == CellText(rows_[static_cast<std::size_t>(index.row())], Name)) return false;
    // The archive is rewritten and reopened by the rename command; the row
    // keeps its text until then.
    emit renameRequested(index.row(), EntryIndexAt(index.row()), newName);
    return false;
}

// The column and order are stored before ApplySort, which reads them. The header signal covers the
// whole range because the mark may leave one column and appear on another.
void EntryListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount) return;
    emit layoutAboutToBeChanged();
    sortColumn_ = column;
    sortOrder_ = order;
    ApplySort();
    emit layoutChanged();
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void EntryListModel::ApplySort() {
    // A negative sort column means no sort is set, and the rows keep the order of the listing.
    if (sortColumn_ < 0 || rows_.size() < 2) return;
    // Each row's text of the column is made once for the sort, not once per
    // comparison.
    std::vector<QString> keys;
    keys.reserve(rows_.size());
    for (const ListRow& row : rows_) keys.push_back(CellText(row, sortColumn_));
    // Positions are sorted instead of the rows, so that keys[i] keeps belonging to rows_[i]
    // throughout. Keys "b", "A", "a" give the order 1, 2, 0 when ascending.
    std::vector<std::size_t> order(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = QString::compare(keys[a], keys[b], Qt::CaseInsensitive);
        // Descending swaps the comparison rather than reversing the result, so rows with equal
        // keys keep their earlier order in both directions.
        return descending ? c > 0 : c < 0;
    });
    std::vector<ListRow> sorted;
    sorted.reserve(rows_.size());
    for (std::size_t i : order) sorted.push_back(rows_[i]);
    rows_ = std::move(sorted);
}

// Gives the length to select from the start of the name so that the extension stays out of the
// selection. "maps/e1.bsp" has its component start at 5 and its dot at 7, so "maps/e1" is
// selected. A dot that opens the last component, as in ".cfg", or lies in a folder name, as in
// "a.b/c", does not count and the whole name is selected.
qsizetype RenameSelectionLength(const QString& name) {
    // Both separators part folders inside an archive.
    const qsizetype componentStart =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > componentStart ? dot : name.size();
}

QWidget* EntryNameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The editor has no text yet at this point, so it is only marked here and the selection waits
    // for its Show event.
    if (qobject_cast<QLineEdit*>(editor)) editor->setProperty(kSelectNameOnShow, true);
    return editor;
}

bool EntryNameDelegate::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::Show && object->property(kSelectNameOnShow).toBool()) {
        // Only once: an editor hidden and shown again while the list scrolls
        // keeps what the user did with it.
        object->setProperty(kSelectNameOnShow, false);
        if (auto* line = qobject_cast<QLineEdit*>(object)) line->setSelection(0, RenameSelectionLength(line->text()));
    }
    // The event still goes to the base class, which handles the keys and focus changes that commit
    // or close an editor.
    return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace cvc::browser
