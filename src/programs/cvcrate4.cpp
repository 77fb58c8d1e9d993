// The main program: the archive browser's window.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "browser/ui/image_lists.h"
#include "browser/ui/main_window.h"
#include "foundation/common.h"
#include "foundation/temp_dir.h"

namespace {

bool AsksForUsage(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/?") == 0 || std::strcmp(argv[i], "/H") == 0 || std::strcmp(argv[i], "/h") == 0)
            return true;
    }
    return false;
}

void PrintUsage() {
    std::printf("%s\n\n", cvc::foundation::ProductCaption().c_str());
    std::printf("Usage: cvcrate4 [/lng] [archive]\n\n");
    std::printf("  archive   a game data archive to open at start\n");
    std::printf("  /lng      show the language chooser at start\n");
    std::printf("  /?, /H    show this help and exit\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksForUsage(argc, argv)) {
        PrintUsage();
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cvcrate4"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvid Cratemax"));
    QApplication::setDesktopFileName(QStringLiteral("cvcrate4"));
    QApplication::setWindowIcon(cvc::browser::ProgramIcon());

    int rc = 0;
    {
        cvc::browser::MainWindow window;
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
