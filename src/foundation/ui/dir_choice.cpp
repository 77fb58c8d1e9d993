#include "foundation/ui/dir_choice.h"

#include <system_error>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "foundation/common.h"
#include "foundation/prompter.h"
#include "foundation/texts.h"
#include "foundation/ui/window_texts.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::foundation {

namespace {

std::filesystem::path gLastChosen;

// Where the desktop mounts media the user plugs in.
bool RemovableMount(const QString& root) {
    for (const char* base : {"/media/", "/run/media/", "/mnt/"})
        if (root.startsWith(QLatin1String(base))) return true;
    return false;
}

// The folder tree, telling the chooser while it handles the user's input.
// The file system model moves, drops and adds rows on its own whenever a
// folder comes, goes or finishes loading; the selection changes it makes
// are not the user's choice.
class FolderTree : public QTreeView {
public:
    FolderTree(QWidget* parent, int& picking) : QTreeView(parent), picking_(picking) {}

protected:
    void mousePressEvent(QMouseEvent* event) override { Picking([&] { QTreeView::mousePressEvent(event); }); }
    void mouseMoveEvent(QMouseEvent* event) override { Picking([&] { QTreeView::mouseMoveEvent(event); }); }
    void mouseReleaseEvent(QMouseEvent* event) override { Picking([&] { QTreeView::mouseReleaseEvent(event); }); }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        Picking([&] { QTreeView::mouseDoubleClickEvent(event); });
    }
    void keyPressEvent(QKeyEvent* event) override { Picking([&] { QTreeView::keyPressEvent(event); }); }

private:
    template <typename F>
    void Picking(F&& handle) {
        ++picking_;
        handle();
        --picking_;
    }
    int& picking_;
};

// Why the path field gives no folder, in the user's language; empty when it
// gives one.
QString NoFolderReason(const QString& text) {
    if (text.isEmpty()) return LanguageText("DIRC05");
    if (QDir::isRelativePath(text)) return LanguageText("DIRC06");
    std::error_code ec;
    const std::filesystem::path path = StdPath(QDir::cleanPath(text));
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status)) return {};
    if (std::filesystem::exists(status)) return LanguageText("DIRC08");
    // A folder on the way that may not be looked into is not a missing one.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return QText(path.string() + ": " + ec.message());
    return LanguageText("DIRC07");
}

}  // namespace

QStringList DirChoice::PlaceList(const QString& home, const std::vector<std::filesystem::path>& places,
                                 const QStringList& mounts) {
    QStringList list;
    auto add = [&list](const QString& folder) {
        const QString clean = QDir::cleanPath(folder);
        if (!clean.isEmpty() && !list.contains(clean)) list << clean;
    };
    add(home);
    for (const auto& place : places)
        if (QFileInfo(QPath(place)).isDir()) add(QPath(place));
    QStringList removable, system;
    for (const QString& mount : mounts) (RemovableMount(mount) ? removable : system) << mount;
    removable.sort();
    system.sort();
    for (const QString& mount : removable) add(mount);
    for (const QString& mount : system) add(mount);
    return list;
}

