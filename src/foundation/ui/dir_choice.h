#pragma once
#include <filesystem>
#include <functional>
#include <optional>

#include <QDialog>
#include <QPersistentModelIndex>

class QComboBox;
class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace cvc::foundation {

// The folder chooser: a list of drives (mounted volumes) above a folder tree,
// a button that creates a folder inside the shown one, and OK. Closing the
// window is the cancel.
class DirChoice : public QDialog {
    Q_OBJECT
public:
    enum class CreateResult { Created, Cancelled, Exists, Failed };

    explicit DirChoice(QWidget* parent = nullptr);

    // Modal choice. An empty or missing start shows the folder chosen last time.
    static std::optional<std::filesystem::path> Choose(QWidget* parent, const std::filesystem::path& start = {},
                                                       const QString& title = {});

    // Shows `folder` selected, opened and in view.
    void SetPath(const std::filesystem::path& folder);
    std::filesystem::path Path() const;  // the selected folder; empty when none is

    // The create button's work, without the boxes.
    static CreateResult CreateChildFolder(const std::filesystem::path& shown, const QString& name);

    // The input box and the warning box; tests replace them.
    std::function<std::optional<QString>(const QString& prompt, const QString& title, const QString& proposed)> askName;
    std::function<void(const QString& text, const QString& title)> warn;

private:
    void DriveChanged(int index);
    void CreateClicked();

    QComboBox* driveLst_ = nullptr;
    QTreeView* dirLst_ = nullptr;
    QFileSystemModel* model_ = nullptr;
    QPushButton* cmdCreate_ = nullptr;
    QPushButton* cmdOk_ = nullptr;
    QPersistentModelIndex following_;  // kept in view while its parents load
};

}  // namespace cvc::foundation
