#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPersistentModelIndex>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace cvc::foundation {

// The folder chooser: a list of places above a folder tree, the chosen
// folder in an editable path field, a button that creates a folder inside
// the shown one, OK and Cancel. The places run from the user's own (home,
// the caller's folders, removable media) to the system's mounts.
class DirChoice : public QDialog {
    Q_OBJECT
public:
    enum class CreateResult { Created, Cancelled, Exists, Failed };

    // `places` come after the home folder at the head of the place list.
    explicit DirChoice(QWidget* parent = nullptr, const std::vector<std::filesystem::path>& places = {});

    // Modal choice. An empty or missing start shows the folder chosen last time.
    static std::optional<std::filesystem::path> Choose(QWidget* parent, const std::filesystem::path& start = {},
                                                       const QString& title = {},
                                                       const std::vector<std::filesystem::path>& places = {});

    // Shows `folder` selected, opened and in view.
    void SetPath(const std::filesystem::path& folder);
    // The folder of the path field when it names an existing folder; empty
    // otherwise.
    std::filesystem::path Path() const;

    // The place list: `home`, then `places` (those that are folders), then
    // the mounts of removable media, then every other mount; each once.
    static QStringList PlaceList(const QString& home, const std::vector<std::filesystem::path>& places,
                                 const QStringList& mounts);

    // The create button's work, without the boxes. A failure's `reason` is
    // the system's when it gave one.
    static CreateResult CreateChildFolder(const std::filesystem::path& shown, const QString& name,
                                          std::string* reason = nullptr);

    // The input box and the warning box; tests replace them.
    std::function<std::optional<QString>(const QString& prompt, const QString& title, const QString& proposed)> askName;
    std::function<void(const QString& text, const QString& title)> warn;

protected:
    // Opens with the keys in the path field, its text selected.
    void showEvent(QShowEvent* event) override;

private:
    void DriveChanged(int index);
    void CreateClicked();
    void UpdateButtons();
    void ShowField();
    void ShowFieldLater();

    QComboBox* driveLst_ = nullptr;
    QTreeView* dirLst_ = nullptr;
    QFileSystemModel* model_ = nullptr;
    QPushButton* cmdCreate_ = nullptr;
    QPushButton* cmdOk_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QLineEdit* txtPath_ = nullptr;
    QLabel* lblWhy_ = nullptr;  // why OK is grey, under the path field
    // Above 0 while the tree handles the user's own mouse or keys: only then
    // does a change of its selection pick the folder.
    int picking_ = 0;
    bool showPending_ = false;
    QPersistentModelIndex following_;  // kept in view while its parents load
};

}  // namespace cvc::foundation
