// Option parsing for the tessavox executable.
#include "app/command_line.h"

#include "history/history_command.h"
#include "link/link_options.h"
#include "platform/command_options.h"

#include <QCommandLineParser>
#include <QtGlobal>

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    QCommandLineParser parser;
    const platform::CommandLineRead read = platform::readCommandLine(
        parser, arguments, {linkOptionGroup(line.link), historyRecordingGroup(line.history)});
    line.help = read.help;
    line.version = read.version;
    line.tailWords = read.tailWords;
    line.error = read.error;
    return line;
}

QString commandLineHelp()
{
    return QStringLiteral("Usage: tessavox [options] [DEVICE-INDEX [GPIB-ADDRESS]]\n"
                          "\n"
                          "Tests an audio amplifier with an HP 8903B audio analyzer reached through a\n"
                          "Prologix GPIB-USB controller.\n"
                          "\n"
                          "DEVICE-INDEX   the controller's USB device index (default 0)\n"
                          "GPIB-ADDRESS   the analyzer's GPIB primary address (default 28)\n"
                          "               Both are read at every GPIB CONNECT.\n"
                          "\n")
           + linkOptionsHelp()
           + QStringLiteral("\nTest history: every completed RUN ALL TESTS and every SAVE DATAFILE is recorded\n")
           + historyRecordingHelp()
           + QStringLiteral("\nOther options:\n") + platform::optionHelpLines(platform::helpAndVersionOptions())
           + QStringLiteral("  --                      every later word belongs to the command tail\n");
}

bool displayAvailable(const QString& display, const QString& waylandDisplay, const QString& platform)
{
    if (!display.isEmpty() || !waylandDisplay.isEmpty())
        return true;
    // "wayland;xcb", or "offscreen:fontengine=freetype": Qt tries each in
    // turn, so one that needs no display server is enough.
    for (const QString& entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (!name.isEmpty() && name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return true;
    }
    return false;
}

bool displayAvailable()
{
    return displayAvailable(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"),
                            qEnvironmentVariable("QT_QPA_PLATFORM"));
}
