/*
 * Asks at start-up, as long as no reply is stored, whether the functions that create and change
 * game archives are to be switched off. The start-up step calls ShowCreateNoticeIfUnanswered,
 * which builds the dialog, hands it to a replaceable presenter and then has the main window apply
 * the setting. Both buttons end in Answer, which stores the reply in settings::DisableCreate and
 * closes the dialog. Until then closeEvent keeps the window open.
 */
#include "editing/ui/notice_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "browser/ui/main_start_up.h"
#include "browser/ui/main_window.h"
#include "foundation/common.h"
#include "foundation/options.h"
#include "foundation/texts.h"
#include "foundation/ui/named_widget.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::editing {

namespace {

namespace settings = foundation::settings;
using foundation::Named;
using foundation::Px;
using foundation::QText;

// Literals that follow each other without a comma join into one paragraph; the comma ends it. The
// array must keep as many elements as kNoticeEnglish, eight in each: the constructor picks one of
// the two with ?: and loops over the result, which compiles only while both are arrays of the same
// type.
const char* const kNoticeFrench[] = {
    "Ceci est votre premier lancement d'une version de Corvid Cratemax qui permet la création et la modification de "
    "certains fichiers de jeux (comme les fichiers du format PACK [.PAK] de Quake, Quake 2, Half Life, Heretic 2, etc..).",
    "Ses nouvelles routines peuvent donc désormais modifier vos fichiers de jeux, et donc peut etre rendre quelques "
    "fichiers de jeux inutilisable.",
    "C'est pour cela que vous devez savoir deux (2) choses:",
    "1.) L'auteur de Corvid Cratemax ne pourra en aucun cas etre tenu pour responsable des dommages causés a vos "
    "fichiers de jeux. Faites une copie de vos fichiers avant de les modifier.",
    "2.) L'auteur a prévu une option qui permet de désactiver toutes les routines permettant la création/modification "
    "d'un fichier de jeu.",
    "Si vous decidez de desactiver les routines en question Corvid Cratemax marchera comme pour les versions "
    "antérieurs (c'est a dire sans jamais modifier un fichier de jeu).",
    "Sinon les nouvelles routines seront activées et vous pourrez si vous le souhaiter modifier et/ou créer des "
    "fichiers de jeux.",
    "Si vous changez d'avis cette option se trouve dans Options > Options Avancées (En bas).",
};

const char* const kNoticeEnglish[] = {
    "This is your first time running a version of Corvid Cratemax allowing to create and modify some games files "
    "(like PACK [.PAK] files format of Quake, Quake 2, Half Life, Heretic 2, etc..).",
    "The new functions can now modify your game files (Add entries, Remove entries, etc..), and then can make those "
    "files unusable.",
    "This is why you should know two (2) things:",
    "1.) The author of Corvid Cratemax will not be responsible if your game files become unusable. Keep a copy of "
    "your files before you modify them.",
    "2.) The author have made an option allowing to disable all this create/modify games files functions.",
    "If you disable this functions Corvid Cratemax will work like previous versions (without modifying games files).",
    "Else the new functions will be available and you will, if you want, be able to create/modify games files.",
    "If you change your mind about this you can disable/enable this option in the Options > Advanced Options (At the "
    "Bottom).",
};

}  // namespace

