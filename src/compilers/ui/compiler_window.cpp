/*
 * Shows one compile in a small window with a status label, a phase label and, for the language
 * compiler, a log. The constructor either shows the usage text and marks the window finished, or
 * stores the source path and starts a one-shot timer that calls Compile. Compile runs on the
 * window's own thread and reports through WindowSink, so the setters repaint at once. MarkFinished
 * tags the status label, and the mouse, key and filter handlers test that tag through
 * EndIfFinished before they end the program.
 */
#include "compilers/ui/compiler_window.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include "compilers/compile_common.h"
#include "compilers/language_compiler.h"
#include "compilers/template_compiler.h"
#include "foundation/ui/qt_convert.h"

namespace cvc::compilers {

namespace {

using foundation::Px;
using foundation::QText;

// Sizes are given in twips; 15 twips make one pixel.

const char* const kLanguageUsage = "Usage: CVLFC filename.LS      (see CVLFC.TXT for infos)";
const char* const kTemplateUsage = "Usage: CVPTComp filename.TS   (see CVTPComp.TXT for infos)";

// Strips blanks only; tabs and other white space stay. A text of nothing but blanks comes back
// empty.
QString TrimSpaces(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == u' ') ++start;
    while (end > start && text[end - 1] == u' ') --end;
    return text.mid(start, end - start);
}

}  // namespace

// Passes the compiler's texts on to the window. It keeps a reference, so it must not outlive the
// window, and it needs the friend declaration because SetStatus and SetPercent are private.
class WindowSink : public CompileSink {
public:
    explicit WindowSink(CompilerWindow& window) : window_(window) {}
    void SetStatus(const std::string& text) override { window_.SetStatus(QText(text)); }
    void SetPercent(const std::string& text) override { window_.SetPercent(QText(text)); }
    void AppendLog(const std::string& text) override { window_.AppendLog(QText(text)); }

private:
    CompilerWindow& window_;
};

