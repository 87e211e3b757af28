// The pseudo-terminal front end: POSIX pty calls, non-blocking master, raw mode.
#include "sim/server/pty_server.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim::server {

namespace {

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool setFlag(int fd, int getCommand, int setCommand, int flag)
{
    const int flags = ::fcntl(fd, getCommand);
    return flags != -1 && ::fcntl(fd, setCommand, flags | flag) != -1;
}

}  // namespace

PtyServer::PtyServer(BenchFeed& feed, QObject* parent) : QObject(parent), feed_(feed)
{
    connect(&feed_, &BenchFeed::answer, this, &PtyServer::send);
}

PtyServer::~PtyServer()
{
    delete readable_;
    delete writable_;
    if (slave_ != -1)
        ::close(slave_);
    if (master_ != -1)
        ::close(master_);
}

bool PtyServer::open(QString* error)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ == -1) {
        *error = systemError("posix_openpt");
        return false;
    }
    if (!setFlag(master_, F_GETFD, F_SETFD, FD_CLOEXEC) ||
        !setFlag(master_, F_GETFL, F_SETFL, O_NONBLOCK)) {
        *error = systemError("fcntl");
        return false;
    }
    if (::grantpt(master_) == -1 || ::unlockpt(master_) == -1) {
        *error = systemError("grantpt/unlockpt");
        return false;
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        *error = systemError("ptsname");
        return false;
    }
    path_ = QString::fromLocal8Bit(name);

    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ == -1) {
        *error = systemError(name);
        return false;
    }
    // Raw: no echo, no line editing, LF and CR pass unchanged both ways. A client
    // such as QSerialPort sets raw mode of its own; one that does not gets this.
    termios tio{};
    if (::tcgetattr(slave_, &tio) == -1) {
        *error = systemError("tcgetattr");
        return false;
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave_, TCSANOW, &tio) == -1) {
        *error = systemError("tcsetattr");
        return false;
    }

    readable_ = new QSocketNotifier(master_, QSocketNotifier::Read);
    connect(readable_, &QSocketNotifier::activated, this, &PtyServer::readClient);
    writable_ = new QSocketNotifier(master_, QSocketNotifier::Write);
    writable_->setEnabled(false);
    connect(writable_, &QSocketNotifier::activated, this, &PtyServer::flushPending);
    return true;
}

void PtyServer::readClient()
{
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(master_, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, got);
            continue;
        }
        if (got == -1 && errno == EINTR)
            continue;
        break;  // drained (EAGAIN), or nothing to read
    }
    // With the cable pulled the bytes go nowhere: the bench stops answering.
    if (!bytes.isEmpty())
        feed_.take(bytes);
}

void PtyServer::send(const QByteArray& bytes)
{
    // Beyond what the controller could queue, answers are lost, as with a full buffer.
    if (master_ == -1 || pending_.size() + bytes.size() > static_cast<qsizetype>(maxQueuedBytes))
        return;
    pending_ += bytes;
    flushPending();
}

void PtyServer::flushPending()
{
    while (!pending_.isEmpty()) {
        const ssize_t put = ::write(master_, pending_.constData(), static_cast<std::size_t>(pending_.size()));
        if (put > 0) {
            pending_.remove(0, put);
            continue;
        }
        if (put == -1 && errno == EINTR)
            continue;
        if (put == -1 && errno == EAGAIN) {
            // No client reads and the terminal is full: go on when it has room.
            writable_->setEnabled(true);
            return;
        }
        pending_.clear();
        break;
    }
    writable_->setEnabled(false);
}

}  // namespace sim::server
