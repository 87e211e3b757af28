// Option parsing for the tessavox executable.
#include "app/command_line.h"

#include "link/link_options.h"
#include "platform/command_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

QList<QCommandLineOption> ownOptions()
{
    return {
        {QStringLiteral("help"), QStringLiteral("show this text and exit")},
        {QStringLiteral("version"), QStringLiteral("show the program's version and exit")},
    };
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    QCommandLineParser parser;
    const platform::ParsedCommandLine parsed =
        platform::parseCommandWords(parser, ownOptions() + linkCommandOptions(), arguments);
    line.tailWords = parsed.tailWords;
    line.error = parsed.error;
    if (!line.error.isEmpty())
        return line;
    line.help = parser.isSet(QStringLiteral("help"));
    line.version = parser.isSet(QStringLiteral("version"));
    line.error = takeLinkOptions(parser, line.link);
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
           + QStringLiteral("\nOther options:\n") + platform::optionHelpLines(ownOptions())
           + QStringLiteral("  --                      every later word belongs to the command tail\n");
}
