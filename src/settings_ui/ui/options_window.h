#pragma once
#include <functional>
#include <memory>
#include <vector>

#include <QDialog>

#include "settings_ui/language_list.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QTreeView;
class QUrl;

namespace cvc::browser {
class MainWindow;
}
namespace cvc::foundation {
class Prompter;
}

namespace cvc::settings_ui {

// The tabs, numbered as the Options menu lists them.
enum class OptionsTab { General = 1, Advanced, Associations, History, Formats, Preview };

// The settings window. Building it runs the loading: every control shows its
// setting, and a box whose setting differs from its initial state applies it
// to the main window at once. Every change is stored when it is made;
// closing stores only the temporary folder and the window's place.
class Options : public QDialog {
    Q_OBJECT
public:
    explicit Options(browser::MainWindow& main);
    ~Options() override;

    void SelectTab(OptionsTab tab);
    OptionsTab CurrentTab() const;
    // The tab's frame: FrmGen, FrmAdv, FrmExt, FrmHis, frmForm, frmPreview.
    QWidget* Page(OptionsTab tab) const;
    browser::MainWindow& Main() const { return main_; }
    foundation::Prompter& Prompter() const;

    // Sets every text of the window in the current language, then emits
    // textsApplied.
    void TranslateOptions();

    void BrowseTemporaryFolder();  // CmdBrowseDir
    void BrowseDefaultProgram();   // CmdBrowsePrg
    void DeleteRecent();           // CmdDel
    void DeleteAllRecents();       // CmdDelAll
    void ActivateFormat();         // cmdActivate1
    void DeactivateFormat();       // cmdDeactivate1
    void ImportFormat();           // cmdImport1
    void OpenLanguageAddress();    // a click on LblURL

signals:
    // After every setting of the texts, for pages filled from outside.
    void textsApplied();

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildGeneralPage(QWidget* page);
    void BuildAdvancedPage(QWidget* page);
    void BuildHistoryPage(QWidget* page);
    void BuildFormatsPage(QWidget* page);
    void BuildPreviewPage(QWidget* page);
    QCheckBox* SwitchCheck(QWidget* parent, const char* name);
    void SwitchChanged(QCheckBox* box, int qtState);
    void Load();
    void LoadLanguages();
    void LanguageChosen(int item);
    void FitAddress();
    void RecentChosen(int item);
    void NumRecentChanged(int value);
    void FillRecentList();
    void HistoryChosen(int item);
    void HistoryTextChanged(const QString& text);
    void BufferChosen(int item);
    void TabChanged(int index);
    void ShowFormatState(int code);
    void PlaceWindow();
    void Unload();

    browser::MainWindow& main_;
    std::unique_ptr<foundation::Prompter> ownPrompter_;
    std::vector<LanguageChoice> languageFiles_;
    bool unloaded_ = false;
    bool loadingLanguages_ = false;

    QTabWidget* tabOptions_ = nullptr;
    QComboBox* lstLangue_ = nullptr;
    QLabel* lblAuthor_ = nullptr;
    QLabel* strUrl_ = nullptr;
    QLabel* lblUrl_ = nullptr;
    QComboBox* lstBuffer_ = nullptr;
    QCheckBox* optTmpDefault_ = nullptr;
    QLabel* txtTmpPath_ = nullptr;
    QPushButton* cmdBrowseDir_ = nullptr;
    QLineEdit* txtDefPrg_ = nullptr;
    QSlider* numRecent_ = nullptr;
    QLabel* lblNumRecent_ = nullptr;
    QComboBox* lstRecent_ = nullptr;
    QPushButton* cmdDel_ = nullptr;
    QPushButton* cmdDelAll_ = nullptr;
    QComboBox* lstHis_ = nullptr;
    QLineEdit* txtHis_ = nullptr;
    QLabel* strStatus1_ = nullptr;
};

// Opens the window on `tab`, modal and without an owner; each opening loads
// it afresh.
void ShowOptions(browser::MainWindow& main, OptionsTab tab);

// The main entry list selects whole rows, or shows the selection in its first
// column only.
void SetFullRowSelect(QTreeView* list, bool fullRow);
bool FullRowSelect(const QTreeView* list);

// Pages filled from another file register an installer, run once per window
// after the window's own controls exist and before its loading reads the
// settings. The installer builds its controls on Page(...) (which has no
// layout yet), loads them, and may connect textsApplied:
//     CVC_OPTIONS_PAGE(AssociationsPage) { auto* page = o.Page(OptionsTab::Associations); ... }
using OptionsPageInstaller = void (*)(Options&);
struct OptionsPageRegistrar {
    explicit OptionsPageRegistrar(OptionsPageInstaller installer);
};
const std::vector<OptionsPageInstaller>& OptionsPageInstallers();

#define CVC_OPTIONS_PAGE(NAME)                                                       \
    static void NAME(::cvc::settings_ui::Options&);                                  \
    static const ::cvc::settings_ui::OptionsPageRegistrar NAME##_registrar(NAME);    \
    static void NAME([[maybe_unused]] ::cvc::settings_ui::Options& o)

}  // namespace cvc::settings_ui
