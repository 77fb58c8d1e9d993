#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>

#include "settings_ui/version_check.h"

class QLabel;
class QNetworkAccessManager;
class QPushButton;
class QTimer;
class QWidget;

namespace cvc::settings_ui {

// Reads one text document over HTTP at a time. A read that outlives the time
// its caller waited goes on until it ends (at the latest when nothing has
// arrived for the transfer time-out), and keeps the reader busy.
class Downloader : public QObject {
    Q_OBJECT
public:
    explicit Downloader(QObject* parent);
    ~Downloader() override;
    bool Busy() const { return reply_ != nullptr; }
    // Refused (NotHttp, Busy) when busy or the address is not an "http://"
    // one; otherwise the read starts and `Finished` follows, with the
    // document or the reason it could not be read.
    CheckProblem Start(const QString& address, int transferTimeoutMs);
signals:
    void Finished(const QByteArray& document, const CheckProblem& problem);

private:
    void Receive();
    void End();

    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    QByteArray received_;
    bool tooLarge_ = false;
};

// Looks for a newer build through the update description.
class CheckVersion : public QDialog {
    Q_OBJECT
public:
    explicit CheckVersion(QWidget* owner);
    // How long a check waits for the server (30 s; tests shorten it).
    void SetTimeoutMs(int ms) { timeoutMs_ = ms; }
    const QString& DownloadUrl() const { return downloadUrl_; }
    void Check();     // CmdGo
    void Download();  // CmdDownload

private:
    void Finish(const QByteArray& document, const CheckProblem& problem);
    void EndCheck();

    Downloader* downloader_;
    QLabel* imgNet_;
    QLabel* lblStatus_;
    QLabel* lblPubVer_;
    QLabel* lblPrvVer_;
    QLabel* lblReason_;
    QPushButton* cmdGo_;
    QWidget* recommend_;
    QTimer* timerNet_;
    QTimer* timeout_;
    QString downloadUrl_;
    bool waiting_ = false;
    int timeoutMs_ = 30000;
};

void ShowCheckVersion(QWidget* owner);

}  // namespace cvc::settings_ui
