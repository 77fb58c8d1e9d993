#pragma once
#include <QString>
#include <QWidget>

namespace cvc::foundation {

// A control created on `parent` under the object name the windows and their
// tests find it by.
template <typename W>
W* Named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

}  // namespace cvc::foundation
