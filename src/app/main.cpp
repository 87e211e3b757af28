// Start-up: options, the application object, the main window; exit code 0.
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/start_up.h"

#include <QApplication>

#include <cstdio>

namespace {

QStringList rawArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char** argv)
{
    // Options are checked before any window system is touched, so --help,
    // --version and a bad option work without a display.
    const CommandLine early = parseCommandLine(rawArguments(argc, argv));
    if (!early.error.isEmpty()) {
        std::fprintf(stderr, "tessavox: %s\n", qPrintable(early.error));
        return 2;
    }
    if (early.help) {
        std::fputs(qPrintable(commandLineHelp()), stdout);
        return 0;
    }
    if (early.version) {
        std::printf("%s\n", programTitle);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessavox"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt has taken out its own arguments by now; what remains is ours.
    return runTessavox(application.arguments().mid(1));
}
