#include "browser/ui/main_window.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "browser/ui/entry_list_model.h"
#include "browser/ui/image_lists.h"
#include "browser/ui/progress_bar.h"
#include "browser/ui/qt_progress.h"
#include "browser/ui/qt_prompter.h"
#include "drivers/format_table.h"
#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/data_dirs.h"
#include "foundation/key_base.h"
#include "foundation/language_file.h"
#include "foundation/options.h"
#include "foundation/settings_store.h"
#include "foundation/temp_dir.h"
#include "foundation/texts.h"
#include "foundation/ui/window_texts.h"

namespace cvc::browser {

namespace {

using foundation::Setting;
using foundation::TextSetter;
using foundation::TextTarget;
namespace settings = foundation::settings;

constexpr int kTwips = 15;  // twips to the pixel
constexpr int kFolderKeyRole = Qt::UserRole + 1;
constexpr int kFolderTagRole = Qt::UserRole + 2;

MainWindow* gInstance = nullptr;

std::vector<MainFeature>& FeatureList() {
    static std::vector<MainFeature> features;
    return features;
}

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString Text(const char* key) { return foundation::LanguageText(key); }

// Stored positions and sizes are 32-bit twips.
int ReadTwips(const Setting& setting) {
    return static_cast<int>(std::clamp<std::int64_t>(setting.Number(), INT32_MIN, INT32_MAX));
}

QString PanelWord(const QString& current, const QString& word) {
    const qsizetype blank = current.indexOf(QLatin1Char(' '));
    if (blank < 0) return word;
    return current.left(blank + 1) + word;
}

QString AboutCaption(const QString& text) {
    QString t = text;
    while (t.endsWith(QLatin1Char(' '))) t.chop(1);
    return t + QStringLiteral(" Corvid Cratemax...");
}

const TextSetter kMainTexts[] = {
    {"Menu_Fichier", TextTarget::Caption, "MNU1"},
    {"Menu_Fichier_Ouvrir", TextTarget::Caption, "MNU1S1"},
    {"Menu_Fichier_Creer", TextTarget::Caption, "MNU1S4"},
    {"Menu_Fichier_Fermer", TextTarget::Caption, "MNU1S2"},
    {"Menu_Fichier_Quitter", TextTarget::Caption, "MNU1S3"},
    {"Menu_Edition", TextTarget::Caption, "MNU4"},
    {"Menu_Edition_Add", TextTarget::Caption, "MNU4S1"},
    {"Menu_Search", TextTarget::Caption, "MNU4S2"},
    {"Menu_Edition_Creer", TextTarget::Caption, "MNU4S3"},
    {"Menu_Edition_Creer_HTML", TextTarget::Caption, "MNU4S4"},
    {"Menu_Edition_Creer_Texte", TextTarget::Caption, "MNU4S5"},
    {"Menu_Options", TextTarget::Caption, "MNU2"},
    {"Menu_Options_Generales", TextTarget::Caption, "MNU2S1"},
    {"Menu_Options_Advanced", TextTarget::Caption, "MNU2S2"},
    {"Menu_Options_Associations", TextTarget::Caption, "MNU2S3"},
    {"Menu_Options_History", TextTarget::Caption, "MNU2S4"},
    {"Menu_Options_Formats", TextTarget::Caption, "MNU2S5"},
    {"Menu_Options_Preview", TextTarget::Caption, "MNU2S6"},
    {"Menu_Aide", TextTarget::Caption, "MNU3"},
    {"Menu_Aide_CheckVersion", TextTarget::Caption, "MNU3S2"},
    {"Menu_Aide_About", TextTarget::Caption, "MNU3S1", 0, AboutCaption},
    {"Pop_Edit_Edit", TextTarget::Caption, "POP1S2"},
    {"Pop_Edit_Extract", TextTarget::Caption, "POP1S3"},
    {"Pop_Edit_Extract_Sans", TextTarget::Caption, "POP1C0"},
    {"Pop_Edit_Extract_NoConvert", TextTarget::Caption, "POP1C1"},
    {"Pop_Edit_Voir", TextTarget::Caption, "POP1S4"},
    {"Pop_Edit_Rename", TextTarget::Caption, "POP1S5"},
    {"Pop_Edit_Remove", TextTarget::Caption, "POP1S6"},
    {"Pop_EditM_Extract", TextTarget::Caption, "POP2S2"},
    {"Pop_Infos_Extract", TextTarget::Caption, "POP3S1"},
    {"Pop_Infos_Infos", TextTarget::Caption, "POP3S2"},
    {"Pop_ExtractDir_Extract", TextTarget::Caption, "POP4S1"},
    {"Pop_Preview_Hide", TextTarget::Caption, "PREV90"},
    {"LstContent", TextTarget::Header, "LSTCP1", 0},
    {"LstContent", TextTarget::Header, "LSTCP2", 1},
    {"LstContent", TextTarget::Header, "LSTCP3", 2},
    {"LstContent", TextTarget::Header, "LSTCP4", 3},
    {"ouvrir", TextTarget::ToolTip, "TBAR1T"},
    {"fermer", TextTarget::ToolTip, "TBAR2T"},
    {"options", TextTarget::ToolTip, "TBAR3T"},
    {"voir", TextTarget::ToolTip, "TBAR4T"},
    {"edit", TextTarget::ToolTip, "TBAR5T"},
    {"extract", TextTarget::ToolTip, "TBAR6T"},
    {"convert", TextTarget::ToolTip, "TBAR7T"},
    {"stop", TextTarget::ToolTip, "TBAR8T"},
};

// The entry list's header takes the language texts through the model, which
// adds the sort marks.
class EntryHeaderModel : public EntryListModel {
public:
    using EntryListModel::EntryListModel;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override {
        if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= kColumnCount)
            return false;
        QStringList texts;
        for (int i = 0; i < kColumnCount; ++i) texts << BaseHeader(i);
        texts[section] = value.toString();
        SetHeaderTexts(texts);
        return true;
    }
    QString BaseHeader(int column) const {
        QString text = HeaderText(column);
        if (column == SortColumn() && (column == kSize || column == kOffset)) text.remove(0, 1);
        return text;
    }
};

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    for (const QString& raw : arguments) {
        const QString a = raw.trimmed();
        if (a.isEmpty()) continue;
        if (a.compare(QStringLiteral("/lng"), Qt::CaseInsensitive) == 0) line.forceLanguageChooser = true;
        else if (line.archivePath.isEmpty()) line.archivePath = a;
    }
    return line;
}

