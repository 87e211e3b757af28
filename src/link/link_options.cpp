// Reading the link options, with the checks the program has always made:
// one way to reach the controller, simulator options only with --simulate,
// a read time limit above 0 and at most an hour.
#include "link/link_options.h"

#include "link/tcp_transport.h"
#include "sim/sim_settings.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One hour. This also caps the value quoted in the --read-timeout error text.
constexpr double longestReadTimeoutSeconds = 3600;

QList<QCommandLineOption> reachOptions()
{
    // The same list feeds both the parser and linkOptionsHelp, so the help always shows these
    // four.
    return {
        {QStringLiteral("simulate"), QStringLiteral("the built-in bench simulator")},
        {QStringLiteral("port"),
         QStringLiteral("a serial port by name, e.g. /dev/ttyUSB0 or a pseudo-terminal served by "
                        "tessavox-sim"),
         QStringLiteral("NAME")},
        {QStringLiteral("tcp"), QStringLiteral("the Ethernet model of the controller (port 1234)"),
         QStringLiteral("HOST[:PORT]")},
        {QStringLiteral("read-timeout"), QStringLiteral("how long to wait for a reading (default 30)"),
         QStringLiteral("SECONDS")},
    };
}

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QList<QCommandLineOption> linkCommandOptions()
{
    QList<QCommandLineOption> options = reachOptions();
    // The simulator's names are stored with their leading dashes, which mid(2) strips for the
    // parser. takeLinkOptions adds "--" back before asking isSimOption.
    for (const sim::SimOption& option : sim::simOptions())
        options.append(QCommandLineOption(fromView(option.name).mid(2), fromView(option.description),
                                          fromView(option.valueName)));
    return options;
}

QString takeLinkOptions(const QCommandLineParser& parser, LinkOptions& link)
{
    std::vector<std::string> simArguments;
    QStringList reaches;
    // optionNames repeats a name each time it is given, so this count picks that occurrence's
    // value. For example, "--port a --port b" gives "a", then "b".
    QHash<QString, qsizetype> seen;  // how often each name came so far: its value's index

    for (const QString& name : parser.optionNames()) {
        // Options without a value, such as --simulate, get an empty string here.
        const QString value = parser.values(name).value(seen[name]++);
        const QString shown = QStringLiteral("--") + name;
        if (name == QLatin1String("simulate")) {
            link.reach = LinkOptions::Reach::Simulator;
            // A reach given twice still counts twice, so "--simulate --simulate" is rejected
            // below.
            reaches << shown;
        } else if (name == QLatin1String("port")) {
            if (value.isEmpty())
                return QStringLiteral("--port needs the name of a serial port");
            link.reach = LinkOptions::Reach::Port;
            link.portName = value;
            reaches << shown;
        } else if (name == QLatin1String("tcp")) {
            QString problem;
            if (!parseTcpTarget(value, &link.tcpHost, &link.tcpPort, &problem))
                return QStringLiteral("--tcp %1: %2").arg(value, problem);
            link.reach = LinkOptions::Reach::Tcp;
            reaches << shown;
        } else if (name == QLatin1String("read-timeout")) {
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > longestReadTimeoutSeconds)
                return QStringLiteral("--read-timeout needs a number of seconds above 0 and at most %1, "
                                      "not \"%2\"")
                    .arg(longestReadTimeoutSeconds)
                    .arg(value);
            // Seconds are rounded to milliseconds with a floor of 1 ms. For example, 2.5 gives
            // 2500 ms, and 0.0001 rounds to 0 and becomes 1 ms.
            link.readTimeout = std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
        } else if (sim::isSimOption(shown.toStdString())) {
            // The name and its value are kept as a pair, in command-line order, and applied only
            // after the reach is known.
            simArguments.push_back(shown.toStdString());
            simArguments.push_back(value.toStdString());
        }
        // Any other name is the caller's own option.
    }

    // Fields already written into link are not undone when an error is returned. An empty return
    // means every option was accepted.
    if (reaches.size() > 1)
        return QStringLiteral("choose one way to reach the controller, not %1")
            .arg(reaches.join(QStringLiteral(" and ")));
    if (!simArguments.empty()) {
        if (link.reach != LinkOptions::Reach::Simulator)
            return QStringLiteral("%1 only applies with --simulate")
                .arg(QString::fromStdString(simArguments.front()));
        const std::vector<std::string_view> views(simArguments.begin(), simArguments.end());
        if (const auto problem = sim::applySimArguments(link.simulator, views))
            return QString::fromStdString(*problem);
    }
    return {};
}

}  // namespace

platform::OptionGroup linkOptionGroup(LinkOptions& link)
{
    // The parse callback holds link by reference, so that LinkOptions must outlive the group's use
    // of the callback.
    return {linkCommandOptions(), [&link](const QCommandLineParser& parser) { return takeLinkOptions(parser, link); }};
}

QString linkOptionsHelp()
{
    return QStringLiteral("How the controller is reached (one of; default: the vendor D2XX library when\n"
                          "it is installed, else the DEVICE-INDEX-th FTDI serial port):\n")
           + platform::optionHelpLines(reachOptions());
}

QString simulatorOptionsHelp()
{
    return QStringLiteral("Simulator options (with --simulate):\n")
           + QString::fromStdString(sim::simOptionsHelp());
}
