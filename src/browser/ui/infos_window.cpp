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

constexpr int kClientWidth = Px(5880);
constexpr int kClientHeight = Px(3840);
// The scanner's frame comes into view at the taller outer height (5340 twips
// against 4140, the title bar and borders being 300).
constexpr int kSiftClientHeight = Px(5340 - 300);


QLabel* ValueLabel(const QString& name, QWidget* parent, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(align);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

QString Infos::DataLine(const OpenArchive& archive) {
    std::int64_t size = archive.ArchiveLength;
    if (drivers::FormatOf(archive.FormatTag).bytes != drivers::DataAccess::ZipLibrary && archive.ArchiveFile)
        size = archive.ArchiveFile->Size();
    return QString::number(static_cast<qulonglong>(archive.entries.size())) + ' ' + QText(foundation::GetLanguageText("INFS01")) +
           ' ' + QString::number(size) + ' ' + QText(foundation::GetLanguageText("INFS02"));
}

QLabel* Infos::AddRow(QGroupBox* frame, int row, const char* fieldName, const char* valueName, int valueHeight) {
    auto* grid = static_cast<QGridLayout*>(frame->layout());
    auto* field = ValueLabel(QString::fromLatin1(fieldName), frame, Qt::AlignRight | Qt::AlignTop);
    field->setFixedSize(Px(1215), Px(255));
    auto* value = ValueLabel(QString::fromLatin1(valueName), frame, Qt::AlignLeft | Qt::AlignTop);
    value->setFixedSize(Px(4095), valueHeight);
    value->setWordWrap(valueHeight > Px(255));
    grid->addWidget(field, row, 0, Qt::AlignTop);
    grid->addWidget(value, row, 1, Qt::AlignTop);
    return value;
}

Infos::Infos(const OpenArchive& archive, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("Infos"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Px(120), Px(120), Px(120), 0);
    layout->setSpacing(Px(105));

    auto frame = [this, layout](const char* name, int height) {
        auto* box = new QGroupBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setFixedSize(Px(5655), Px(height));
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(Px(120), Px(240) - 8, Px(120), 0);
        grid->setHorizontalSpacing(Px(105));
        grid->setVerticalSpacing(0);
        layout->addWidget(box);
        return box;
    };

    QGroupBox* fichier = frame("FrmFichier", 855);
    QLabel* nom = AddRow(fichier, 0, "StrNom", "LblNom");
    QLabel* data = AddRow(fichier, 1, "StrData", "LblData");
    static_cast<QGridLayout*>(fichier->layout())->setRowStretch(2, 1);

    QGroupBox* driver = frame("FrmDriver", 2655);
    QLabel* intName = AddRow(driver, 0, "StrIntName", "LblIntName");
    QLabel* version = AddRow(driver, 1, "StrVersion", "LblVersion");
    QLabel* author = AddRow(driver, 2, "StrAuthor", "LblAuthor");
    QLabel* games = AddRow(driver, 3, "StrGames", "LblGames", Px(735));
    QLabel* ext = AddRow(driver, 4, "StrExt", "LblExt");
    auto* comment = ValueLabel(QStringLiteral("LblComment"), driver, Qt::AlignHCenter | Qt::AlignTop);
    comment->setFixedSize(Px(5415), Px(495));
    comment->setWordWrap(true);
    static_cast<QGridLayout*>(driver->layout())->addWidget(comment, 5, 0, 1, 2, Qt::AlignTop);
    static_cast<QGridLayout*>(driver->layout())->setRowStretch(6, 1);

    QGroupBox* scanner = frame("frmInfos", 1095);
    auto* scannerLayout = static_cast<QGridLayout*>(scanner->layout());
    const std::pair<const char*, const std::string*> skfTexts[] = {
        {"lblTitle", &archive.skfTitle}, {"lblNFOauthor", &archive.skfAuthor}, {"lblURL", &archive.skfUrl}};
    for (const auto& [name, text] : skfTexts) {
        auto* label = ValueLabel(QString::fromLatin1(name), scanner, Qt::AlignHCenter | Qt::AlignTop);
        label->setFixedSize(Px(5415), Px(255));
        label->setText(QText(*text));
        scannerLayout->addWidget(label, scannerLayout->rowCount(), 0);
    }
    layout->addStretch(1);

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

    const bool sift = drivers::FormatOf(archive.FormatTag).scannerFindings;
    scanner->setVisible(sift);
    setFixedSize(kClientWidth, sift ? kSiftClientHeight : kClientHeight);

    // The window itself, its two upper frames and all their texts close it;
    // the scanner's frame does not.
    installEventFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(fichier), static_cast<QWidget*>(driver), static_cast<QWidget*>(scanner)}) {
        w->installEventFilter(this);
        for (QLabel* label : w->findChildren<QLabel*>()) label->installEventFilter(this);
    }
    scanner_ = scanner;
}

bool Infos::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    // Clicks in the scanner's frame are eaten so that they do not reach the window.
    const bool inScanner = watched == scanner_ || (watched->parent() && watched->parent() == scanner_);
    if (!inScanner && event->type() == QEvent::MouseButtonRelease) accept();
    return true;
}

void ShowInfos(const OpenArchive& archive, QWidget* owner) {
    Infos window(archive, owner);
    if (owner) window.move(owner->geometry().center() - window.rect().center());
    window.exec();
}

}  // namespace cvc::browser