MainFeatureRegistrar::MainFeatureRegistrar(MainFeature feature) { FeatureList().push_back(feature); }
const std::vector<MainFeature>& MainFeatures() { return FeatureList(); }

MainWindow* MainWindow::Instance() { return gInstance; }

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Main"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowIcon(ProgramIcon());
    resize(7290 / kTwips, 4800 / kTwips);

    BuildMenus();
    BuildToolbar();
    BuildCentralArea();
    BuildStatusBar();

    prompter_ = std::make_unique<QtPrompter>(this);
    progress_ = std::make_unique<QtProgress>(progressBar_, [this](const QString& letter) { SetPanel("nfo", letter); });
    connect(Action("stop"), &QAction::triggered, this, [this] { progress_->RequestStop(); });
    connect(Action("Menu_Fichier_Quitter"), &QAction::triggered, this, &QWidget::close);

    timerCommand_ = new QTimer(this);
    timerCommand_->setObjectName(QStringLiteral("TimerCommand"));
    timerCommand_->setInterval(100);
    timerCommand_->setSingleShot(true);
    connect(timerCommand_, &QTimer::timeout, this, [this] {
        if (openHandler && !pendingArchive_.isEmpty()) openHandler(pendingArchive_);
    });
    timerPos_ = new QTimer(this);
    timerPos_->setObjectName(QStringLiteral("TimerPos"));
    timerPos_->setInterval(1);
    timerPos_->setSingleShot(true);
    connect(timerPos_, &QTimer::timeout, this, [this] { ApplySavedPosition(); });

    setWindowTitle(BaseCaption());
    CloseArchive();
    RetranslateUi();
    if (!gInstance) gInstance = this;
    for (MainFeature feature : MainFeatures()) feature(*this);
}

MainWindow::~MainWindow() {
    if (gInstance == this) gInstance = nullptr;
}

QString MainWindow::BaseCaption() const { return Q(foundation::ProductCaption()); }

// ---------------------------------------------------------------- building

