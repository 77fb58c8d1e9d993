#include "browser/ui/entry_list_model.h"

#include <algorithm>

#include "foundation/code_page.h"

namespace cvc::browser {

namespace {

QString Padded(std::int64_t value) { return QStringLiteral("%1").arg(value, 10); }

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The columns whose sort direction shows as a header picture; the others
// carry it as a "+"/"-" prefix of their text.
bool MarkedByPicture(int column) {
    return column == EntryListModel::Name || column == EntryListModel::Description;
}

}  // namespace

EntryListModel::EntryListModel(QObject* parent) : QAbstractTableModel(parent) {
    headers_ = {QStringLiteral("Fichier"), QStringLiteral("Taille (Octets)"), QStringLiteral("Position"),
                QStringLiteral("Description")};
}

void EntryListModel::SetRows(const Listing& listing, const std::vector<foundation::ArchiveEntry>& entries) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(listing.rows.size());
    for (const ListRow& r : listing.rows) {
        Row row;
        row.row = r;
        row.name = FromUtf8(r.text);
        row.description = FromUtf8(r.description);
        if (r.entryIndex < entries.size()) {
            row.size = Padded(entries[r.entryIndex].Size);
            row.offset = Padded(entries[r.entryIndex].Offset);
        }
        rows_.push_back(std::move(row));
    }
    ApplySort();
    endResetModel();
}

void EntryListModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

std::size_t EntryListModel::EntryIndexAt(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).row.entryIndex;
}

const ListRow& EntryListModel::RowAt(int row) const { return rows_.at(static_cast<std::size_t>(row)).row; }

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

QString EntryListModel::CellText(const Row& row, int column) const {
    switch (column) {
        case Name: return row.name;
        case Size: return row.size;
        case Offset: return row.offset;
        case Description: return row.description;
        default: return {};
    }
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return CellText(row, index.column());
        case Qt::DecorationRole:
            if (index.column() == Name && iconProvider) return iconProvider(row.row.iconKey);
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == Size || index.column() == Offset)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case kEntryIndexRole:
            return QVariant::fromValue<qulonglong>(row.row.entryIndex);
        case kIconKeyRole:
            return QString::fromStdString(row.row.iconKey);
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

bool EntryListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != Name || !namesEditable_) return false;
    if (index.row() >= static_cast<int>(rows_.size())) return false;
    const QString newName = value.toString();
    if (newName == rows_[static_cast<std::size_t>(index.row())].name) return false;
    // The archive is rewritten and reopened by the rename command; the row
    // keeps its text until then.
    emit renameRequested(index.row(), EntryIndexAt(index.row()), newName);
    return false;
}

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
    if (sortColumn_ < 0) return;
    const int column = sortColumn_;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
        const int c = QString::compare(CellText(a, column), CellText(b, column), Qt::CaseInsensitive);
        return descending ? c > 0 : c < 0;
    });
}

}  // namespace cvc::browser
