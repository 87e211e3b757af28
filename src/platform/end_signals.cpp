// A pipe carries the signal's number from its handler, which may do next to
// nothing, to a notifier on the event loop.
#include "platform/end_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<bool>* stopToSet = nullptr;
volatile std::sig_atomic_t signalTaken = 0;

extern "C" void takeEndSignal(int number)
{
    if (signalTaken != 0) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    signalTaken = number;
    if (stopToSet)
        stopToSet->store(true);
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

EndSignals::EndSignals(std::function<void(int number)> onSignal, std::atomic<bool>* stop)
{
    if (signalPipe[0] == -1 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // the signals keep their default: they end the program
    signalTaken = 0;
    stopToSet = stop;
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [onSignal = std::move(onSignal)] {
                         unsigned char byte = 0;
                         while (::read(signalPipe[0], &byte, 1) == 1)
                             if (onSignal)
                                 onSignal(int(byte));
                     });
    struct sigaction action {};
    action.sa_handler = takeEndSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the stop is seen by the waits themselves.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

EndSignals::~EndSignals()
{
    if (!notifier_)
        return;
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(number, SIG_DFL);
    stopToSet = nullptr;
    notifier_.reset();
}

int EndSignals::taken() const
{
    return int(signalTaken);
}

}  // namespace platform
