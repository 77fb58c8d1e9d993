/*
 * Fetches a description of the published builds over HTTP, compares it with the running build and
 * shows the outcome in a modal window. A check goes from Check to Downloader::Start; the answer
 * comes back through the Finished signal to Finish, which parses it, asks DecideUpdate for the
 * labels and may keep a download address for Download. The window has its own time limit, so
 * Finish may run before the read has ended; waiting_ marks whether an answer is still wanted and a
 * late one is dropped. Finish ends in EndCheck, which puts button and picture back.
 */
#include "settings_ui/ui/check_version_window.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/code_page.h"
#include "foundation/common.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "settings_ui/about_links.h"
#include "settings_ui/ui/open_address.h"
#include "settings_ui/version_check.h"

namespace cvc::settings_ui {

namespace {

using foundation::Px;

// Frame 0 is the bare globe, shown at rest; frames 1 to 3 add that many arcs.
QPixmap NetPicture(int frame) {
    QPixmap pixmap(Px(480), Px(480));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 60, 140), 2));
    p.setBrush(QColor(90, 150, 220));
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.drawLine(QPointF(3, 16), QPointF(29, 16));
    p.drawEllipse(QRectF(10, 3, 12, 26));
    if (frame > 0) {
        p.setPen(QPen(QColor(240, 200, 40), 2));
        // QPainter counts angles in sixteenths of a degree, so each arc starts at 30 degrees and
        // spans 30. The rectangles grow by 8 while their corner moves out by 4, which keeps them
        // centred on the globe at (16, 16), with radii 20, 24 and 28.
        for (int i = 0; i < frame; ++i) p.drawArc(QRectF(-4 - 4 * i, -4 - 4 * i, 40 + 8 * i, 40 + 8 * i), 30 * 16, 30 * 16);
    }
    return pixmap;
}

// The widget names repeat, letter for letter, object names given in the CheckVersion constructor,
// so renaming a widget there means changing its row here. The status, reason and version values
// have no row because the code sets them itself.
const foundation::TextSetter kCheckVersionTexts[] = {
    {"", foundation::TextTarget::Caption, "ICV000"},
    {"strDesc", foundation::TextTarget::Caption, "ICV001"},
    {"strStatus", foundation::TextTarget::Caption, "ICV002"},
    {"CmdGo", foundation::TextTarget::Caption, "ICVCM1"},
    {"strCurVer", foundation::TextTarget::Caption, "ICV101"},
    {"strPubVER", foundation::TextTarget::Caption, "ICV102"},
    {"strPrvVer", foundation::TextTarget::Caption, "ICV103"},
    {"strRecommend", foundation::TextTarget::Caption, "ICV201"},
    {"CmdDownload", foundation::TextTarget::Caption, "ICVCM2"},
};

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

}  // namespace

