#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>

class QLabel;
class QNetworkAccessManager;
class QPushButton;
class QTimer;
class QWidget;

namespace cvc::settings_ui {

// Reads one text document over HTTP at a time. A read that outlives the time
// its caller waited goes on until it ends, and keeps the reader busy.
class Downloader : public QObject {
    Q_OBJECT
public:
    explicit Downloader(QObject* parent);
    ~Downloader() override;
    bool Busy() const { return reply_ != nullptr; }
    // False when busy or the address is not an "http://" one; otherwise the
    // read starts and `Finished` follows, with an empty text on failure.
    bool Start(const QString& address);
signals:
    void Finished(const QByteArray& document);

private:
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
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
    void Finish(const QByteArray& document);
    void EndCheck();

    Downloader* downloader_;
    QLabel* imgNet_;
    QLabel* lblStatus_;
    QLabel* lblPubVer_;
    QLabel* lblPrvVer_;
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
