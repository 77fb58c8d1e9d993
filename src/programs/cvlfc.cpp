// CVLFC: compiles the language source named on the command line.
#include <QApplication>
#include <QStringList>

#include "compilers/ui/compiler_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(1);
    cvc::compilers::CompilerWindow window(cvc::compilers::CompilerKind::Language, arguments.join(' '));
    QObject::connect(&window, &cvc::compilers::CompilerWindow::Ended, &app, &QApplication::quit);
    window.show();
    app.exec();
    // The outcome is shown in the window; the exit status never tells it.
    return 0;
}
