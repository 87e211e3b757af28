// The signals that ask a program to end (SIGINT, SIGTERM, SIGHUP: a ^C, a
// kill, a closing terminal, a logout or a shutdown), turned into a call on the
// windows' thread, so the program ends as its operator would end it: the
// measurement stopped, the analyzer left in standby and let go. The first such
// signal is handed on; a second one ends the process at once, as if nothing
// had caught it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

// Catches the three signals while it lives. onSignal(number) runs on the
// event loop of the thread that made it; `stop`, when given, is set at once
// from the signal handler itself, so a measurement waiting on another thread
// stops even while this thread is busy. One at a time.
class EndSignals {
public:
    explicit EndSignals(std::function<void(int number)> onSignal, std::atomic<bool>* stop = nullptr);
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The signal taken, 0 for none.
    int taken() const;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform
