// Option parsing for the tessavox executable.
#include "app/command_line.h"

#include "history/history_command.h"
#include "link/link_options.h"
#include "platform/command_options.h"

#include <QCommandLineParser>
#include <QtGlobal>

#include <utility>

namespace {

QList<QCommandLineOption> stationOptions()
{
    return {
        platform::valueOption("save-to", "DIR",
                              "the results folder: TEST AMPLIFIER saves each unit's files there (made when "
                              "missing), instead of the one the settings file keeps"),
        platform::valueOption("limits", "FILE",
                              "pass/fail limits that judge TEST AMPLIFIER, the batch run's limits file, "
                              "instead of the one the settings file keeps"),
    };
}

// Each given with a name; whether it can be used is told in the window,
// where it can be chosen again.
platform::OptionGroup stationGroup(CommandLine& line)
{
    return {stationOptions(), [&line](const QCommandLineParser& parser) -> QString {
                const std::pair<const char*, QString*> paths[] = {{"save-to", &line.saveTo},
                                                                  {"limits", &line.limitsPath}};
                for (const auto& [name, path] : paths) {
                    const QString key = QString::fromLatin1(name);
                    if (!parser.isSet(key))
                        continue;
                    *path = parser.value(key);
                    if (path->isEmpty())
                        return QStringLiteral("--%1 needs %2").arg(key, key == QLatin1String("save-to")
                                                                           ? QStringLiteral("a folder")
                                                                           : QStringLiteral("a file name"));
                }
                return {};
            }};
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    QCommandLineParser parser;
    const platform::CommandLineRead read = platform::readCommandLine(
        parser, arguments, {linkOptionGroup(line.link), historyRecordingGroup(line.history), stationGroup(line)});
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
           + QStringLiteral("\nTest history: every TEST AMPLIFIER, every completed RUN ALL TESTS and every\nSAVE DATAFILE is recorded\n")
           + historyRecordingHelp()
           + QStringLiteral("\nThe station: TEST AMPLIFIER saves each unit's data file, power file, report\n"
                            "and JSON into the results folder, named from the serial and the start in\n"
                            "UTC (SN42_20261215T033012Z.csv), and judges the run by the limits file:\n")
           + platform::optionHelpLines(stationOptions())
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
