// tessavox-sim: the simulated bench as a program of its own, served on a
// pseudo-terminal or a TCP port, so tessavox (or a test) reaches it through the
// same serial or TCP driver as the real controller.
#include "core/version.h"
#include "sim/server/bench_feed.h"
#include "sim/server/pty_server.h"
#include "sim/server/quit_signals.h"
#include "sim/server/server_options.h"
#include "sim/server/tcp_server.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

using namespace sim::server;

namespace {

// The first line on stdout tells where to connect; whoever started the program may be
// waiting for it on a pipe, so it goes out at once.
void announce(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int failed(const QString& message)
{
    std::fprintf(stderr, "tessavox-sim: %s\n", qPrintable(message));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    ServerOptions options;
    if (const auto error = parseServerOptions(arguments, options)) {
        std::fprintf(stderr, "tessavox-sim: %s\n", error->c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(serverHelp().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("tessavox-sim %s\n", programVersion);
        return 0;
    }

    // A client that vanishes mid-answer must not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication application(argc, argv);
    QString problem;
    if (!quitOnSignals(&problem))
        return failed(problem);

    BenchFeed feed(options.settings);
    std::unique_ptr<PtyServer> pty;
    std::unique_ptr<TcpServer> tcp;
    if (options.serve == ServerOptions::Serve::Pty) {
        pty = std::make_unique<PtyServer>(feed);
        if (!pty->open(&problem))
            return failed(problem);
        announce(QStringLiteral("PTY ") + pty->clientPath());
    } else {
        tcp = std::make_unique<TcpServer>(feed);
        if (!tcp->listen(options.listenAddress, options.tcpPort, &problem))
            return failed(problem);
        announce(QStringLiteral("TCP ") + tcp->endpoint());
    }
    return QCoreApplication::exec();
}
