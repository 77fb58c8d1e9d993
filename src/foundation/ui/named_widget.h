#pragma once
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "foundation/ui/qt_convert.h"

namespace cvc::foundation {

// A control created on `parent` under the object name the windows and their
// tests find it by.
template <typename W>
W* Named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// The narrow "+" button beside a path or name that opens its chooser.
inline QPushButton* BrowseButton(QWidget* parent, const char* name) {
    auto* button = Named<QPushButton>(parent, name);
    button->setText(QStringLiteral("+"));
    button->setFixedWidth(Px(375));
    return button;
}

}  // namespace cvc::foundation
