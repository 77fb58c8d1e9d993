/*
 * Maps a tick box's state to the stored 0, 1 or 2 and back, and connects a box so that each change
 * is written to its setting.
 */
#include "scanner/ui/siftrake_boxes.h"

#include <QCheckBox>

namespace cvc::scanner {

int BoxValue(const QCheckBox* box) {
    switch (box->checkState()) {
        case Qt::Unchecked: return 0;
        case Qt::Checked: return 1;
        case Qt::PartiallyChecked: break;
    }
    return 2;
}

void SetBoxValue(QCheckBox* box, int value) {
    box->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void StoreBox(QCheckBox* box, const foundation::Setting& setting, std::function<void(int)> then) {
    QObject::connect(box, &QCheckBox::stateChanged, box, [box, &setting, then](int) {
        const int value = BoxValue(box);
        // Setting grey also makes the box tristate; undone here, later clicks go between 0 and 1
        // only.
        if (value != 2) box->setTristate(false);
        setting.WriteNumber(value);
        if (then) then(value);
    });
}

std::string TrimmedBlanks(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace cvc::scanner
