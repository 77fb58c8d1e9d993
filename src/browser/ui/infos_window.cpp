/*
 * Builds a modal window describing an open archive and the driver that read it, and closes it at a
 * click. The constructor creates three framed groups of labels, runs the translation over them and
 * then writes the archive's values, so the archive is not read again afterwards. It also installs
 * the window as event filter on itself, its frames and their labels, which is how a click on a
 * child widget can close the window. ShowInfos keeps the window on the stack and returns once it
 * is closed.
 */
#include "browser/ui/infos_window.h"

#include <utility>

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "drivers/format_table.h"
#include "foundation/common.h"
#include "foundation/texts.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"

namespace cvc::browser {

namespace {

using foundation::Px;
using foundation::QText;

// Plain text is forced because the values come from archives and drivers: Qt would otherwise guess
// the format and render a text that looks like markup.
QLabel* ValueLabel(const QString& name, QWidget* parent, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(align);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The file object's own size wins over ArchiveLength, which serves when no file is held. With 12
// entries and a 3400-byte file the line reads 12, the INFS01 word, 3400, the INFS02 word, parted
// by blanks.
QString Infos::DataLine(const OpenArchive& archive) {
    std::int64_t size = archive.ArchiveLength;
    if (archive.ArchiveFile)
        size = archive.ArchiveFile->Size();
    return QString::number(static_cast<qulonglong>(archive.entries.size())) + ' ' + QText(foundation::GetLanguageText("INFS01")) +
           ' ' + QString::number(size) + ' ' + QText(foundation::GetLanguageText("INFS02"));
}

// The frame must have a QGridLayout, as the cast is unchecked; the constructor's frame lambda sees
// to that. The value label is returned for the constructor to fill; it writes no text of its own
// into the field label.
QLabel* Infos::AddRow(QGroupBox* frame, int row, const char* fieldName, const char* valueName, int valueHeight) {
    auto* grid = static_cast<QGridLayout*>(frame->layout());
    auto* field = ValueLabel(QString::fromLatin1(fieldName), frame, Qt::AlignRight | Qt::AlignTop);
    field->setMinimumSize(Px(1215), Px(255));
    auto* value = ValueLabel(QString::fromLatin1(valueName), frame, Qt::AlignLeft | Qt::AlignTop);
    value->setMinimumSize(Px(4095), valueHeight);
    // Long values wrap rather than widen the window without end.
    value->setWordWrap(true);
    grid->addWidget(field, row, 0, Qt::AlignTop);
    grid->addWidget(value, row, 1, Qt::AlignTop);
    return value;
}

Infos::Infos(const OpenArchive& archive, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("Infos"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    // ShowInfos holds the window on the stack, so Qt must not delete it on closing.
    setAttribute(Qt::WA_DeleteOnClose, false);

    // The designed sizes are the least each part takes; texts longer in the
    // language in use make the window grow instead of being cut.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
    layout->setSpacing(Px(105));
    // The window follows its size hint, so it adapts when the texts are set further down.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto frame = [this, layout](const char* name) {
        auto* box = new QGroupBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setMinimumWidth(Px(5655));
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
        grid->setHorizontalSpacing(Px(105));
        grid->setVerticalSpacing(2);
        grid->setColumnStretch(1, 1);
        layout->addWidget(box);
        return box;
    };

    QGroupBox* fichier = frame("FrmFichier");
    QLabel* nom = AddRow(fichier, 0, "StrNom", "LblNom");
    QLabel* data = AddRow(fichier, 1, "StrData", "LblData");

    QGroupBox* driver = frame("FrmDriver");
    QLabel* intName = AddRow(driver, 0, "StrIntName", "LblIntName");
    QLabel* version = AddRow(driver, 1, "StrVersion", "LblVersion");
    QLabel* author = AddRow(driver, 2, "StrAuthor", "LblAuthor");
    QLabel* games = AddRow(driver, 3, "StrGames", "LblGames", Px(735));
    QLabel* ext = AddRow(driver, 4, "StrExt", "LblExt");
    auto* comment = ValueLabel(QStringLiteral("LblComment"), driver, Qt::AlignHCenter | Qt::AlignTop);
    comment->setMinimumSize(Px(5415), Px(495));
    comment->setWordWrap(true);
    // Row 5 follows rows 0 to 4 and spans both columns; a row added above must push this number
    // up.
    static_cast<QGridLayout*>(driver->layout())->addWidget(comment, 5, 0, 1, 2);

    QGroupBox* scanner = frame("frmInfos");
    auto* scannerLayout = static_cast<QGridLayout*>(scanner->layout());
    for (const char* name : {"lblTitle", "lblNFOauthor", "lblURL"}) {
        auto* label = ValueLabel(QString::fromLatin1(name), scanner, Qt::AlignHCenter | Qt::AlignTop);
        label->setMinimumSize(Px(5415), Px(255));
        label->setWordWrap(true);
        scannerLayout->addWidget(label, scannerLayout->rowCount(), 0, 1, 2);
    }

    foundation::TranslateInfos(this);
    data->setText(DataLine(archive));
    nom->setText(QText(foundation::FileNameOf(archive.ArchivePath)));
    const DriverInfo& info = archive.driverInfo;
    intName->setText(QText(info.ModuleName) + QStringLiteral(" (") + QText(info.OpenProcName) + ')');
    version->setText(QText(info.Version));
    author->setText(QText(info.Author));
    games->setText(QText(info.Games));
    ext->setText(QText(info.Extensions));
    comment->setText(QText(info.Comment));

    // The scanner's frame shows for scanner results only.
    scanner->setVisible(drivers::FormatOf(archive.FormatTag).scannerFindings);

    // The window itself, its two upper frames and all their texts close it;
    // the scanner's frame does not.
    installEventFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(fichier), static_cast<QWidget*>(driver), static_cast<QWidget*>(scanner)}) {
        w->installEventFilter(this);
        for (QLabel* label : w->findChildren<QLabel*>()) label->installEventFilter(this);
    }
    scanner_ = scanner;
}

// Press and release are both swallowed, but the release does the closing, with any mouse button. A
// label in the scanner's frame is recognised by its direct parent, so one nested deeper there
// would close the window.
bool Infos::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    // Clicks in the scanner's frame are eaten so that they do not reach the window.
    const bool inScanner = watched == scanner_ || (watched->parent() && watched->parent() == scanner_);
    if (!inScanner && event->type() == QEvent::MouseButtonRelease) accept();
    return true;
}

// Blocks until the window closes, so the archive need only outlive this call. Without an owner the
// placing is left to Qt.
void ShowInfos(const OpenArchive& archive, QWidget* owner) {
    Infos window(archive, owner);
    if (owner) window.move(owner->geometry().center() - window.rect().center());
    window.exec();
}

}  // namespace cvc::browser
