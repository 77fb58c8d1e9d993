#pragma once
#include <functional>

#include <QString>
#include <QUrl>

class QWidget;

namespace cvc::settings_ui {

// What hands an address to the desktop; true when the desktop took it.
// Tests put a recorder here.
using AddressOpener = std::function<bool(const QUrl&)>;
AddressOpener& DesktopOpener();

// Hands a web or mail address (only a web one with `webOnly`) to the
// desktop. When the address is not one we
// hand on, or the desktop cannot open it, a box over `parent` says so and
// shows the address as selectable text so that it can be copied. True when
// the desktop took the address.
bool OpenAddress(QWidget* parent, const QString& address, bool webOnly = false);

}  // namespace cvc::settings_ui
