#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include "foundation/options.h"
#include "settings_ui/ui/check_version_window.h"

namespace cvc::settings_ui {
namespace {

// A one-document HTTP server on loopback; with `silent` it accepts and never answers.
class TinyServer {
public:
    TinyServer(QByteArray body, bool silent = false) : body_(std::move(body)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this, silent] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                if (silent) continue;
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    socket->readAll();
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
                    socket->disconnectFromHost();
                });
            }
        });
        foundation::settings::UpdateURL.Write("http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/cvc4.cvu");
    }

private:
    QTcpServer server_;
    QByteArray body_;
};

QString Status(CheckVersion& w) { return w.findChild<QLabel*>("lblStatus")->text(); }

bool WaitForStatusChange(CheckVersion& w, const QString& from, int ms = 10000) {
    return QTest::qWaitFor([&] { return Status(w) != from; }, ms);
}

TEST(CheckVersionWindow, AGoodDocumentSetsTheLabels) {
    TinyServer server("CVU1|public,9999,4.99,http://example.org/files/cvc499.zip|private,1,old,http://x/p.zip|");
    CheckVersion w(nullptr);
    w.show();
    auto* go = w.findChild<QPushButton*>("CmdGo");
    go->click();
    EXPECT_FALSE(go->isEnabled());
    ASSERT_TRUE(WaitForStatusChange(w, "Connection/Recherche..."));
    EXPECT_EQ(Status(w), "Mise a jour recommandée...");
    EXPECT_EQ(w.findChild<QLabel*>("lblPubVER")->text(), "4.99");
    EXPECT_EQ(w.findChild<QLabel*>("lblPrvVER")->text(), "4.99");
    EXPECT_EQ(w.DownloadUrl(), "http://example.org/files/cvc499.zip");
    EXPECT_TRUE(w.findChild<QPushButton*>("CmdDownload")->isVisible());
    EXPECT_TRUE(go->isEnabled());
}

TEST(CheckVersionWindow, FailuresShowTheErrorStatus) {
    {
        TinyServer server("<html>not found</html>");
        CheckVersion w(nullptr);
        w.Check();
        ASSERT_TRUE(WaitForStatusChange(w, "Connection/Recherche..."));
        EXPECT_EQ(Status(w), "Erreur!!");
        EXPECT_FALSE(w.findChild<QPushButton*>("CmdDownload")->isVisible());
    }
    {
        TinyServer server("CVU1|public,1,old,http://x/old.zip|");
        CheckVersion w(nullptr);
        w.show();
        w.Check();
        ASSERT_TRUE(WaitForStatusChange(w, "Connection/Recherche..."));
        EXPECT_EQ(Status(w), "Version a jour..");
        EXPECT_FALSE(w.findChild<QPushButton*>("CmdDownload")->isVisible());
    }
    foundation::settings::UpdateURL.Write("https://example.org/cvc4.cvu");
    CheckVersion w(nullptr);
    w.Check();
    EXPECT_EQ(Status(w), "Erreur!!");
}

TEST(CheckVersionWindow, NoAnswerTimesOutAndClosingDuringACheckIsSafe) {
    TinyServer server("", true);
    {
        CheckVersion w(nullptr);
        w.SetTimeoutMs(300);
        w.Check();
        ASSERT_TRUE(WaitForStatusChange(w, "Connection/Recherche...", 5000));
        EXPECT_EQ(Status(w), "Erreur!!");
        // The first read still runs: a new check fails at once.
        w.Check();
        EXPECT_EQ(Status(w), "Erreur!!");
    }
    auto* w = new CheckVersion(nullptr);
    w->Check();
    QTest::qWait(50);
    delete w;
    QTest::qWait(50);
}

}  // namespace
}  // namespace cvc::settings_ui