void MainWindow::BuildMenus() {
    auto item = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& shortcut = {},
                       bool enabled = true, bool visible = true) {
        auto* action = new QAction(text, menu);
        action->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) action->setShortcut(shortcut);
        action->setEnabled(enabled);
        action->setVisible(visible);
        menu->addAction(action);
        return action;
    };
    auto separator = [](QMenu* menu, const char* name, bool visible = true) {
        QAction* s = menu->addSeparator();
        s->setObjectName(QString::fromLatin1(name));
        s->setVisible(visible);
        return s;
    };
    auto menu = [this](const char* name, const QString& title, QWidget* parent) {
        auto* m = new QMenu(title, parent);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };

    QMenu* fichier = menu("Menu_Fichier", "&Fichier", this);
    item(fichier, "Menu_Fichier_Ouvrir", "&Ouvrir...", QKeySequence(Qt::CTRL | Qt::Key_O));
    // Ctrl+C stays the copy shortcut.
    item(fichier, "Menu_Fichier_Creer", "&Creer...", QKeySequence(Qt::CTRL | Qt::Key_N), false);
    item(fichier, "Menu_Fichier_Fermer", "&Fermer", {}, false);
    separator(fichier, "Menu_Fichier_Rien1a");
    item(fichier, "Menu_Fichier_Ripper", "&Siftrake...");
    separator(fichier, "Menu_Fichier_Rien1b");
    for (int i = 1; i <= 9; ++i) {
        const QByteArray name = "Menu_Fichier_Recent" + QByteArray::number(i);
        item(fichier, name.constData(), QStringLiteral("&%1. ???").arg(i),
             QKeySequence(Qt::SHIFT | static_cast<Qt::Key>(Qt::Key_F1 + i - 1)), true, false);
    }
    item(fichier, "Menu_Fichier_Recent10", "10. ???", {}, true, false);
    separator(fichier, "Menu_Fichier_Rien2", false);
    item(fichier, "Menu_Fichier_Quitter", "&Quitter", QKeySequence(Qt::CTRL | Qt::Key_Q));
    menuBar()->addMenu(fichier);

    QMenu* edition = menu("Menu_Edition", "&Edition", this);
    item(edition, "Menu_Edition_Add", "&Ajouter un fichier", {}, false);
    item(edition, "Menu_Search", "&Rechercher", QKeySequence(Qt::CTRL | Qt::Key_S), false);
    separator(edition, "Menu_Edition_Rien0");
    QMenu* lists = menu("Menu_Edition_Creer", "Creer une liste de fichiers", edition);
    item(lists, "Menu_Edition_Creer_HTML", "Liste HTML");
    item(lists, "Menu_Edition_Creer_Texte", "Liste Texte");
    edition->addMenu(lists);
    lists->menuAction()->setEnabled(false);
    menuBar()->addMenu(edition);

    QMenu* options = menu("Menu_Options", "&Options", this);
    item(options, "Menu_Options_Generales", QStringLiteral("Générales"));
    item(options, "Menu_Options_Advanced", QStringLiteral("Avancées"));
    item(options, "Menu_Options_Associations", "Associations");
    item(options, "Menu_Options_History", "Historique");
    item(options, "Menu_Options_Formats", "Formats");
    item(options, "Menu_Options_Preview", QStringLiteral("Prévisualisation"));
    menuBar()->addMenu(options);

    QMenu* aide = menu("Menu_Aide", "&?", this);
    item(aide, "Menu_Aide_CheckVersion", "Recherche nouvelle version");
    separator(aide, "Menu_Aide_Rien0");
    item(aide, "Menu_Aide_About", "A Propos de Corvid Cratemax");
    menuBar()->addMenu(aide);

    const char* const conversions[][2] = {{"BMP", "BMP - Windows BitMaP"},
                                          {"M8", "M8 - MipMap 8 bits (Heretic 2)"},
                                          {"TGA", "TGA - Targa 8 bits"},
                                          {"TGA24", "TGA - Targa 24 bits"},
                                          {"WAL", "WAL - MipMap 8 bits (Quake)"}};

    // The context menus are never on the menu bar; their owners pop them up.
    QMenu* popEdit = menu("Pop_Edit", "Pop_Edit", this);
    item(popEdit, "Pop_Edit_Edit", "Editer le fichier");
    QMenu* popEditExtract = menu("Pop_Edit_Extract", "Extraire le fichier", popEdit);
    item(popEditExtract, "Pop_Edit_Extract_Sans", "Sans convertion");
    separator(popEditExtract, "Pop_Edit_Extract_Rien0");
    item(popEditExtract, "Pop_Edit_Extract_NoConvert", "Pas de convertions possibles...", {}, false);
    for (const auto& c : conversions) {
        const QByteArray name = QByteArray("Pop_Edit_Extract_") + c[0];
        item(popEditExtract, name.constData(), QString::fromLatin1(c[1]), {}, true, false);
    }
    popEdit->addMenu(popEditExtract);
    item(popEdit, "Pop_Edit_Voir", "Ouvrir le fichier");
    separator(popEdit, "Pop_Edit_Rien");
    item(popEdit, "Pop_Edit_Rename", "Reno&mmer", {}, false);
    item(popEdit, "Pop_Edit_Replace", "Remplacer le fichier", {}, false);
    item(popEdit, "Pop_Edit_Remove", "Supprimer le fichier", {}, false);

    QMenu* popEditM = menu("Pop_EditM", "Pop_EditM", this);
    QMenu* popEditMExtract = menu("Pop_EditM_Extract", "Extraire les fichiers", popEditM);
    item(popEditMExtract, "Pop_EditM_Extract_Sans", "Sans convertion");
    separator(popEditMExtract, "Pop_EditM_Extract_Rien0");
    item(popEditMExtract, "Pop_EditM_Extract_NoConvert", "Pas de convertions possibles...", {}, false);
    for (const auto& c : conversions) {
        const QByteArray name = QByteArray("Pop_EditM_Extract_") + c[0];
        item(popEditMExtract, name.constData(), QString::fromLatin1(c[1]), {}, true, false);
    }
    popEditM->addMenu(popEditMExtract);

    QMenu* popInfos = menu("Pop_Infos", "Pop_Infos", this);
    item(popInfos, "Pop_Infos_Extract", "Extraire tout...");
    item(popInfos, "Pop_Infos_Infos", "Informations");

    QMenu* popExtractDir = menu("Pop_ExtractDir", "Pop_ExtractDir", this);
    item(popExtractDir, "Pop_ExtractDir_Extract", QStringLiteral("Extraire les sous-répertoires..."));

    QMenu* popPreview = menu("Pop_Preview", "Pop_Preview", this);
    item(popPreview, "Pop_Preview_Palette", "Changer la palette", {}, true, false);
    item(popPreview, "Pop_Preview_Hide", "Cacher");
}