Downloader::Downloader(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {
    setObjectName(QStringLiteral("Downloader"));
}

Downloader::~Downloader() {
    // Disconnecting comes first: abort() emits finished at once, and End would then run and emit
    // Finished from an object that is being destroyed. The reply itself goes with network_, its
    // parent.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

CheckProblem Downloader::Start(const QString& address, int transferTimeoutMs) {
    if (Busy()) return {CheckFailure::Busy, {}};
    if (!address.startsWith(QLatin1String("http://"))) return {CheckFailure::NotHttp, address.toStdString()};
    QNetworkRequest request{QUrl(address)};
    // Redirects are followed from http to http or https, but not from https back to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    received_.clear();
    // A flag left over from an earlier oversized read would make Receive drop this reply's bytes
    // and End report TooLarge.
    tooLarge_ = false;
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &Downloader::Receive);
    connect(reply_, &QNetworkReply::finished, this, &Downloader::End);
    return {};
}

// The bytes are taken as they arrive, so that a reply without a length (a
// chunked one) cannot grow past the cap before anything looks at it.
void Downloader::Receive() {
    // The flag also stops re-entry: abort() below emits finished before it returns, so End runs
    // inside this call and calls Receive again. That is why tooLarge_ is set before the abort, and
    // why reply_ may be null once it returns.
    if (!reply_ || tooLarge_) return;
    received_ += reply_->readAll();
    // A document of exactly kMaxUpdateDocument bytes is accepted; one byte more ends the read.
    if (received_.size() > static_cast<qsizetype>(kMaxUpdateDocument)) {
        tooLarge_ = true;
        received_.clear();
        reply_->abort();
    }
}

// Turns the finished reply into either a document or a problem. The order of the tests matters: an
// oversized read was aborted and carries the same cancel error as a time-out, and an HTTP error
// status also sets a network error, which would hide the status behind a general connection
// message.
void Downloader::End() {
    QNetworkReply* reply = reply_;
    if (!reply) return;
    // Takes bytes that arrived with the end of the reply, before the size flag is judged.
    Receive();
    CheckProblem problem;
    // Without an HTTP response the attribute is invalid and gives 0, so the case falls through to
    // the network error below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (tooLarge_) {
        problem = {CheckFailure::TooLarge, {}};
    } else if (status >= 300) {
        // Status 404 with the phrase "Not Found" gives "404 Not Found"; without a phrase only the
        // number is shown.
        problem = {CheckFailure::HttpStatus, QString::number(status).toStdString() +
                                                 (phrase.isEmpty() ? std::string() : " " + phrase.toStdString())};
    } else {
        switch (reply->error()) {
            case QNetworkReply::NoError: break;
            case QNetworkReply::HostNotFoundError: problem = {CheckFailure::HostNotFound, reply->url().host().toStdString()}; break;
            // Only the transfer time-out cancels a read that was not found too large.
            case QNetworkReply::OperationCanceledError:
            case QNetworkReply::TimeoutError: problem = {CheckFailure::TimedOut, {}}; break;
            default: problem = {CheckFailure::Connection, reply->errorString().toStdString()}; break;
        }
    }
    QByteArray document;
    if (problem.failure == CheckFailure::None) document = std::move(received_);
    received_.clear();
    // End runs inside a signal of the reply, so the reply may only be deleted once control is back
    // in the event loop.
    reply->deleteLater();
    // Cleared before the signal, so that a receiver of Finished sees Busy() false and can start
    // the next read at once.
    reply_ = nullptr;
    emit Finished(document, problem);
}