CompilerWindow::CompilerWindow(CompilerKind kind, const QString& commandLine, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      kind_(kind) {
    setObjectName("Main");
    const bool language = kind == CompilerKind::Language;
    setWindowTitle(language ? "Corvid Language Compiler v2.0.6" : "Corvid Cratemax HTML Template Compiler v1.2.1");

    status_ = new QLabel(this);
    status_->setObjectName("Status");
    percent_ = new QLabel(this);
    percent_->setObjectName("Percent");
    for (QLabel* label : {status_, percent_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setFixedHeight(Px(255));
        label->installEventFilter(this);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(status_);
    layout->addWidget(percent_);
    if (language) {
        status_->setText("Could not run CVLFC... No source file given...");
        status_->setStyleSheet("QLabel { border: 1px solid black; color: rgb(0, 255, 0); background: rgb(0, 64, 0); }");
        percent_->setStyleSheet("QLabel { border: 1px solid black; color: white; background: black; }");
        log_ = new QPlainTextEdit(this);
        log_->setObjectName("txtStatus");
        log_->setReadOnly(true);
        log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        log_->setFixedHeight(Px(2295));
        log_->installEventFilter(this);
        layout->setContentsMargins(Px(120), Px(120), Px(120), 0);
        // At 15 twips a pixel this is 48 - 24 - 17 = 7 pixels between the phase label and the log.
        layout->addSpacing(Px(720) - Px(360) - Px(255));
        layout->addWidget(log_);
        layout->addStretch();
        designedWidth_ = Px(4695);
        setFixedSize(Px(4695), Px(3120));
    } else {
        status_->setText("Could not run CVTPComp... No source file given...");
        layout->setContentsMargins(Px(120), Px(120), Px(120), 0);
        layout->addStretch();
        designedWidth_ = Px(4680);
        setFixedSize(Px(4680), Px(705));
    }
    // Needs the layout and designedWidth_, so it comes after both branches have set them.
    FitTexts();

    startCompile_ = new QTimer(this);
    startCompile_->setObjectName("StartCompile");
    // The timer fires only once the event loop runs, which gives the window a chance to appear
    // before Compile blocks that loop.
    startCompile_->setInterval(50);
    startCompile_->setSingleShot(true);
    connect(startCompile_, &QTimer::timeout, this, [this] {
        startCompile_->stop();
        Compile();
    });

    const QString trimmed = TrimSpaces(commandLine);
    // A '?' anywhere in the command line asks for the usage text. No timer is started then, and
    // the window is finished from the outset.
    if (trimmed.isEmpty() || trimmed.contains(u'?')) {
        SetStatus(language ? kLanguageUsage : kTemplateUsage);
        MarkFinished();
        SetPercent(QString::fromUtf8(kClickToExit.data(), static_cast<qsizetype>(kClickToExit.size())));
        if (language) setFixedHeight(Px(1020));
        return;
    }
    // The whole command line is one path, so a name with blanks works without quotes, and two
    // arguments are read as a single name.
    source_ = std::filesystem::path(TrimSpaces(trimmed).toStdString());
    SetStatus("Compiling " + trimmed + "...");
    if (language) AppendLog("Compiling " + trimmed + "...\r\n");
    startCompile_->start();
}

// Blocks until the compile is over. The result is dropped because the sink has already shown the
// outcome; success and failure both leave the window finished.
void CompilerWindow::Compile() {
    WindowSink sink(*this);
    if (kind_ == CompilerKind::Language) {
        CompileLanguageSource(source_, sink);
    } else {
        CompileTemplateSource(source_, sink);
    }
    MarkFinished();
}

void CompilerWindow::AppendLog(const QString& text) {
    // The template compiler has no log, so its text is dropped here.
    if (!log_) return;
    QString shown = text;
    shown.replace("\r\n", "\n");
    // insertPlainText writes at the cursor and replaces a selection, and the user may have moved
    // either, so the cursor goes to the end first.
    log_->moveCursor(QTextCursor::End);
    log_->insertPlainText(shown);
    log_->moveCursor(QTextCursor::End);
    log_->ensureCursorVisible();
    repaint();
}

bool CompilerWindow::IsFinished() const { return status_->property("tag").toString() == "stop"; }

// Compile holds the event loop, so a normal update would not show until it ends; repaint draws the
// text now.
void CompilerWindow::SetStatus(const QString& text) {
    status_->setText(text);
    FitTexts();
    status_->repaint();
}

void CompilerWindow::SetPercent(const QString& text) {
    percent_->setText(text);
    FitTexts();
    percent_->repaint();
}

// The window keeps its designed height and widens, up to the screen's width,
// for a status or phase text longer than its labels.
void CompilerWindow::FitTexts() {
    const QMargins margins = layout()->contentsMargins();
    // The label that needs more room decides, with its frame and 8 spare pixels. If that comes to
    // 400, margins of 8 on both sides make the window 416 wide.
    int needed = 0;
    for (QLabel* label : {status_, percent_})
        needed = std::max(needed, label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->frameWidth() + 8);
    int wide = std::max(designedWidth_, needed + margins.left() + margins.right());
    // The inner max keeps the designed width even on a narrower screen. A shorter text later
    // narrows the window again.
    if (const QScreen* screen = this->screen()) wide = std::min(wide, std::max(designedWidth_, screen->availableGeometry().width()));
    if (wide != width()) setFixedWidth(wide);
}

void CompilerWindow::MarkFinished() { status_->setProperty("tag", "stop"); }

// Emitting after close() relies on the window still existing: WA_DeleteOnClose is not set, and
// RunCompilerProgram keeps the window on its stack.
bool CompilerWindow::EndIfFinished() {
    if (!IsFinished()) return false;
    close();
    emit Ended();
    return true;
}

void CompilerWindow::mousePressEvent(QMouseEvent* event) {
    if (!EndIfFinished()) QWidget::mousePressEvent(event);
}

void CompilerWindow::keyPressEvent(QKeyEvent* event) {
    if (!EndIfFinished()) QWidget::keyPressEvent(event);
}

// The log takes key presses for itself, so they are caught here before they reach it. Returning
// true swallows the event, so the window does not handle the same click or key again.
bool CompilerWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool click = event->type() == QEvent::MouseButtonPress && (watched == status_ || watched == percent_);
    const bool key = event->type() == QEvent::KeyPress && watched == log_;
    if ((click || key) && EndIfFinished()) return true;
    return QWidget::eventFilter(watched, event);
}

// QApplication keeps using argc and argv, so both must stay valid until this returns. The program
// name is skipped and the other arguments are joined with single blanks.
int RunCompilerProgram(int& argc, char** argv, CompilerKind kind) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(1);
    CompilerWindow window(kind, arguments.join(' '));
    QObject::connect(&window, &CompilerWindow::Ended, &app, &QApplication::quit);
    window.show();
    app.exec();
    return 0;
}

}  // namespace cvc::compilers