void MainWindow::BuildToolbar() {
    toolbar_ = addToolBar(QStringLiteral("Toolbar"));
    toolbar_->setObjectName(QStringLiteral("Toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setIconSize(QSize(16, 16));
    struct Button {
        const char* key;
        const char* tip;
        bool groupAfter;
    };
    const Button buttons[] = {
        {"ouvrir", "Ouvrir un nouveau fichier", false},
        {"fermer", "Fermer le fichier en cour", false},
        {"refresh", "Rafraichi le répertoire en cour", true},
        {"options", "Voir la fenetre de configuration", true},
        {"voir", "Voir le fichier actuel dans un programme externe", false},
        {"edit", "Editer l'objet actuel dans un programme externe", false},
        {"extract", "Extraire l'objet vers un fichier", false},
        {"convert", "Convertion de l'object vers un autre format", true},
        {"stop", "Stopper l'action en cour", true},
        {"list1", nullptr, false},
        {"list2", nullptr, false},
        {"list3", nullptr, false},
        {"list4", nullptr, false},
    };
    auto* views = new QActionGroup(this);
    views->setExclusive(true);
    for (const Button& b : buttons) {
        const QString key = QString::fromLatin1(b.key);
        auto* action = new QAction(ToolbarIcon(key), key, toolbar_);
        action->setObjectName(key);
        action->setProperty("key", key);
        action->setToolTip(b.tip ? QString::fromUtf8(b.tip) : QString());
        if (key.startsWith(QLatin1String("list"))) {
            action->setCheckable(true);
            views->addAction(action);
        }
        toolbar_->addAction(action);
        if (b.groupAfter) toolbar_->addSeparator();
    }
    Action("list4")->setChecked(true);
    Action("stop")->setEnabled(false);
}

void MainWindow::BuildCentralArea() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainArea"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20 / kTwips + 1);

    lstIndex_ = new QTreeWidget;
    lstIndex_->setObjectName(QStringLiteral("LstIndex"));
    lstIndex_->setHeaderHidden(true);
    lstIndex_->setColumnCount(1);
    lstIndex_->setMinimumSize(1500 / kTwips, 16);

    frmPreview_ = new QWidget;
    frmPreview_->setObjectName(QStringLiteral("frmPreview"));
    frmPreview_->setMinimumHeight(2);
    imgPreview_ = new QLabel(frmPreview_);
    imgPreview_->setObjectName(QStringLiteral("imgPreview"));
    imgPreview_->setFrameShape(QFrame::Box);
    imgPreview_->setScaledContents(true);
    imgPreview_->setGeometry(0, 0, 1095 / kTwips, 735 / kTwips);
    imgPreview_->hide();

    moveBarV_ = new QSplitter(Qt::Vertical);
    moveBarV_->setObjectName(QStringLiteral("MoveBarV"));
    moveBarV_->setChildrenCollapsible(false);
    moveBarV_->setOpaqueResize(false);  // a ghost bar while dragging, the layout on release
    moveBarV_->setHandleWidth(3);
    moveBarV_->addWidget(lstIndex_);
    moveBarV_->addWidget(frmPreview_);
    moveBarV_->setStretchFactor(0, 1);
    moveBarV_->setStretchFactor(1, 0);

    model_ = new EntryHeaderModel(this);
    model_->iconProvider = [](const std::string& key) { return FileTypeIcon(Q(key), false); };
    model_->sortMarkProvider = [](int mark) { return SortMarkIcon(mark); };
    lstContent_ = new QTreeView;
    lstContent_->setObjectName(QStringLiteral("LstContent"));
    lstContent_->setModel(model_);
    lstContent_->setRootIsDecorated(false);
    lstContent_->setItemsExpandable(false);
    lstContent_->setUniformRowHeights(true);
    lstContent_->setAllColumnsShowFocus(true);
    lstContent_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstContent_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstContent_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstContent_->setSortingEnabled(false);
    lstContent_->header()->setSectionsClickable(true);
    lstContent_->header()->setSectionsMovable(false);
    lstContent_->header()->setStretchLastSection(false);
    lstContent_->setMinimumWidth(1330 / kTwips);
    const int widths[] = {1800, 1275, 1050, 2100};
    for (int c = 0; c < EntryListModel::kColumnCount; ++c) lstContent_->setColumnWidth(c, widths[c] / kTwips);
    connect(lstContent_->header(), &QHeaderView::sectionClicked, model_, &EntryListModel::ColumnClick);

    moveBar_ = new QSplitter(Qt::Horizontal);
    moveBar_->setObjectName(QStringLiteral("MoveBar"));
    moveBar_->setChildrenCollapsible(false);
    moveBar_->setOpaqueResize(false);
    moveBar_->setHandleWidth(3);
    moveBar_->addWidget(moveBarV_);
    moveBar_->addWidget(lstContent_);
    moveBar_->setStretchFactor(0, 0);
    moveBar_->setStretchFactor(1, 1);
    connect(moveBar_, &QSplitter::splitterMoved, this, [this] { rememberedX_ = SplitterX(); });
    connect(moveBarV_, &QSplitter::splitterMoved, this, [this] { rememberedY_ = SplitterY(); });

    progressBar_ = new ProgressBar;
    layout->addWidget(moveBar_, 1);
    layout->addWidget(progressBar_);
    setCentralWidget(central);
    moveBar_->setSizes({2175 / kTwips, 4095 / kTwips});
    moveBarV_->setSizes({2655 / kTwips, 975 / kTwips});
    rememberedX_ = 2175;
    rememberedY_ = 3015;
}

void MainWindow::BuildStatusBar() {
    QStatusBar* status = statusBar();
    status->setObjectName(QStringLiteral("Status"));
    status->setSizeGripEnabled(true);
    struct Panel {
        const char* key;
        const char* text;
        int width;
    };
    const Panel panels[] = {{"nb", "0 objet(s)", 2820}, {"taille", "0 octet(s)", 2820}, {"nfo", "-", 300},
                            {"format", "Aucun", 1005}};
    for (const Panel& p : panels) {
        auto* label = new QLabel(QString::fromLatin1(p.text), status);
        label->setObjectName(QString::fromLatin1(p.key));
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        label->setMinimumWidth(p.width / kTwips);
        status->addWidget(label);
    }
}

// ---------------------------------------------------------------- access

QAction* MainWindow::Action(const QString& objectName) const { return findChild<QAction*>(objectName); }
QMenu* MainWindow::Menu(const QString& objectName) const { return findChild<QMenu*>(objectName); }

void MainWindow::SetPanel(const QString& key, const QString& text) {
    if (auto* label = statusBar()->findChild<QLabel*>(key)) {
        label->setText(text);
        label->repaint();
    }
}

QString MainWindow::Panel(const QString& key) const {
    if (auto* label = statusBar()->findChild<QLabel*>(key)) return label->text();
    return {};
}

void MainWindow::SetProgress(double percent) { progressBar_->SetProgress(percent); }

foundation::Prompter& MainWindow::Prompter() {
    if (prompterOverride_) return *prompterOverride_;
    return *prompter_;
}

foundation::Progress& MainWindow::Progress() { return *progress_; }

void MainWindow::OverridePrompter(foundation::Prompter* prompter) { prompterOverride_ = prompter; }

const OpenArchive* MainWindow::Archive() const { return archive_ ? &*archive_ : nullptr; }

void MainWindow::AppendToDel(const QString& path) {
    if (!path.isEmpty() && !toDel_.contains(path)) toDel_ << path;
}

// ---------------------------------------------------------------- archive

bool MainWindow::CreationEnabled() const {
    return settings::DisableCreate.Text() == "0";
}

void MainWindow::ArchiveCommandsEnabled(bool enabled) {
    for (const char* name : {"Menu_Search", "Menu_Fichier_Fermer", "Menu_Edition_Creer"})
        if (QAction* a = Action(name)) a->setEnabled(enabled);
    if (QAction* a = Action("refresh")) a->setEnabled(enabled);
}

void MainWindow::ApplyArchive(OpenArchive archive) {
    if (archive_) CloseArchive();
    archive_ = std::move(archive);
    const OpenArchive& a = *archive_;

    lstIndex_->clear();
    auto* root = new QTreeWidgetItem(lstIndex_);
    root->setText(0, Q(foundation::Cp1252ToUtf8(a.rootText)));
    root->setIcon(0, IndexIcon(Q(a.rootIconKey)));
    root->setData(0, kFolderKeyRole, QString());
    root->setData(0, kFolderTagRole, QVariant::fromValue<qulonglong>(0));
    QHash<QString, QTreeWidgetItem*> nodes;
    for (const FolderNode& folder : a.folders) {
        const QString parentKey = Q(folder.ParentKey);
        QTreeWidgetItem* parent = parentKey.isEmpty() ? root : nodes.value(parentKey, root);
        auto* node = new QTreeWidgetItem(parent);
        node->setText(0, Q(foundation::Cp1252ToUtf8(folder.Text)));
        node->setIcon(0, FolderIcon());
        // Keys are name bytes; kept as Latin-1 so that they come back unchanged.
        node->setData(0, kFolderKeyRole, QString::fromLatin1(folder.Key.data(), static_cast<qsizetype>(folder.Key.size())));
        node->setData(0, kFolderTagRole, QVariant::fromValue<qulonglong>(folder.Tag));
        nodes.insert(Q(folder.Key), node);
    }
    root->setExpanded(true);
    lstIndex_->setCurrentItem(root);

    SetPanel("nb", QString::number(a.panelCount) + QLatin1Char(' ') + Text("STAT10"));
    SetPanel("taille", QString::number(a.panelBytes) + QLatin1Char(' ') + Text("STAT20"));
    SetPanel("format", Q(a.FormatTag));
    setWindowTitle(BaseCaption() + QStringLiteral(" - ") + Q(a.ArchivePath));
    ArchiveCommandsEnabled(true);

    if (a.editable && CreationEnabled()) {
        for (const char* name : {"Pop_Edit_Remove", "Pop_Edit_Rename", "Menu_Edition_Add"})
            if (QAction* act = Action(name)) act->setEnabled(true);
        model_->SetNamesEditable(true);
        lstContent_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
        lstContent_->viewport()->setAcceptDrops(true);
        lstContent_->setAcceptDrops(true);
    }
    emit archiveApplied();
}

void MainWindow::CloseArchive() {
    model_->Clear();
    lstIndex_->clear();
    SetPanel("nb", QStringLiteral("0 ") + Text("STAT10"));
    SetPanel("taille", QStringLiteral("0 ") + Text("STAT20"));
    SetPanel("format", Text("STAT30"));
    setWindowTitle(BaseCaption());
    archive_.reset();  // closes the archive's file when nothing else holds it

    model_->SetNamesEditable(false);
    lstContent_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstContent_->setAcceptDrops(false);
    lstContent_->viewport()->setAcceptDrops(false);

    for (const char* name : {"Menu_Search", "Menu_Fichier_Fermer", "Pop_Edit_Rename", "Pop_Edit_Remove",
                             "Menu_Edition_Add", "extract", "edit", "convert", "refresh", "voir",
                             "Menu_Edition_Creer"})
        if (QAction* a = Action(name)) a->setEnabled(false);
    for (const char* menu : {"Pop_Edit_Extract_", "Pop_EditM_Extract_"}) {
        for (const char* format : {"BMP", "M8", "WAL", "TGA", "TGA24"})
            if (QAction* a = Action(QString::fromLatin1(menu) + QString::fromLatin1(format))) a->setVisible(false);
        if (QAction* a = Action(QString::fromLatin1(menu) + QStringLiteral("NoConvert"))) a->setVisible(true);
    }
    emit archiveClosed();
}

void MainWindow::ShowListing(const Listing& listing) {
    static const std::vector<foundation::ArchiveEntry> kNoEntries;
    model_->SetRows(listing, archive_ ? archive_->entries : kNoEntries);
}

std::string MainWindow::GetSelectedFolderKey() const {
    const QTreeWidgetItem* item = lstIndex_->currentItem();
    if (!item) return {};
    const QByteArray key = item->data(0, kFolderKeyRole).toString().toLatin1();
    return std::string(key.constData(), static_cast<std::size_t>(key.size()));
}

std::vector<std::size_t> MainWindow::SelectedEntryIndexes() const {
    std::vector<std::size_t> indexes;
    if (!lstContent_->selectionModel()) return indexes;
    QModelIndexList rows = lstContent_->selectionModel()->selectedRows(EntryListModel::kName);
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& r : rows) indexes.push_back(model_->EntryIndexAt(r.row()));
    return indexes;
}

