#pragma once
#include <QDialog>

#include "browser/open_archive.h"

class QLabel;
class QGroupBox;

namespace cvc::browser {

// The information window: the open archive's file, its entry count and size,
// and the description of the driver that read it. A click on almost any part
// closes it.
class Infos : public QDialog {
    Q_OBJECT
public:
    explicit Infos(const OpenArchive& archive, QWidget* owner = nullptr);

    // The data line: "<count> objet(s) pour <size> octet(s)".
    static QString DataLine(const OpenArchive& archive);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* AddRow(QGroupBox* frame, int row, const char* fieldName, const char* valueName, int valueHeight = 17);  // least height

    QGroupBox* scanner_ = nullptr;
};

// Shows the window modally, centred on the main window.
void ShowInfos(const OpenArchive& archive, QWidget* owner);

}  // namespace cvc::browser
