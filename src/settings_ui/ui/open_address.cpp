/*
 * Checks an address, passes it to a replaceable opener, and builds a warning box when either the
 * check or the opener turns it down.
 */
#include "settings_ui/ui/open_address.h"

#include <QDesktopServices>
#include <QMessageBox>

#include "foundation/common.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "settings_ui/about_links.h"
#include "settings_ui/version_check.h"

namespace cvc::settings_ui {

AddressOpener& DesktopOpener() {
    static AddressOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

bool OpenAddress(QWidget* parent, const QString& address, bool webOnly) {
    const bool allowed = webOnly ? IsWebAddress(address.toStdString()) : IsOpenableLink(address.toStdString());
    // The check comes first, so a refused address never reaches the opener. `allowed` then picks
    // the message below: LNK001 when the opener returned false, LNK002 when the check refused.
    if (allowed && DesktopOpener()(QUrl(address))) return true;
    // Not modal for the caller's code: the box lives on its own and goes
    // when it is closed.
    auto* box = new QMessageBox(QMessageBox::Warning,
                                foundation::QText(foundation::ProductCaption() + " - " +
                                                  foundation::GetLanguageText("ERR000")),
                                foundation::LanguageText(allowed ? "LNK001" : "LNK002") + QStringLiteral("\n\n") + address,
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("AddressNotOpened"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With plain text Qt does not read markup in the address, so the box shows its characters
    // exactly as given.
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->open();
    return false;
}

}  // namespace cvc::settings_ui
