#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "drivers/archive.h"
#include "scanner/scan_engine.h"
#include "scanner/siftrake_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTimer;

namespace cvc::browser {
class MainWindow;
}

namespace cvc::scanner {

// The scanner window: the first-use notice, the source and the SKF file, the
// three format lists, the MPEG audio and SKF options, and the Search button
// that starts a scan on the engine's worker and stops it on a second click.
// Every control stores its setting the moment it changes; the window is
// built from the settings each time it opens.
class Siftrake : public QDialog {
    Q_OBJECT
public:
    explicit Siftrake(browser::MainWindow& main);
    ~Siftrake() override;

    void TestCmdGo();
    void CmdGoClick();  // starts a scan, or asks the running one to stop
    bool Scanning() const { return scanning_; }
    // Lets the window run until the scan has ended and its result is shown.
    void WaitForScan();

    // The window closes only while no scan runs; a close during a scan asks
    // the scan to stop. The position is stored when it closes.
    void done(int result) override;

protected:
    bool event(QEvent* event) override;

private:
    void Build();
    QHBoxLayout* BuildBanner();
    void BuildNotice();
    QWidget* BuildSearchTab();
    QGroupBox* BuildSourceGroup(QWidget* tab);
    QGroupBox* BuildSkfFileGroup(QWidget* tab);
    QWidget* BuildFormatsTab();
    void BuildMpegTab(QWidget* frame);
    QGroupBox* BuildLayerGroup(QWidget* frame);
    QGroupBox* BuildLimitGroup(QWidget* frame);
    void BuildSkfTab(QWidget* frame);
    QGroupBox* BuildVersionGroup(QWidget* frame);
    QGroupBox* BuildSkfInfoGroup(QWidget* frame);
    void Load();
    void LoadPlace();
    void LoadFormatLists();
    void LoadMpeg();
    void ShowTab(int index);
    void AcceptNotice();
    void ItemCheck(QListWidget* list);
    void SourceChanged();
    void SkfNameChanged();
    void BrowseSource();
    void BrowseSkf();
    void VersionChosen(int version);
    void DisableInfoFields(bool disabled);
    void LimitChanged(QLineEdit* box, const foundation::Setting& setting);
    void ToggleLayerBoxes(int layer);
    SiftrakeForm Collect() const;
    MpegOptions CollectMpeg() const;
    void AddStatus(const std::vector<std::string>& lines);
    void SetPercent(int percent);
    void FinishScan();
    void EndScanning();

    browser::MainWindow& main_;
    bool loadDone_ = false;
    bool scanning_ = false;

    QTabBar* tabSK_ = nullptr;
    std::vector<QWidget*> frames_;  // search, formats, mpa, skfi
    QGroupBox* frmInfo_ = nullptr;
    QLineEdit* txtSource_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* percent_ = nullptr;
    QCheckBox* chkSKFile_ = nullptr;
    QLineEdit* txtSKFile_ = nullptr;
    QPushButton* cmdBrowse2_ = nullptr;
    QPushButton* cmdGo_ = nullptr;
    QLabel* lblWhy_ = nullptr;  // why Search is grey, under it
    QLabel* lblStatus_ = nullptr;
    std::array<QListWidget*, 3> lists_{};  // by FormatList
    QLabel* lblInfoFormat_ = nullptr;

    std::array<QCheckBox*, 9> layerBoxes_{};  // [version * 3 + layer - 1]
    QCheckBox *chkFrmMin_, *chkFrmMax_, *chkSizeMin_, *chkSizeMax_, *chkVbr_, *chkTag_;
    QLineEdit *txtFrmMin_, *txtFrmMax_, *txtSizeMin_, *txtSizeMax_;

    std::array<QRadioButton*, 3> versions_{};
    QLineEdit *txtTitle_, *txtAuthor_, *txtUrl_;
    QCheckBox* chkSec_ = nullptr;
    QComboBox* lstSecLvl_ = nullptr;

    StatusLines lines_;
    class Sink;
    std::unique_ptr<Sink> sink_;
    ScanJob job_;
    QTimer* scanTimer_ = nullptr;
    std::string skfPath_;  // the SKF file of the running scan
};

// The scanner window, shown modally over the main window; `source` (a file
// no reader took) replaces the source the settings restore.
void ShowSiftrake(browser::MainWindow& main, const std::string& source = {});

}  // namespace cvc::scanner