DirChoice::DirChoice(QWidget* parent, const std::vector<std::filesystem::path>& places) : QDialog(parent) {
    setObjectName(QStringLiteral("DirChoice"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    driveLst_ = new QComboBox(this);
    driveLst_->setObjectName(QStringLiteral("DriveLst"));
    QStringList mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady()) mounts << volume.rootPath();
    if (!mounts.contains(QDir::rootPath())) mounts << QDir::rootPath();
    driveLst_->addItems(PlaceList(QDir::homePath(), places, mounts));

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QDir::rootPath());
    dirLst_ = new FolderTree(this, picking_);
    dirLst_->setObjectName(QStringLiteral("DirLst"));
    dirLst_->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) dirLst_->hideColumn(c);
    dirLst_->header()->hide();
    dirLst_->setMinimumSize(Px(4455), Px(2340));

    cmdCreate_ = new QPushButton(this);
    cmdCreate_->setObjectName(QStringLiteral("CmdCreate"));
    cmdCreate_->setAutoDefault(false);
    cmdOk_ = new QPushButton(this);
    cmdOk_->setObjectName(QStringLiteral("CmdOk"));
    cmdOk_->setDefault(true);
    cmdCancel_ = new QPushButton(this);
    cmdCancel_->setObjectName(QStringLiteral("CmdCancel"));
    cmdCancel_->setAutoDefault(false);
    // The folder OK gives, always in sight; the user may also type it.
    txtPath_ = new QLineEdit(this);
    txtPath_->setObjectName(QStringLiteral("TxtPath"));
    lblWhy_ = new QLabel(this);
    lblWhy_->setObjectName(QStringLiteral("LblWhy"));
    lblWhy_->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdCreate_);
    buttons->addStretch();
    buttons->addWidget(cmdOk_);
    buttons->addWidget(cmdCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(driveLst_);
    layout->addWidget(dirLst_, 1);
    layout->addWidget(txtPath_);
    layout->addWidget(lblWhy_);
    layout->addLayout(buttons);
    resize(Px(4680), Px(3315));
    // The keys start in the path field, so that a path typed at once
    // replaces the one shown; Tab leads on to the tree.
    setTabOrder(txtPath_, dirLst_);
    txtPath_->setFocus();

    connect(driveLst_, &QComboBox::activated, this, &DirChoice::DriveChanged);
    connect(cmdCreate_, &QPushButton::clicked, this, &DirChoice::CreateClicked);
    connect(cmdOk_, &QPushButton::clicked, this, [this] {
        if (!Path().empty()) accept();
        else UpdateButtons();
    });
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
    // OK answers with the folder of the path field, and a new folder goes
    // inside it: without one there is nothing to give. Folders come and go
    // while the window is up.
    connect(txtPath_, &QLineEdit::textChanged, this, &DirChoice::UpdateButtons);
    for (auto rowsChanged : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted}) {
        connect(model_, rowsChanged, this, &DirChoice::UpdateButtons);
        connect(model_, rowsChanged, this, &DirChoice::ShowFieldLater);
    }
    // Only what the user does in the tree rewrites the path field, which may
    // hold a path they typed. When rows come and go the view moves the
    // selection on its own (to the neighbour of a removed folder): the tree
    // is brought back to the field instead.
    connect(dirLst_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (picking_ == 0) {
            ShowFieldLater();
            return;
        }
        const QModelIndexList selected = dirLst_->selectionModel()->selectedRows();
        txtPath_->setText(selected.isEmpty() ? QString() : model_->filePath(selected.front()));
    });
    // A click on the folder already selected picks it again over a typed path.
    connect(dirLst_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (dirLst_->selectionModel()->isSelected(index)) txtPath_->setText(model_->filePath(index));
    });
    connect(txtPath_, &QLineEdit::textEdited, this, [this] {
        ShowField();
        dirLst_->scrollTo(dirLst_->currentIndex());
    });
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
        if (following_.isValid()) dirLst_->scrollTo(following_, QAbstractItemView::PositionAtCenter);
    });
    // Once the user moves to another folder the view is theirs.
    connect(dirLst_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& now) {
        if (following_.isValid() && now != following_) following_ = QPersistentModelIndex();
    });

    askName = [this](const QString& prompt, const QString& title, const QString& proposed) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, proposed, &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    warn = [this](const QString& text, const QString& title) { QMessageBox::warning(this, title, text); };

    TranslateDirChoice(this);
    UpdateButtons();
}

void DirChoice::SetPath(const std::filesystem::path& folder) {
    // The field holds the answer even where the tree cannot show the folder
    // (a hidden one).
    txtPath_->setText(QDir::cleanPath(QPath(folder)));
    const QModelIndex index = model_->index(QPath(folder));
    if (!index.isValid()) return;
    // The folder OK will give is the one shown selected: its parents open,
    // itself selected, open and in view. The model reads folders in the
    // background, so the view follows it again as their contents arrive.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) dirLst_->expand(parent);
    dirLst_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dirLst_->expand(index);
    dirLst_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    following_ = QPersistentModelIndex(index);
    // Show the place the folder lies in: the nearest one above it.
    const QString shown = QDir::cleanPath(QPath(folder));
    int best = -1;
    for (int i = 0; i < driveLst_->count(); ++i) {
        const QString place = driveLst_->itemText(i);
        const bool inside = shown == place || shown.startsWith(place.endsWith(QLatin1Char('/')) ? place : place + QLatin1Char('/'));
        if (inside && (best < 0 || place.size() > driveLst_->itemText(best).size())) best = i;
    }
    if (best >= 0) {
        const QSignalBlocker block(driveLst_);
        driveLst_->setCurrentIndex(best);
    }
}

void DirChoice::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    txtPath_->setFocus();
    txtPath_->selectAll();
}

std::filesystem::path DirChoice::Path() const {
    // Blanks are part of a name ("a " is not "a"): the path is taken as typed or picked.
    const QString text = txtPath_->text();
    if (text.isEmpty() || QDir::isRelativePath(text)) return {};
    std::error_code ec;
    const std::filesystem::path folder = StdPath(QDir::cleanPath(text));
    if (!std::filesystem::is_directory(folder, ec)) return {};
    return folder;
}

