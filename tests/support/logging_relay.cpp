// The relay: plain sockets and poll on a thread, so it serves while the test's
// own thread waits on a child process.
#include "logging_relay.h"

#include <cerrno>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// As the program and the simulator set their own sockets: no byte waits for
// another to fill a packet, so the relay adds no delay of its own.
void sendAtOnce(int socket)
{
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool sendAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(std::size_t(put));
    }
    return true;
}

}  // namespace

LoggingRelay::LoggingRelay(std::uint16_t benchPort) : benchPort_(benchPort)
{
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        return;
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listening_ == -1 || ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listening_, 4) != 0
        || ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoggingRelay::~LoggingRelay()
{
    if (thread_.joinable()) {
        const char stop = 's';
        [[maybe_unused]] const ssize_t put = ::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (const int descriptor : {listening_, wake_[0], wake_[1]})
        if (descriptor != -1)
            ::close(descriptor);
}

std::string LoggingRelay::sent() const
{
    const std::lock_guard lock(mutex_);
    return sent_;
}

void LoggingRelay::serve()
{
    for (;;) {
        pollfd waits[2] = {{listening_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents != 0)
            return;
        const int program = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (program == -1)
            continue;
        sendAtOnce(program);
        relay(program);
        ::close(program);
    }
}

void LoggingRelay::relay(int program)
{
    const int bench = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(benchPort_);
    if (bench == -1 || ::connect(bench, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (bench != -1)
            ::close(bench);
        return;
    }
    sendAtOnce(bench);
    std::string line;  // what the program sent since its last line end
    for (;;) {
        pollfd waits[3] = {{program, POLLIN, 0}, {bench, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waits, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waits[2].revents != 0)
            break;
        char buffer[4096];
        if (waits[0].revents != 0) {
            const ssize_t got = ::recv(program, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;  // the program hung up: the run is over
            const std::string_view bytes(buffer, std::size_t(got));
            {
                const std::lock_guard lock(mutex_);
                sent_.append(bytes);
            }
            for (const char c : bytes) {
                if (c != '\n') {
                    line += c;
                    continue;
                }
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (action_)
                    action_(line);
                line.clear();
            }
            if (!sendAll(bench, bytes))
                break;
        }
        if (waits[1].revents != 0) {
            const ssize_t got = ::recv(bench, buffer, sizeof buffer, 0);
            if (got <= 0 || !sendAll(program, std::string_view(buffer, std::size_t(got))))
                break;
        }
    }
    ::close(bench);
}
