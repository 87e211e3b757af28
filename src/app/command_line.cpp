// Option parsing for the tessavox executable.
#include "app/command_line.h"

#include "link/tcp_driver.h"
#include "sim/sim_settings.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double longestReadTimeoutSeconds = 3600;

bool takesValue(const QString& name)
{
    return name == QLatin1String("--port") || name == QLatin1String("--tcp")
           || name == QLatin1String("--read-timeout") || sim::isSimOption(name.toStdString());
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    std::vector<std::string> simArguments;
    QStringList reaches;
    bool optionsEnded = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || !argument.startsWith(QLatin1String("--"))) {
            line.tailWords << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }

        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? argument : argument.left(equals);
        QString value;
        if (takesValue(name)) {
            if (equals >= 0) {
                value = argument.mid(equals + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                line.error = QStringLiteral("option %1 needs a value (try --help)").arg(name);
                return line;
            }
        } else if (equals >= 0) {
            line.error = QStringLiteral("option %1 takes no value (try --help)").arg(name);
            return line;
        }

        if (name == QLatin1String("--help")) {
            line.help = true;
        } else if (name == QLatin1String("--version")) {
            line.version = true;
        } else if (name == QLatin1String("--simulate")) {
            line.link.reach = LinkOptions::Reach::Simulator;
            reaches << name;
        } else if (name == QLatin1String("--port")) {
            if (value.isEmpty()) {
                line.error = QStringLiteral("--port needs the name of a serial port");
                return line;
            }
            line.link.reach = LinkOptions::Reach::Port;
            line.link.portName = value;
            reaches << name;
        } else if (name == QLatin1String("--tcp")) {
            QString problem;
            if (!parseTcpTarget(value, &line.link.tcpHost, &line.link.tcpPort, &problem)) {
                line.error = QStringLiteral("--tcp %1: %2").arg(value, problem);
                return line;
            }
            line.link.reach = LinkOptions::Reach::Tcp;
            reaches << name;
        } else if (name == QLatin1String("--read-timeout")) {
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > longestReadTimeoutSeconds) {
                line.error = QStringLiteral("--read-timeout needs a number of seconds above 0 and "
                                            "at most %1, not \"%2\"")
                                 .arg(longestReadTimeoutSeconds)
                                 .arg(value);
                return line;
            }
            line.link.readTimeout =
                std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
        } else if (sim::isSimOption(name.toStdString())) {
            simArguments.push_back(name.toStdString());
            simArguments.push_back(value.toStdString());
        } else {
            line.error = QStringLiteral("unknown option %1 (try --help)").arg(name);
            return line;
        }
    }

    if (reaches.size() > 1) {
        line.error = QStringLiteral("choose one way to reach the controller, not %1")
                         .arg(reaches.join(QStringLiteral(" and ")));
        return line;
    }
    if (!simArguments.empty()) {
        if (line.link.reach != LinkOptions::Reach::Simulator) {
            line.error = QStringLiteral("%1 only applies with --simulate")
                             .arg(QString::fromStdString(simArguments.front()));
            return line;
        }
        const std::vector<std::string_view> views(simArguments.begin(), simArguments.end());
        if (const auto problem = sim::applySimArguments(line.link.simulator, views)) {
            line.error = QString::fromStdString(*problem);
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
               "How the controller is reached (one of; default: the vendor D2XX library when\n"
               "it is installed, else the DEVICE-INDEX-th FTDI serial port):\n"
               "  --simulate             the built-in bench simulator\n"
               "  --port NAME            a serial port by name, e.g. /dev/ttyUSB0 or a\n"
               "                         pseudo-terminal served by tessavox-sim\n"
               "  --tcp HOST[:PORT]      the Ethernet model of the controller (port 1234)\n"
               "\n"
               "Other options:\n"
               "  --read-timeout SECONDS how long to wait for a reading (default 30)\n"
               "  --help                 show this text and exit\n"
               "  --version              show the program's version and exit\n"
               "  --                     every later word belongs to the command tail\n"
               "\n"
               "Simulator options (with --simulate):\n")
           + QString::fromStdString(sim::simOptionsHelp());
}