// Builds and names the widgets first, then lays them out, then applies the texts, and connects
// signals last. No request is sent here; a check starts with CmdGo or a call of Check.
CheckVersion::CheckVersion(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("CheckVersion"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    downloader_ = new Downloader(this);

    imgNet_ = NamedLabel(this, "imgNet");
    imgNet_->setPixmap(NetPicture(0));
    imgNet_->setFixedSize(Px(480), Px(480));
    auto* strDesc = NamedLabel(this, "strDesc");
    strDesc->setWordWrap(true);
    strDesc->setMinimumWidth(Px(4215));
    auto* line1 = new QFrame(this);
    line1->setObjectName(QStringLiteral("Line1"));
    line1->setFrameShape(QFrame::HLine);
    auto* strStatus = NamedLabel(this, "strStatus");
    strStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblStatus_ = NamedLabel(this, "lblStatus", QStringLiteral("-"));
    lblStatus_->setAlignment(Qt::AlignCenter);
    lblStatus_->setMinimumWidth(Px(2535));
    lblStatus_->setStyleSheet(QStringLiteral("color: #00ff00; background: black; border: 1px solid grey;"));
    cmdGo_ = new QPushButton(this);
    cmdGo_->setObjectName(QStringLiteral("CmdGo"));
    // Why a check failed, selectable so that it can be copied into a report.
    lblReason_ = NamedLabel(this, "lblReason");
    lblReason_->setTextFormat(Qt::PlainText);
    lblReason_->setWordWrap(true);
    lblReason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblReason_->hide();

    auto* frmVer = new QWidget(this);
    frmVer->setObjectName(QStringLiteral("FrmVer"));
    auto* versions = new QGridLayout(frmVer);
    versions->setContentsMargins(0, 0, 0, 0);
    versions->setVerticalSpacing(1);
    auto* lblCurVer = NamedLabel(frmVer, "lblCurVER",
                                 foundation::QText(foundation::GetFullVersion() + " " + foundation::GetReleaseText()));
    lblPubVer_ = NamedLabel(frmVer, "lblPubVER", QStringLiteral("-"));
    lblPubVer_->setStyleSheet(QStringLiteral("color: darkred;"));
    lblPrvVer_ = NamedLabel(frmVer, "lblPrvVER", QStringLiteral("-"));
    // Version texts come from the network: never rendered as markup.
    for (QLabel* label : {lblPubVer_, lblPrvVer_}) label->setTextFormat(Qt::PlainText);
    const char* captions[] = {"strCurVer", "strPubVER", "strPrvVer"};
    // Row n pairs captions[n] with values[n], so both arrays must keep the same order and length.
    QLabel* values[] = {lblCurVer, lblPubVer_, lblPrvVer_};
    for (int row = 0; row < 3; ++row) {
        auto* caption = NamedLabel(frmVer, captions[row]);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        versions->addWidget(caption, row, 0);
        versions->addWidget(values[row], row, 1);
    }
    versions->setColumnStretch(1, 1);

    recommend_ = new QWidget(this);
    auto* recommendLayout = new QVBoxLayout(recommend_);
    recommendLayout->setContentsMargins(0, 0, 0, 0);
    auto* line2 = new QFrame(recommend_);
    line2->setObjectName(QStringLiteral("Line2"));
    line2->setFrameShape(QFrame::HLine);
    auto* recommendRow = new QHBoxLayout;
    auto* strRecommend = NamedLabel(recommend_, "strRecommend");
    strRecommend->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* cmdDownload = new QPushButton(recommend_);
    cmdDownload->setObjectName(QStringLiteral("CmdDownload"));
    cmdDownload->setMinimumSize(Px(2535), Px(375));
    recommendRow->addWidget(strRecommend, 1);
    recommendRow->addWidget(cmdDownload);
    recommendLayout->addWidget(line2);
    recommendLayout->addLayout(recommendRow);
    // Stays hidden until Finish receives a decision that has a download address.
    recommend_->hide();

    auto* head = new QHBoxLayout;
    head->addWidget(imgNet_, 0, Qt::AlignTop);
    head->addWidget(strDesc, 1);
    auto* status = new QHBoxLayout;
    status->addWidget(strStatus);
    status->addWidget(lblStatus_, 1);
    status->addWidget(cmdGo_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
    layout->addLayout(head);
    layout->addWidget(line1);
    layout->addLayout(status);
    layout->addWidget(lblReason_);
    layout->addWidget(frmVer);
    layout->addWidget(recommend_);
    // Ties the window to its size hint, so it grows when the reason or the download row appears
    // and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(Px(5040));
    foundation::ApplyTextSetters(this, kCheckVersionTexts);

    timerNet_ = new QTimer(this);
    timerNet_->setObjectName(QStringLiteral("TimerNet"));
    timerNet_->setInterval(500);
    connect(timerNet_, &QTimer::timeout, this, [this] {
        // Being static, the counter is shared by successive windows too. It runs 1, 2, 3, 0 at
        // half a second a step, a full round in two seconds.
        static int netFrame = 0;  // not reset between checks
        netFrame = (netFrame + 1) % 4;
        imgNet_->setPixmap(NetPicture(netFrame));
    });
    timeout_ = new QTimer(this);
    timeout_->setSingleShot(true);
    connect(timeout_, &QTimer::timeout, this, [this] { Finish({}, {CheckFailure::TimedOut, {}}); });
    connect(downloader_, &Downloader::Finished, this, [this](const QByteArray& document, const CheckProblem& problem) {
        // An answer that comes after the window gave up must not replace the time-out already
        // shown.
        if (waiting_) Finish(document, problem);
    });
    connect(cmdGo_, &QPushButton::clicked, this, &CheckVersion::Check);
    connect(cmdDownload, &QPushButton::clicked, this, &CheckVersion::Download);
}

void CheckVersion::Check() {
    lblStatus_->setText(foundation::LanguageText("ICV901"));
    // Versions of an earlier check would read as this check's answer.
    lblPubVer_->setText(QStringLiteral("-"));
    lblPrvVer_->setText(QStringLiteral("-"));
    lblReason_->clear();
    lblReason_->hide();
    // Both steps are undone by EndCheck, which the refusal below also reaches through Finish.
    timerNet_->start();
    cmdGo_->setEnabled(false);
    // The window gives up first; the read itself ends when nothing has come
    // for twice that long, so that a server that never answers cannot keep
    // the reader busy for good.
    if (auto refused = downloader_->Start(foundation::QText(UpdateDescriptionAddress()), 2 * timeoutMs_);
        refused.failure != CheckFailure::None) {
        // Busy is an ordinary case here: with the default limit the window gives up after 30 s and
        // enables the button, while the old read may go on until 60 s pass without data. A new
        // check in between is refused.
        Finish({}, refused);
        return;
    }
    // Set only once the read was accepted; its signals come later from the event loop, so none is
    // missed.
    waiting_ = true;
    timeout_->start(timeoutMs_);
}

// Reached from a refused start, from the time-out and from the downloader's answer. Clearing
// waiting_ and stopping the timer first ensures that one check is reported once, whichever comes
// first.
void CheckVersion::Finish(const QByteArray& document, const CheckProblem& problem) {
    waiting_ = false;
    timeout_->stop();
    const auto description =
        problem.failure == CheckFailure::None
            ? ParseUpdateDescription(std::string_view(document.constData(), static_cast<std::size_t>(document.size())))
            : std::nullopt;
    // Empty both when the read failed and when the text could not be parsed; the second case
    // arrives without a problem and is named NotADescription below.
    if (!description) {
        lblStatus_->setText(foundation::LanguageText("ICV902"));
        CheckProblem shown = problem;
        if (shown.failure == CheckFailure::None) shown.failure = CheckFailure::NotADescription;
        // Rounds up to whole seconds: 30000 ms gives "30 s", 1500 ms gives (1500 + 999) / 1000 =
        // "2 s", so a short limit never reads as 0.
        if (shown.failure == CheckFailure::TimedOut) shown.detail = std::to_string((timeoutMs_ + 999) / 1000) + " s";
        lblReason_->setText(foundation::QText(CheckProblemText(shown)));
        lblReason_->show();
        EndCheck();
        return;
    }
    lblStatus_->setText(foundation::LanguageText("ICV903"));
    const bool runningPrivate = QString::fromStdString(foundation::GetReleaseSuffix()).toUpper().contains(QLatin1String("PRIVATE"));
    const std::string full = foundation::GetFullVersion();
    // Takes the number after the last dot: "2.10.57" gives 57. Without a dot rfind returns npos,
    // npos + 1 wraps to 0 and the whole text is read; text without leading digits gives 0.
    const int revision = std::atoi(full.substr(full.rfind('.') + 1).c_str());
    const auto decision = DecideUpdate(*description, runningPrivate, revision);
    // The labels are still Cp1252 bytes here, so they are converted before Qt gets them; byte E9
    // becomes C3 A9.
    lblPubVer_->setText(foundation::QText(foundation::Cp1252ToUtf8(decision.publicLabel)));
    lblPrvVer_->setText(foundation::QText(foundation::Cp1252ToUtf8(decision.latestLabel)));
    lblStatus_->setText(foundation::LanguageText(decision.statusKey.c_str()));
    if (decision.downloadAddress) {
        downloadUrl_ = foundation::QText(foundation::Cp1252ToUtf8(*decision.downloadAddress));
        recommend_->show();
    }
    EndCheck();
}

void CheckVersion::EndCheck() {
    timerNet_->stop();
    cmdGo_->setEnabled(true);
    // The timer may have stopped on any frame, so the picture at rest is set by hand.
    imgNet_->setPixmap(NetPicture(0));
}

void CheckVersion::Download() {
    // Empty until a check has found a download address.
    if (downloadUrl_.isEmpty()) return;
    const std::string address = DownloadAddress(downloadUrl_.toStdString());
    // The address comes from the network: only a web address is handed to
    // the desktop, which saves the file; nothing downloaded is run.
    OpenAddress(this, foundation::QText(address), true);
}

void ShowCheckVersion(QWidget* owner) {
    // The window lives on the stack and exec() blocks until it is closed. Closing it during a
    // check destroys the downloader too, which aborts the read.
    CheckVersion window(owner);
    window.exec();
}

}  // namespace cvc::settings_ui
