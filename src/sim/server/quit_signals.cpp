// The self-pipe: the handler only writes a byte, which wakes the event loop.
#include "sim/server/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sim::server {

namespace {

int wakeWrite = -1;

extern "C" void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    const ssize_t put = ::write(wakeWrite, &byte, 1);
    static_cast<void>(put);  // a full pipe already holds a wake-up
    errno = saved;
}

}  // namespace

bool quitOnSignals(QString* error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == -1) {
        *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    wakeWrite = fds[1];
    const int wakeRead = fds[0];

    auto* notifier = new QSocketNotifier(wakeRead, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [wakeRead] {
        char bytes[16];
        while (::read(wakeRead, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) == -1 || ::sigaction(SIGTERM, &action, nullptr) == -1) {
        *error = QStringLiteral("sigaction: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

}  // namespace sim::server
