/*
 * Runs the version check window against a small HTTP server on loopback and checks the labels,
 * buttons and reasons it ends up showing. Building a server writes its address into the UpdateURL
 * setting, so the next check reads from the server built last. A check goes on after Check()
 * returns: the tests start one, then run the event loop until the status leaves its searching
 * text. The server lives on the test's own thread and therefore answers only while an event loop
 * runs there.
 */
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "foundation/options.h"
#include "settings_ui/ui/check_version_window.h"
#include "settings_ui/ui/open_address.h"
#include "testkit/window_waits.h"

namespace cvc::settings_ui {
namespace {

// How the loopback server answers each request.
enum class Answer { Document, Silent, Chunked };

// A one-document HTTP server on loopback. `Document` answers with `reply`
// as it is (see Ok); `Silent` accepts and never answers; `Chunked` sends
// chunks of 16 KiB without end until the client goes away (or 4 MiB).
class TinyServer {
public:
    explicit TinyServer(QByteArray reply, Answer answer = Answer::Document) : reply_(std::move(reply)) {
        // With no port given, the system picks a free one.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this, answer] {
            // One signal can stand for several waiting sockets, so the queue is emptied until it
            // returns null.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections_;
                QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++closed_; });
                // The socket is already counted and its closing is watched, so a test can see a
                // client come and go without any answer.
                if (answer == Answer::Silent) continue;
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, answer] {
                    // The request is thrown away unread: whatever path is asked for, the reply is
                    // the same.
                    socket->readAll();
                    if (answer == Answer::Document) {
                        socket->write(reply_);
                        // Closes only after the pending bytes are written, so the reply is not cut
                        // short.
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
                    // The timer belongs to the socket and dies with it. Sending from a timer
                    // rather than a loop lets the event loop notice in between that the client has
                    // hung up.
                    auto* pump = new QTimer(socket);
                    // `sent` lives inside the mutable lambda and keeps its value from tick to
                    // tick. 256 chunks of 16384 bytes make 4194304, the 4 MiB ceiling.
                    QObject::connect(pump, &QTimer::timeout, socket, [socket, pump, sent = 0]() mutable {
                        if (socket->state() != QAbstractSocket::ConnectedState || sent >= 256) {
                            pump->stop();
                            return;
                        }
                        // Chunk sizes are written in hexadecimal, so "4000" announces 0x4000 =
                        // 16384 bytes. Four chunks make exactly 64 KiB and the fifth goes over the
                        // limit that the window reports. No total length is announced, so the
                        // excess shows only as the data comes in.
                        socket->write("4000\r\n" + QByteArray(0x4000, 'x') + "\r\n");
                        ++sent;
                    });
                    pump->start(1);
                });
            }
        });
        // Has to follow listen(), as the port is 0 before it.
        foundation::settings::UpdateURL.Write("http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/cvc4.cvu");
    }
    // The length is taken from the body, so an empty body gives "Content-Length: 0": a complete,
    // successful reply that holds nothing.
    static QByteArray Ok(const QByteArray& body) {
        return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    }

    int Connections() const { return connections_; }
    int Closed() const { return closed_; }

private:
    QTcpServer server_;
    QByteArray reply_;
    int connections_ = 0;
    int closed_ = 0;
};

QString Text(CheckVersion& w, const char* label) { return w.findChild<QLabel*>(label)->text(); }
QString Status(CheckVersion& w) { return Text(w, "lblStatus"); }

// Returns true as soon as the status is anything but `from`, at once if it already is, and false
// when the deadline passes. Pass the text shown while a check runs, or the wait ends too early.
bool WaitForStatusChange(CheckVersion& w, const QString& from) {
    return QTest::qWaitFor([&] { return Status(w) != from; }, cvc::testkit::kWindowDeadlineMs);
}

TEST(CheckVersionWindow, AGoodDocumentSetsTheLabelsAsPlainText) {
    // The private entry has number 1 against 9999 for the public one, and both labels are expected
    // to show the public version. The markup in that version must appear as typed.
    TinyServer server(TinyServer::Ok(
        "CVU1|public,9999,<img src=x.png>4.99,http://example.org/files/cvc499.zip|private,1,old,http://x/p.zip|"));
    CheckVersion w(nullptr);
    // isVisible() is false for children of a window that is not shown, so the visibility checks
    // below need this.
    w.show();
    auto* go = w.findChild<QPushButton*>("CmdGo");
    go->click();
    // Checked before the event loop runs again: the click itself switches the button off, and the
    // end of the check switches it on.
    EXPECT_FALSE(go->isEnabled());
    ASSERT_TRUE(WaitForStatusChange(w, "Connection/Recherche..."));
    EXPECT_EQ(Status(w), "Mise a jour recommandée...");
    for (const char* label : {"lblPubVER", "lblPrvVER"}) {
        EXPECT_EQ(Text(w, label), "<img src=x.png>4.99") << label;
        EXPECT_EQ(w.findChild<QLabel*>(label)->textFormat(), Qt::PlainText) << label;
    }
    EXPECT_FALSE(w.findChild<QLabel*>("lblReason")->isVisible());
    EXPECT_EQ(w.DownloadUrl(), "http://example.org/files/cvc499.zip");
    EXPECT_TRUE(w.findChild<QPushButton*>("CmdDownload")->isVisible());
    EXPECT_TRUE(go->isEnabled());
}