// ---------------------------------------------------------------- lock

void MainWindow::LockInterface() {
    if (lockDepth_++ > 0) return;
    // The states are remembered once, by the outermost lock, so that nested
    // work cannot overwrite them with the locked ones.
    lockedMenuStates_.clear();
    for (const char* name : {"Menu_Fichier", "Menu_Aide", "Menu_Edition", "Menu_Options"}) {
        QAction* a = Action(name);
        lockedMenuStates_.push_back(a && a->isEnabled());
        if (a) a->setEnabled(false);
    }
    lockedListState_ = lstContent_->isEnabled();
    lockedTreeState_ = lstIndex_->isEnabled();
    lstContent_->setEnabled(false);
    lstIndex_->setEnabled(false);
    lockedToolbarStates_.clear();
    for (QAction* a : toolbar_->actions()) {
        if (a->isSeparator()) continue;
        lockedToolbarStates_.push_back(a->isEnabled());
        a->setEnabled(false);
    }
}

void MainWindow::UnlockInterface() {
    if (lockDepth_ == 0) return;
    if (--lockDepth_ > 0) return;
    std::size_t i = 0;
    for (const char* name : {"Menu_Fichier", "Menu_Aide", "Menu_Edition", "Menu_Options"}) {
        if (QAction* a = Action(name)) a->setEnabled(i < lockedMenuStates_.size() ? lockedMenuStates_[i] : true);
        ++i;
    }
    lstContent_->setEnabled(lockedListState_);
    lstIndex_->setEnabled(lockedTreeState_);
    i = 0;
    for (QAction* a : toolbar_->actions()) {
        if (a->isSeparator()) continue;
        if (i < lockedToolbarStates_.size()) a->setEnabled(lockedToolbarStates_[i]);
        ++i;
    }
}

// ---------------------------------------------------------------- texts

void MainWindow::RetranslateUi() {
    foundation::ApplyTextSetters(this, kMainTexts);
    if (archive_ && !archive_->ArchivePath.empty()) {
        // The counts stay; only the words change.
        SetPanel("nb", PanelWord(Panel("nb"), Text("STAT10")));
        SetPanel("taille", PanelWord(Panel("taille"), Text("STAT20")));
    } else {
        SetPanel("nb", QStringLiteral("0 ") + Text("STAT10"));
        SetPanel("taille", QStringLiteral("0 ") + Text("STAT20"));
        SetPanel("format", Text("STAT30"));
    }
}

// ---------------------------------------------------------------- layout

int MainWindow::SplitterX() const {
    const QList<int> sizes = moveBar_->sizes();
    if (sizes.isEmpty() || sizes[0] <= 0) return rememberedX_;
    return sizes[0] * kTwips;
}

int MainWindow::SplitterY() const {
    if (!previewEnabled_) return rememberedY_;
    const QList<int> sizes = moveBarV_->sizes();
    if (sizes.isEmpty() || sizes[0] <= 0) return rememberedY_;
    return (moveBar_->mapTo(this, QPoint(0, 0)).y() + sizes[0]) * kTwips;
}

void MainWindow::ArrangeMain(int x, int y) {
    const int windowWidth = width() * kTwips;
    const int windowHeight = height() * kTwips;
    if (x < 1500) x = 1500;
    if (x > windowWidth - 1500) x = windowWidth - 1500;  // wins in a window narrower than 3000
    if (y < 1500) y = 1500;
    if (y > windowHeight - 1250) y = windowHeight - 1250;
    rememberedX_ = x;

    const int total = moveBar_->width() > 0 ? moveBar_->width() : width();
    const int treeWidth = std::max(1, x / kTwips);
    moveBar_->setSizes({treeWidth, std::max(1, total - treeWidth - moveBar_->handleWidth())});

    frmPreview_->setVisible(previewEnabled_);
    if (previewEnabled_) {
        rememberedY_ = y;
        const int top = moveBar_->mapTo(this, QPoint(0, 0)).y();
        const int totalV = moveBarV_->height() > 0 ? moveBarV_->height() : moveBar_->height();
        const int treeHeight = std::max(1, y / kTwips - top);
        moveBarV_->setSizes({treeHeight, std::max(1, totalV - treeHeight - moveBarV_->handleWidth())});
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // The splitters get their real sizes only now.
    if (layout()) layout()->activate();
    ArrangeMain(rememberedX_, rememberedY_);
}

void MainWindow::SetPreviewEnabled(bool enabled) {
    previewEnabled_ = enabled;
    ArrangeMain(rememberedX_, rememberedY_);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    progressBar_->setVisible(height() * kTwips > 1500);
    if (previewEnabled_ && shownOnce_) rememberedY_ = SplitterY();
    progressBar_->SetProgress(100);
    if (!loading_ && !isMaximized() && !isMinimized() && isVisible()) {
        settings::Main_W.WriteNumber(static_cast<std::int64_t>(width()) * kTwips);
        settings::Main_H.WriteNumber(static_cast<std::int64_t>(height()) * kTwips);
    }
}

void MainWindow::SetListBackground() {
    QPixmap picture;
    if (auto back = foundation::FindDataFile("back.jpg")) picture.load(QString::fromStdString(back->string()));
    // An unreadable "back.jpg" gives way to our own picture.
    if (picture.isNull()) picture = ThemePicture(QStringLiteral("default"));
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    if (today.startsWith(QLatin1String("25/12")) || today.startsWith(QLatin1String("12/25")))
        picture = ThemePicture(QStringLiteral("noel"));
    QPalette palette = lstContent_->viewport()->palette();
    palette.setBrush(QPalette::Base, QBrush(picture));
    lstContent_->viewport()->setPalette(palette);
    lstContent_->viewport()->setAutoFillBackground(true);
}

void MainWindow::ClearListBackground() {
    lstContent_->viewport()->setPalette(QPalette());
}

// ---------------------------------------------------------------- start-up

void MainWindow::RestoreLayout() {
    // Column widths: -1 keeps the designed width, 0 hides the column.
    int columns[4];
    for (int c = 0; c < 4; ++c)
        columns[c] = ReadTwips(settings::Main_LstContent_W[c]);
    for (int c = 0; c < 4; ++c) {
        if (columns[c] == -1) continue;
        if (columns[c] <= 0) lstContent_->setColumnHidden(c, true);
        else lstContent_->setColumnWidth(c, columns[c] / kTwips);
    }

    previewEnabled_ = settings::PreviewEnable.Number() == 1;

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    int barX = rememberedX_;
    int barY = rememberedY_;
    if (settings::SavePos.On()) {
        const int x = ReadTwips(settings::Main_X);
        const int y = ReadTwips(settings::Main_Y);
        const int w = ReadTwips(settings::Main_W);
        const int h = ReadTwips(settings::Main_H);
        const int bar = ReadTwips(settings::Main_Bar);
        const int barV = ReadTwips(settings::Main_BarV);
        if (w > 0) resize(w / kTwips, height());
        if (h > 1500) resize(width(), h / kTwips);
        const int left = x != 0 ? x / kTwips : avail.x() + (avail.width() - width()) / 2;
        const int top = y != 0 ? y / kTwips : avail.y() + (avail.height() - height()) / 2;
        move(left, top);
        if (bar > 1500 && width() * kTwips - 1500 > bar) barX = bar;
        if (barV > 1500 && height() * kTwips - 1500 > barV) barY = barV;
        const std::int64_t state = settings::Main_S.Number();
        if (state == 2) setWindowState(windowState() | Qt::WindowMaximized);
        else if (state == 0) setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    } else {
        move(avail.x() + (avail.width() - width()) / 2, avail.y() + (avail.height() - height()) / 2);
    }
    rememberedX_ = barX;
    rememberedY_ = barY;
    ApplySavedPosition();
}

void MainWindow::ApplySavedPosition() {
    if (isMaximized() || isMinimized()) return;
    QPoint pos = this->pos();
    if (settings::SavePos.On()) {
        const int x = ReadTwips(settings::Main_X);
        const int y = ReadTwips(settings::Main_Y);
        if (x != 0) pos.setX(x / kTwips);
        if (y != 0) pos.setY(y / kTwips);
    }
    // A window whose title bar lies on no screen is pulled back onto the
    // nearest one.
    const QRect grip(pos, QSize(std::min(width(), 100), 30));
    bool onScreen = false;
    QScreen* nearest = QGuiApplication::primaryScreen();
    long long bestDistance = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->availableGeometry();
        if (g.intersects(grip)) onScreen = true;
        const long long dx = std::max({0, g.left() - pos.x(), pos.x() - g.right()});
        const long long dy = std::max({0, g.top() - pos.y(), pos.y() - g.bottom()});
        if (bestDistance < 0 || dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            nearest = s;
        }
    }
    if (!onScreen && nearest) {
        const QRect g = nearest->availableGeometry();
        pos.setX(std::clamp(pos.x(), g.left(), std::max(g.left(), g.right() - width() + 1)));
        pos.setY(std::clamp(pos.y(), g.top(), std::max(g.top(), g.bottom() - height() + 1)));
    }
    move(pos);
}

void MainWindow::RepairAssociations() {
    if (settings::AssVerif.Number() != 1) return;
    for (std::string_view ext : drivers::AssociatedExtensions()) {
        if (settings::AssociationOf(ext).Text() != "1") continue;
        std::string lower(ext);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        foundation::WriteClassesKey("." + lower, "", "CvCrate4");
    }
}

bool MainWindow::SettleLanguage(const CommandLine&) {
    using foundation::Answer;
    using foundation::Buttons;
    using foundation::Icon;
    std::error_code ec;
    std::filesystem::create_directories(foundation::UserDataDir(), ec);

    std::string language = settings::Language.Text();
    const std::string errorTitle = "Corvid Cratemax v" + foundation::GetVersion() + " - Error";
    const std::string reinstall =
        "\r\nPlease reinstall Corvid Cratemax.\r\n\r\nMulti-lingual support impossible without this file.. If you "
        "continue the program will switch back to French.";
    // The built-in texts need no key base: only a chosen language file is
    // checked against it.
    const bool fileLanguage = !language.empty() && language != "*";
    const auto keyBase = foundation::FindDataFile("common.lkb");
    const bool keyBaseRead = keyBase && foundation::LoadLanguageKeyBase(*keyBase).ok() && foundation::KeyBaseCount() > 0;
    if (fileLanguage && !keyBaseRead) {
        foundation::Message box;
        box.icon = Icon::Critical;
        box.title = errorTitle;
        box.text = keyBase ? "Important file for multi-language support have errors (DATA/common.lkb)." + reinstall
                           : "Important file not found (DATA/common.lkb)." + reinstall;
        if (Prompter().Ask(box, Buttons::OkCancel) == Answer::Cancel) return false;
        language = "*";
        settings::Language.Write("*");
    }

    if (!language.empty() && language != "*") {
        if (const auto file = foundation::FindDataFile(language)) {
            const int status = foundation::CheckLanguageFile(*file);
            const std::string cvlfTitle = foundation::ProductCaption() + " - CVLF Error";
            if (status >= 1 && status <= 9) {
                std::string name, author, url;
                foundation::GetLanguageInfo(*file, name, author, url);
                if (url.empty()) url = "--No homepage defined--";
                foundation::Message c;
                c.icon = Icon::Warning;
                c.title = cvlfTitle;
                c.text = "The selected language file (" + language +
                         ") was not made for this version of Corvid Cratemax.\r\nYou should update this file, or you "
                         "may lack some translations.\r\n(Strings untranslated will be displayed as "
                         "--Undefined--).\r\n\r\nInternet URL where to find the latest version of the file:\r\n" +
                         url + "\r\n\r\nDo you want to continue with this language file ?\r\n(If not the program will "
                               "run in french)";
                foundation::Message after;
                after.icon = Icon::Information;
                after.title = cvlfTitle;
                if (Prompter().Ask(c, Buttons::YesNo) == Answer::Yes) {
                    if (foundation::LanguageCount() == 0) foundation::LoadLanguageFile(*file);
                    RetranslateUi();
                    after.text = "The program will switch back to french when going to options.";
                } else {
                    after.text = "You can change the language in the Options / Generales menu.";
                }
                Prompter().Ask(after, Buttons::Ok);
            } else if (foundation::LanguageCount() == 0) {
                foundation::LoadLanguageFile(*file);
            }
        }
    }
    RetranslateUi();
    return true;
}

