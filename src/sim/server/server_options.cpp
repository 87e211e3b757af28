// tessavox-sim's options. As with the simulator's own, values are read strictly.
#include "sim/server/server_options.h"

#include <QString>

#include <charconv>

namespace sim::server {

namespace {

std::string quoted(std::string_view text)
{
    std::string result;
    result += '"';
    result += text;
    result += '"';
    return result;
}

std::optional<quint16> portNumber(std::string_view text)
{
    unsigned value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size() ||
        value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

std::optional<QHostAddress> listenAddress(std::string_view text)
{
    if (text == "localhost")
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress address;
    if (!address.setAddress(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))))
        return std::nullopt;
    return address;
}

}  // namespace

std::optional<std::string> parseServerOptions(const std::vector<std::string_view>& arguments,
                                              ServerOptions& options)
{
    bool ptyAsked = false;
    bool tcpAsked = false;
    bool listenAsked = false;
    std::vector<std::string_view> simArguments;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view word = arguments[i];
        if (word.starts_with("--sim-")) {
            // The simulator's own reader checks names and values; only the value's word
            // is picked up here.
            simArguments.push_back(word);
            if (word.find('=') == std::string_view::npos && isSimOption(word) && i + 1 < arguments.size())
                simArguments.push_back(arguments[++i]);
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        const bool takesValue = name == "--tcp" || name == "--listen";
        if (!takesValue && equals != std::string_view::npos)
            return std::string(name) + " takes no value";
        std::string_view value;
        if (takesValue) {
            if (equals != std::string_view::npos)
                value = word.substr(equals + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                return std::string(name) + (name == "--tcp" ? " needs a port number" : " needs an address");
        }

        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--pty") {
            ptyAsked = true;
        } else if (name == "--tcp") {
            const std::optional<quint16> port = portNumber(value);
            if (!port)
                return "--tcp: " + quoted(value) + " is not a port number from 0 to 65535";
            tcpAsked = true;
            options.tcpPort = *port;
        } else if (name == "--listen") {
            const std::optional<QHostAddress> address = listenAddress(value);
            if (!address)
                return "--listen: " + quoted(value) + " is not an IP address";
            listenAsked = true;
            options.listenAddress = *address;
        } else {
            return quoted(word) + " is not an option of tessavox-sim (see --help)";
        }
    }

    if (options.help || options.version)
        return std::nullopt;
    if (ptyAsked && tcpAsked)
        return "--pty and --tcp exclude each other";
    if (listenAsked && !tcpAsked)
        return "--listen goes with --tcp";
    options.serve = tcpAsked ? ServerOptions::Serve::Tcp : ServerOptions::Serve::Pty;
    return applySimArguments(options.settings, simArguments);
}

std::string serverHelp()
{
    return "Usage: tessavox-sim [--pty|--tcp PORT [--listen ADDRESS]] [--sim-NAME VALUE]...\n"
           "\n"
           "Serves the simulated bench (a Prologix GPIB-USB controller, an HP 8903B audio\n"
           "analyzer on its bus, and the amplifier under test) the way the real controller\n"
           "is reached, so tessavox can run against it. Ends with exit code 0 on SIGINT or\n"
           "SIGTERM; a bad option gives exit code 2.\n"
           "\n"
           "  --pty                     serve a pseudo-terminal (the default) and print its\n"
           "                            path as \"PTY /dev/pts/N\";\n"
           "                            then: tessavox --port /dev/pts/N\n"
           "  --tcp PORT                serve TCP on PORT (0: any free port) and print\n"
           "                            \"TCP 127.0.0.1:PORT\";\n"
           "                            then: tessavox --tcp 127.0.0.1:PORT.\n"
           "                            One client at a time; a newcomer waits its turn.\n"
           "  --listen ADDRESS          the address to serve TCP on (default 127.0.0.1)\n"
           "  --help                    show this help and exit\n"
           "  --version                 show the version and exit\n"
           "\n"
           "The simulated bench (each also as --sim-NAME=VALUE):\n" +
           simOptionsHelp();
}

}  // namespace sim::server