// A grey OK says why, under the field and over the buttons.
void DirChoice::UpdateButtons() {
    const bool folder = !Path().empty();
    const QString why = folder ? QString() : NoFolderReason(txtPath_->text());
    ShowWhyGrey(why, lblWhy_, {cmdOk_, cmdCreate_});
}

// Selects in the tree the folder of the path field, or while that is no
// folder (not made yet, removed, renamed) or one the tree leaves out (a
// hidden one), the nearest folder above it that the tree shows.
void DirChoice::ShowField() {
    const QString text = txtPath_->text();
    if (text.isEmpty() || QDir::isRelativePath(text)) return;
    QModelIndex index;
    std::error_code ec;
    for (std::filesystem::path folder = StdPath(QDir::cleanPath(text));; folder = folder.parent_path()) {
        if (std::filesystem::is_directory(folder, ec)) index = model_->index(QPath(folder));
        if (index.isValid() || !folder.has_relative_path()) break;
    }
    if (!index.isValid() || dirLst_->selectionModel()->isSelected(index)) return;
    dirLst_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The model's signals come while it and the selection are midway through a
// change; the tree is set right once they are done.
void DirChoice::ShowFieldLater() {
    if (showPending_) return;
    showPending_ = true;
    QTimer::singleShot(0, this, [this] {
        showPending_ = false;
        ShowField();
    });
}

void DirChoice::DriveChanged(int index) {
    const QString root = driveLst_->itemText(index);
    const QModelIndex target = model_->index(root);
    if (!QDir(root).isReadable() || !target.isValid()) {
        // A drive that is not ready: the tree stays where it was.
        QApplication::beep();
        return;
    }
    SetPath(StdPath(root));
}

DirChoice::CreateResult DirChoice::CreateChildFolder(const std::filesystem::path& shown, const QString& name,
                                                     std::string* reason) {
    QString child = name;
    // A leading separator would make the name absolute and leave the shown folder.
    while (child.startsWith(QLatin1Char('/'))) child.remove(0, 1);
    if (child.isEmpty()) {
        if (name.isEmpty()) return CreateResult::Cancelled;
        if (reason) *reason = GetLanguageText("DIRC04");
        return CreateResult::Failed;
    }
    const std::filesystem::path target = shown / StdPath(child);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return CreateResult::Exists;
    if (!std::filesystem::create_directory(target, ec)) {
        if (!ec) return CreateResult::Exists;  // made by someone else since the look above
        if (reason) *reason = ec.message();
        return CreateResult::Failed;
    }
    return CreateResult::Created;
}

void DirChoice::CreateClicked() {
    const std::filesystem::path shown = Path();
    if (shown.empty()) return;
    QString shownText = QPath(shown);
    if (!shownText.endsWith(QLatin1Char('/'))) shownText += QLatin1Char('/');
    const auto name = askName(LanguageText("DIRC11") + QStringLiteral("\n") + shownText, LanguageText("DIRC10"),
                              LanguageText("DIRC12"));
    if (!name) return;
    const QString caption = QStringLiteral("Corvid Cratemax v") + QText(GetVersion());
    std::string reason;
    switch (CreateChildFolder(shown, *name, &reason)) {
        case CreateResult::Exists: warn(LanguageText("ERR200"), caption); break;
        case CreateResult::Failed: {
            // Why it failed matters to the user: a medium that is read-only, a
            // folder they may not write, a name with a "/" whose folders are missing.
            Message failed;
            failed.key = "ERR001";
            failed.path = (shownText + *name).toStdString();
            failed.reason = reason;
            warn(QText(MessageText(failed)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), caption);
            break;
        }
        case CreateResult::Created:
        case CreateResult::Cancelled: break;
    }
    // The chosen folder stays the shown one; the tree picks up the new child.
    SetPath(shown);
}

std::optional<std::filesystem::path> DirChoice::Choose(QWidget* parent, const std::filesystem::path& start,
                                                       const QString& title,
                                                       const std::vector<std::filesystem::path>& places) {
    DirChoice dialog(parent, places);
    if (!title.isEmpty()) dialog.setWindowTitle(title);
    std::error_code ec;
    if (!start.empty() && std::filesystem::is_directory(start, ec)) dialog.SetPath(start);
    else if (!gLastChosen.empty() && std::filesystem::is_directory(gLastChosen, ec)) dialog.SetPath(gLastChosen);
    else dialog.SetPath(StdPath(QDir::homePath()));
    if (dialog.exec() != QDialog::Accepted || dialog.Path().empty()) return std::nullopt;
    gLastChosen = dialog.Path();
    return gLastChosen;
}

}  // namespace cvc::foundation
