#include "foundation/ui/dir_choice.h"

#include <system_error>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include "foundation/common.h"
#include "foundation/ui/window_texts.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::foundation {

namespace {

std::filesystem::path gLastChosen;



}  // namespace

DirChoice::DirChoice(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DirChoice"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    driveLst_ = new QComboBox(this);
    driveLst_->setObjectName(QStringLiteral("DriveLst"));
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && !roots.contains(volume.rootPath())) roots << volume.rootPath();
    }
    if (!roots.contains(QDir::rootPath())) roots.prepend(QDir::rootPath());
    if (!roots.contains(QDir::homePath())) roots << QDir::homePath();
    roots.sort();
    driveLst_->addItems(roots);

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QDir::rootPath());
    dirLst_ = new QTreeView(this);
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

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdCreate_);
    buttons->addStretch();
    buttons->addWidget(cmdOk_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(driveLst_);
    layout->addWidget(dirLst_, 1);
    layout->addLayout(buttons);
    resize(Px(4680), Px(3315));

    connect(driveLst_, &QComboBox::currentIndexChanged, this, &DirChoice::DriveChanged);
    connect(cmdCreate_, &QPushButton::clicked, this, &DirChoice::CreateClicked);
    connect(cmdOk_, &QPushButton::clicked, this, [this] {
        if (!Path().empty()) accept();
    });
    // OK answers with the selected folder: without one there is nothing to give.
    connect(dirLst_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { cmdOk_->setEnabled(!Path().empty()); });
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
}

void DirChoice::SetPath(const std::filesystem::path& folder) {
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
    // Show the drive the folder lies on.
    const QString root = QStorageInfo(QPath(folder)).rootPath();
    const int d = driveLst_->findText(root);
    if (d >= 0) {
        const QSignalBlocker block(driveLst_);
        driveLst_->setCurrentIndex(d);
    }
}

std::filesystem::path DirChoice::Path() const {
    const QModelIndexList selected = dirLst_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return {};
    return StdPath(model_->filePath(selected.front()));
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

DirChoice::CreateResult DirChoice::CreateChildFolder(const std::filesystem::path& shown, const QString& name) {
    QString child = name;
    // A leading separator would make the name absolute and leave the shown folder.
    while (child.startsWith(QLatin1Char('/'))) child.remove(0, 1);
    if (child.isEmpty()) return name.isEmpty() ? CreateResult::Cancelled : CreateResult::Failed;
    const std::filesystem::path target = shown / StdPath(child);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return CreateResult::Exists;
    if (!std::filesystem::create_directory(target, ec) || ec) return CreateResult::Failed;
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
    switch (CreateChildFolder(shown, *name)) {
        case CreateResult::Exists: warn(LanguageText("ERR200"), caption); break;
        case CreateResult::Failed: warn(LanguageText("ERR001") + QStringLiteral("\n\n") + shownText + *name, caption); break;
        case CreateResult::Created:
        case CreateResult::Cancelled: break;
    }
    // The chosen folder stays the shown one; the tree picks up the new child.
    SetPath(shown);
}

std::optional<std::filesystem::path> DirChoice::Choose(QWidget* parent, const std::filesystem::path& start,
                                                       const QString& title) {
    DirChoice dialog(parent);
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
