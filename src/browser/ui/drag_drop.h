#pragma once
#include <QList>
#include <QUrl>

class QMimeData;

namespace cvc::browser {

class MainWindow;

// The data of a drag out of the entry list: the selected entries written,
// as stored, into the private temporary folder first (one entry under its
// own name, several with ".raw" where a name has no "."), then offered as a
// list of file URLs. Null when nothing is selected or a copy fails (the
// copies made so far are taken back).
QMimeData* DragOutData(MainWindow& w);

// Files dropped on the list of an open PACK archive whose editing is allowed
// are added below the selected folder; the archive is then opened again with
// that folder shown. Each file that adds nothing is reported, with its
// reason, in one box. True when at least one file was added.
bool DropFiles(MainWindow& w, const QList<QUrl>& urls);

}  // namespace cvc::browser