void MainWindow::ApplyCreateSetting() {
    if (QAction* a = Action("Menu_Fichier_Creer")) a->setEnabled(CreationEnabled());
}

bool MainWindow::StartUp(const CommandLine& commandLine) {
    loading_ = true;
    settings::Version.Write(foundation::GetFullVersion());
    settings::LastTimeExec.Write(
        QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat).trimmed().toStdString());
    settings::LastDateExec.Write(
        QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).trimmed().toStdString());
    if (!settings::NoSkin.On()) SetListBackground();
    RestoreLayout();
    RepairAssociations();
    ArrangeMain(rememberedX_, rememberedY_);
    setWindowTitle(BaseCaption());
    if (!SettleLanguage(commandLine)) {
        loading_ = false;
        return false;
    }
    ApplyCreateSetting();
    if (!commandLine.archivePath.isEmpty()) {
        pendingArchive_ = commandLine.archivePath;
        timerCommand_->start();
    }
    loading_ = false;
    timerPos_->start();
    return true;
}

// ---------------------------------------------------------------- shut-down

void MainWindow::SaveWindowState() {
    if (isMinimized()) {
        // A minimised window keeps its stored state and place.
    } else if (isMaximized()) {
        settings::Main_S.Write("2");
    } else {
        settings::Main_S.Write("0");
        settings::Main_X.WriteNumber(static_cast<std::int64_t>(pos().x()) * kTwips);
        settings::Main_Y.WriteNumber(static_cast<std::int64_t>(pos().y()) * kTwips);
    }
    settings::Main_Bar.WriteNumber(SplitterX());
    settings::Main_BarV.WriteNumber(SplitterY());
    for (int c = 0; c < 4; ++c) {
        const int w = lstContent_->isColumnHidden(c) ? 0 : lstContent_->columnWidth(c);
        settings::Main_LstContent_W[c].WriteNumber(static_cast<std::int64_t>(w) * kTwips);
    }
}

void MainWindow::DeleteTemporaryFiles() {
    bool failed = false;
    for (const QString& path : toDel_) {
        std::error_code ec;
        const std::filesystem::path p(path.toStdString());
        if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec))) continue;
        if (!std::filesystem::remove(p, ec) || ec) failed = true;
    }
    toDel_.clear();
    const std::string folder = foundation::GetTempDir();
    if (!foundation::RemoveTempDir()) failed = true;
    if (failed) {
        foundation::Message box;
        box.key = "ERR801";
        box.icon = foundation::Icon::Warning;
        box.detail = "\r\n\r\n" + folder;
        Prompter().Ask(box, foundation::Buttons::Ok);
    }
}

void MainWindow::ShutDown() {
    if (shutDownDone_) return;
    shutDownDone_ = true;
    CloseArchive();
    SaveWindowState();
    DeleteTemporaryFiles();
    // The other windows go in a fixed order, then whatever is left.
    const char* const order[] = {"About",    "Ajouter", "Creer",   "DirChoice", "GestionPAL", "Siftrake",
                                 "Infos",    "License", "Options", "Rechercher", "Splash"};
    for (const char* name : order) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->objectName() == QLatin1String(name)) w->close();
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible()) w->close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    ShutDown();
    event->accept();
}

}  // namespace cvc::browser