TEST(CheckVersionWindow, AFailedCheckSaysWhyAndClearsTheVersions) {
    struct Case {
        const char* label;
        QByteArray reply;
        Answer answer;
        const char* reason;
    };
    const Case cases[] = {
        {"HTTP error", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", Answer::Document,
         "Le serveur a répondu par une erreur HTTP :\n404 Not Found"},
        {"error page", TinyServer::Ok("<html>not found</html>"), Answer::Document,
         "La réponse n'est pas une description de mise à jour."},
        {"empty", TinyServer::Ok(""), Answer::Document, "La réponse n'est pas une description de mise à jour."},
        {"endless chunks", "", Answer::Chunked,
         "La réponse dépasse 64 Kio : ce n'est pas une description de mise à jour."},
        {"no answer", "", Answer::Silent, "Le serveur n'a pas répondu à temps.\n1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CheckVersion w(nullptr);
        w.show();
        // A short time-out only where it is what the case shows: on a busy
        // machine an answer may take longer than it.
        w.SetTimeoutMs(cvc::testkit::kWindowDeadlineMs);
        {
            // A good check fills the labels first, so the "-" expected later proves that the
            // failure cleared "1.0". The failing server is built afterwards and takes over
            // UpdateURL.
            TinyServer good(TinyServer::Ok("CVU1|public,1,1.0,http://x/old.zip|"));
            w.Check();
            ASSERT_TRUE(WaitForStatusChange(w, "Connection/Recherche..."));
            ASSERT_EQ(Text(w, "lblPubVER"), "1.0");
        }
        TinyServer server(c.reply, c.answer);
        // The window states this wait in whole seconds: 800 ms is shown as "1 s".
        if (c.answer == Answer::Silent) w.SetTimeoutMs(800);
        w.Check();
        ASSERT_TRUE(WaitForStatusChange(w, "Connection/Recherche..."));
        EXPECT_EQ(Status(w), "Erreur!!");
        EXPECT_EQ(Text(w, "lblReason"), QString::fromUtf8(c.reason));
        EXPECT_TRUE(w.findChild<QLabel*>("lblReason")->isVisible());
        EXPECT_EQ(Text(w, "lblPubVER"), "-");
        EXPECT_EQ(Text(w, "lblPrvVER"), "-");
        EXPECT_FALSE(w.findChild<QPushButton*>("CmdDownload")->isVisible());
    }
}

TEST(CheckVersionWindow, AnAddressThatCannotBeReadIsNamed) {
    struct Case {
        const char* address;
        const char* reason;
    };
    // The first address fails on its scheme. The second has a good scheme but a host under
    // .invalid, a domain reserved so that it does not resolve, and its reason names the host
    // alone.
    const Case cases[] = {
        {"https://example.org/cvc4.cvu",
         "L'adresse de la description de mise à jour n'est pas une adresse http:// :\nhttps://example.org/cvc4.cvu"},
        {"http://cvc-test-host.invalid/cvc4.cvu", "Serveur introuvable :\ncvc-test-host.invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        foundation::settings::UpdateURL.Write(c.address);
        CheckVersion w(nullptr);
        w.Check();
        // Waits for the error text itself, which works whether the check fails at once or after a
        // name lookup.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Status(w) == "Erreur!!"; }, cvc::testkit::kWindowDeadlineMs));
        EXPECT_EQ(Text(w, "lblReason"), QString::fromUtf8(c.reason));
    }
}

TEST(CheckVersionWindow, NoAnswerTimesOutAndClosingDuringACheckIsSafe) {
    TinyServer server("", Answer::Silent);
    {
        CheckVersion w(nullptr);
        w.SetTimeoutMs(300);
        w.Check();
        ASSERT_TRUE(WaitForStatusChange(w, "Connection/Recherche..."));
        EXPECT_EQ(Status(w), "Erreur!!");
        // The first read still runs: a new check fails at once, and says so.
        w.Check();
        EXPECT_EQ(Status(w), "Erreur!!");
        EXPECT_EQ(Text(w, "lblReason"),
                  QString::fromUtf8("Une recherche précédente attend encore le serveur ; réessayez dans un moment."));
    }
    // The first window's connections are already in the count, so the new one is recognised by a
    // rise.
    const int before = server.Connections();
    auto* w = new CheckVersion(nullptr);
    w->Check();
    // The window is deleted only once the server has accepted it, so that there is an open
    // connection to tear down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connections() > before; }, cvc::testkit::kWindowDeadlineMs));
    const int closed = server.Closed();
    delete w;
    // Its connection ends with it, and what the network sends after runs on
    // nothing freed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.Closed() > closed; }, cvc::testkit::kWindowDeadlineMs));
}

TEST(CheckVersionWindow, ADownloadTheDesktopCannotStartShowsTheAddress) {
    TinyServer server(TinyServer::Ok("CVU1|public,9999,4.99,http://example.org/files/cvc499.zip|"));
    // The opener is shared by the whole process. It is put back at the end, because the
    // replacement refers to the local `handed`.
    const AddressOpener saved = DesktopOpener();
    std::vector<QString> handed;
    DesktopOpener() = [&handed](const QUrl& url) {
        handed.push_back(url.toString());
        // False tells the window that the desktop could not open the address.
        return false;
    };
    CheckVersion w(nullptr);
    w.show();
    w.Check();
    ASSERT_TRUE(WaitForStatusChange(w, "Connection/Recherche..."));
    w.findChild<QPushButton*>("CmdDownload")->click();
    EXPECT_EQ(handed, std::vector<QString>{"http://example.org/files/cvc499.zip"});
    // click() has returned and the box is still there, so it is shown without blocking the caller.
    auto* box = w.findChild<QMessageBox*>("AddressNotOpened");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8("Le bureau n'a pas pu ouvrir cette adresse. Copiez-la pour l'ouvrir "
                                             "vous-même :\n\nhttp://example.org/files/cvc499.zip"));
    EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
    DesktopOpener() = saved;
}

}  // namespace
}  // namespace cvc::settings_ui
