#pragma once
#include <string>

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/main_window.h"

namespace cvc::testkit {

// The text of the entry list's current row when it is the one row selected
// in `view` (the face shown, by default), else what is wrong with it.
inline std::string CurrentRowText(const browser::MainWindow& w, const QAbstractItemView* view = nullptr) {
    if (!view) view = w.ContentView();
    const QModelIndex index = view->currentIndex();
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    if (!index.isValid()) return selected.isEmpty() ? "(none)" : "(no current row)";
    if (selected.size() != 1 || selected.front().row() != index.row()) return "(not selected alone)";
    return w.ContentModel()->RowAt(index.row()).text;
}

}  // namespace cvc::testkit
