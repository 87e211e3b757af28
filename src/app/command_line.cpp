// Option parsing for the tessavox executable.
#include "app/command_line.h"

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (optionsEnded || !argument.startsWith(QLatin1String("--"))) {
            line.tailWords << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--help")) {
            line.help = true;
        } else if (argument == QLatin1String("--version")) {
            line.version = true;
        } else if (argument == QLatin1String("--simulate")) {
            line.simulate = true;
        } else {
            line.error = QStringLiteral("unknown option %1 (try --help)").arg(argument);
            return line;
        }
    }
    return line;
}

QString commandLineHelp()
{
    return QStringLiteral(
        "Usage: tessavox [options] [DEVICE-INDEX [GPIB-ADDRESS]]\n"
        "\n"
        "Tests an audio amplifier with an HP 8903B audio analyzer reached through a\n"
        "Prologix GPIB-USB controller.\n"
        "\n"
        "DEVICE-INDEX   the controller's USB device index (default 0)\n"
        "GPIB-ADDRESS   the analyzer's GPIB primary address (default 28)\n"
        "               Both are read at every GPIB CONNECT.\n"
        "\n"
        "Options:\n"
        "  --simulate   run against the built-in bench simulator\n"
        "  --help       show this text and exit\n"
        "  --version    show the program's version and exit\n"
        "  --           end of options: every later word belongs to the command tail\n");
}
