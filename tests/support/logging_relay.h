// A TCP relay between a program under test and a bench served over TCP
// (tessavox-sim --tcp), on a thread of its own: it passes every byte both
// ways and keeps what the program sent, so that a test of a child process can
// see the lines the bench got. It can also act on a line the program sends
// before passing it on, so a test changes the world at a known point of a
// run rather than at a moment it guesses.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class LoggingRelay {
public:
    // Listens on 127.0.0.1 at a free port; each connection made to it is
    // relayed to 127.0.0.1:benchPort.
    explicit LoggingRelay(std::uint16_t benchPort);
    ~LoggingRelay();
    LoggingRelay(const LoggingRelay&) = delete;
    LoggingRelay& operator=(const LoggingRelay&) = delete;

    // The port it listens on; 0 when it could not listen.
    std::uint16_t port() const { return port_; }

    // Called on the relay's thread with each line the program sends (without
    // its line end) before the bench gets it. Set before the program connects.
    void onLine(std::function<void(const std::string& line)> action) { action_ = std::move(action); }

    // Everything the program sent so far.
    std::string sent() const;

private:
    void serve();
    void relay(int program);

    std::uint16_t benchPort_;
    std::uint16_t port_ = 0;
    int listening_ = -1;
    int wake_[2] = {-1, -1};  // written to end the thread
    std::function<void(const std::string&)> action_;
    mutable std::mutex mutex_;
    std::string sent_;
    std::thread thread_;
};
