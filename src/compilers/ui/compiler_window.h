#pragma once
#include <filesystem>

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTimer;

namespace cvc::compilers {

enum class CompilerKind { Language, Template };

// The one window of CVLFC and CVTPComp: it takes the source path from the
// command line, compiles it once shortly after it is shown, and ends the
// program at the first click or key press once it is finished.
class CompilerWindow : public QWidget {
    Q_OBJECT

public:
    CompilerWindow(CompilerKind kind, const QString& commandLine, QWidget* parent = nullptr);

    // Runs the compile of the source named on the command line.
    void Compile();
    // Language compiler only: adds text (with its own line breaks) to the log.
    void AppendLog(const QString& text);
    // The status label is tagged "stop": a click or key now ends the program.
    bool IsFinished() const;

signals:
    void Ended();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetStatus(const QString& text);
    void SetPercent(const QString& text);
    void MarkFinished();
    bool EndIfFinished();
    void FitTexts();

    CompilerKind kind_;
    std::filesystem::path source_;
    QLabel* status_ = nullptr;
    QLabel* percent_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QTimer* startCompile_ = nullptr;
    int designedWidth_ = 0;

    friend class WindowSink;
};

// The whole of CVLFC and CVTPComp: the window over the command line's
// arguments until it ends. The outcome is shown in the window; the exit
// status never tells it.
int RunCompilerProgram(int& argc, char** argv, CompilerKind kind);

}  // namespace cvc::compilers
