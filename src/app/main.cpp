// Start-up: the options, then the window (the application object and the
// main window, exit code 0; exit code 2 where there is no display to open it
// on), or with --batch the run without a window, or with --history the test
// history, which needs no window system at all.
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/start_up.h"
#include "batch/batch_options.h"
#include "batch/batch_run.h"
#include "core/one_line.h"
#include "history/history_command.h"
#include "link/link_options.h"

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

// The window's options, the batch run's with its exit codes, the history's,
// then the simulator's.
QString fullHelp()
{
    return commandLineHelp() + QLatin1Char('\n') + batchOptionsHelp() + QLatin1Char('\n') + historyOptionsHelp()
           + QLatin1Char('\n') + simulatorOptionsHelp();
}

// Options are checked before any window system is touched, so --help,
// --version and a bad option work without a display. Returns the exit code,
// or -1 when the program is to run.
int answerEarly(const QString& error, bool help, bool version)
{
    if (!error.isEmpty()) {
        // A word given may hold a line break or an escape sequence; the line says it as it is.
        std::fprintf(stderr, "tessavox: %s\n", visibleControls(error.toStdString()).c_str());
        return 2;
    }
    if (help) {
        std::fputs(qPrintable(fullHelp()), stdout);
        return 0;
    }
    if (version) {
        std::printf("%s\n", qPrintable(programTitle()));
        return 0;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const QStringList arguments = rawArguments(argc, argv);
    const bool history = historyRequested(arguments);
    if (history && batchRequested(arguments))
        return answerEarly(QStringLiteral("--batch tests and --history reads the test history: give one of them"),
                           false, false);
    if (history) {
        const HistoryCommand early = parseHistoryCommand(arguments);
        const int answered = answerEarly(early.error, early.help, early.version);
        return answered >= 0 ? answered : historyProcessMain(argc, argv);
    }
    if (batchRequested(arguments)) {
        const BatchOptions early = parseBatchOptions(arguments);
        const int answered = answerEarly(early.error, early.help, early.version);
        return answered >= 0 ? answered : batchProcessMain(argc, argv);
    }

    const CommandLine early = parseCommandLine(arguments);
    if (const int answered = answerEarly(early.error, early.help, early.version); answered >= 0)
        return answered;
    if (!displayAvailable()) {
        std::fputs(noDisplayMessage, stderr);
        return noDisplayExitCode;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessavox"));
    // The desktop entry's name, by which a Wayland desktop finds the window's entry and icon.
    QApplication::setDesktopFileName(QStringLiteral(TESSAVOX_APP_ID));
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt has taken out its own arguments by now; what remains is ours.
    return runTessavox(application.arguments().mid(1));
}