License::License(QWidget* owner, bool english) : QDialog(owner) {
    setObjectName(QStringLiteral("License"));
    // CustomizeWindowHint drops the default title-bar controls and only the title is asked for
    // again, so the window offers no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setWindowTitle(QText(foundation::ProductCaption()));
    // Answer reads this property back and writes the setting only while it holds "create", so the
    // two strings must stay alike.
    setProperty("Tag", QStringLiteral("create"));
    auto* important = Named<QLabel>(this, "LblImportant");
    QFont bold = important->font();
    bold.setBold(true);
    important->setFont(bold);
    important->setText(english ? QStringLiteral("Important information:") : QStringLiteral("Information importante:"));
    auto* phase = Named<QLabel>(this, "LblPhase");
    phase->setText(QStringLiteral("1 / 1"));
    phase->setAlignment(Qt::AlignRight);
    auto* info = Named<QTextEdit>(this, "TxtInfo");
    info->setReadOnly(true);
    QStringList paragraphs;
    // The literals are decoded as UTF-8, so the accents of the French text depend on this file
    // staying in that encoding.
    for (const char* p : english ? kNoticeEnglish : kNoticeFrench) paragraphs << QString::fromUtf8(p);
    info->setPlainText(paragraphs.join(QStringLiteral("\n\n")));
    info->setMinimumSize(Px(6000), Px(3000));
    auto* agree = Named<QLabel>(this, "LblAgree");
    agree->setText(english ? QStringLiteral("Do you want to disable all create/modify game files functions?")
                           : QStringLiteral("Voulez-vous désactiver les routines de modification/creation de fichiers de jeux?"));
    agree->setAlignment(Qt::AlignCenter);
    agree->setWordWrap(true);
    agree->setStyleSheet(QStringLiteral("color: darkred;"));
    auto* yes = Named<QPushButton>(this, "CmdYes");
    yes->setText(english ? QStringLiteral("Yes") : QStringLiteral("Oui"));
    auto* no = Named<QPushButton>(this, "CmdNo");
    no->setText(english ? QStringLiteral("No") : QStringLiteral("Non"));
    // Enter therefore answers No, which stores "0" and leaves the functions on.
    no->setDefault(true);
    auto* head = new QHBoxLayout;
    head->addWidget(important, 1);
    head->addWidget(phase);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(no);
    buttons->addWidget(yes);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(info, 1);
    layout->addWidget(agree);
    layout->addLayout(buttons);
    connect(yes, &QPushButton::clicked, this, [this] { Answer(true); });
    connect(no, &QPushButton::clicked, this, [this] { Answer(false); });
}

// Ignoring the event keeps the window open. Once answered_ is set the event keeps its initial
// accepted state and the close goes ahead.
void License::closeEvent(QCloseEvent* event) {
    if (!answered_) event->ignore();
}

// answered_ is set first, so that a close event raised while accept() ends the dialog is not
// refused by closeEvent. The setting is written before accept() as well, so that it is in place
// when ShowCreateNoticeIfUnanswered goes on.
void License::Answer(bool disable) {
    answered_ = true;
    if (property("Tag").toString() == QLatin1String("create")) settings::DisableCreate.Write(disable ? "1" : "0");
    accept();
}

namespace {
// The static is built at the first call, so a presenter can be set at any moment, even before the
// first notice. It is returned by reference because SetNoticePresenter assigns through it.
NoticePresenter& Presenter() {
    static NoticePresenter presenter = [](License& notice) { notice.exec(); };
    return presenter;
}
}  // namespace

// The new presenter stays for the rest of the run. It must not be empty: calling an empty
// std::function throws std::bad_function_call.
void SetNoticePresenter(NoticePresenter presenter) { Presenter() = std::move(presenter); }

bool ShowCreateNoticeIfUnanswered(browser::MainWindow& main) {
    // "NO" stands for no reply. Answer writes "1" or "0", and either one ends the asking here.
    if (settings::DisableCreate.Text("NO") != "NO") return false;
    License notice(&main, foundation::LanguageCount() > 0);
    // The notice lives on this stack frame, so a presenter must be finished with it when it
    // returns. One that returns without calling Answer leaves the setting unwritten; the function
    // still returns true, and the next call asks again.
    Presenter()(notice);
    main.ApplyCreateSetting();
    return true;
}

// The step returns true whether or not the notice was shown.
CVC_START_UP_STEP(browser::kStartFirstRunNotice, ShowCreateNotice) {
    ShowCreateNoticeIfUnanswered(w);
    return true;
}

}  // namespace cvc::editing
