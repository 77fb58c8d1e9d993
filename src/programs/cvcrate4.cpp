// The main program: the archive browser's window.
#include <csignal>
#include <cstdio>

#include <QApplication>
#include <QStringList>

#include "browser/ui/image_lists.h"
#include "browser/ui/main_window.h"
#include "foundation/common.h"
#include "foundation/temp_dir.h"

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write then fails with "File too
    // large" and is reported, its partial file dropped, rather than the
    // system ending the program in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
    // The usage is printed before any window system is needed.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (cvc::browser::ParseCommandLine(arguments).usage) {
        std::fputs(cvc::browser::ProgramUsage().c_str(), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cvcrate4"));
    QApplication::setDesktopFileName(QStringLiteral("cvcrate4"));
    QApplication::setWindowIcon(cvc::browser::ProgramIcon());
    cvc::browser::ShowSettingsFailuresInBoxes();

    int rc = 0;
    {
        cvc::browser::MainWindow window;
        // Qt has taken its own options off the arguments by now.
        if (!window.StartUp(cvc::browser::ParseCommandLine(QApplication::arguments().mid(1)))) {
            cvc::foundation::RemoveTempDir();
            return 0;
        }
        window.show();
        rc = QApplication::exec();
        window.ShutDown();
    }
    cvc::foundation::RemoveTempDir();
    return rc;
}
