#pragma once
#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QDialog>

#include "settings_ui/options_settings.h"

class QCheckBox;
class QTabWidget;
class QTreeView;

namespace cvc::browser {
class MainWindow;
}
namespace cvc::foundation {
class Prompter;
}

namespace cvc::settings_ui {

// The tabs, numbered as the Options menu lists them.
enum class OptionsTab { General = 1, Advanced, Associations, History, Formats, Preview };

// The settings window: the tabs and the bar below them. Each page is built by
// its own file (see CVC_OPTIONS_PAGE). Building the window runs the loading:
// every control shows its setting, and a box whose setting differs from its
// initial state applies it to the main window at once. Every change is stored
// when it is made; closing stores only the temporary folder and the window's
// place.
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

    // A box of the options' switches (options_settings): it shows its
    // initial state, stores each change, then hands the new state to
    // `applied` for what the box does beyond its setting.
    QCheckBox* SwitchCheck(QWidget* parent, const char* name, std::function<void(BoxState)> applied = {});

signals:
    // After every setting of the texts, for pages filled from outside.
    void textsApplied();
    // The loading, once the switch boxes show their settings: the pages read
    // theirs.
    void loading();
    // The user chose another tab.
    void tabSelected(OptionsTab tab);
    // The window closes: the pages store what is stored only then.
    void unloading();

protected:
    void done(int result) override;

private:
    void SwitchChanged(QCheckBox* box, int qtState, const std::function<void(BoxState)>& applied);
    void Load();
    void PlaceWindow();
    void Unload();

    browser::MainWindow& main_;
    std::unique_ptr<foundation::Prompter> ownPrompter_;
    bool unloaded_ = false;
    QTabWidget* tabOptions_ = nullptr;
};

// Opens the window on `tab`, modal and without an owner; each opening loads
// it afresh.
void ShowOptions(browser::MainWindow& main, OptionsTab tab);

// The main entry list selects whole rows, or shows the selection in its first
// column only.
void SetFullRowSelect(QTreeView* list, bool fullRow);
bool FullRowSelect(const QTreeView* list);

// Each page registers an installer, run once per window after its tabs
// exist and before its loading reads the settings. The installer builds its
// controls on Page(...) (which has no layout yet), loads them at once or on
// loading(), and may connect textsApplied, to set its texts, and unloading:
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

// What more than one page draws and reads its boxes with.
void Colour(QWidget* w, const QColor& text, const QColor& background = QColor());
BoxState BoxStateOfCheck(int qtState);

}  // namespace cvc::settings_ui
