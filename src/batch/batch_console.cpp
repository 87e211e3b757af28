// Standard output and error of a batch run, and the progress line.
#include "batch/batch_console.h"

#include "core/number_text.h"
#include "core/one_line.h"
#include "platform/host.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Every byte, or the error that stopped the write. Written straight to the
// descriptor, with no buffer that could hold back a failure until later.
int writeTo(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t put = ::write(descriptor, text.data(), text.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (put == 0)
            return EIO;
        text.remove_prefix(std::size_t(put));
    }
    return 0;
}

}  // namespace

void guardStandardStreams()
{
    std::signal(SIGPIPE, SIG_IGN);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open takes the lowest free number, which is this one. Read-only, so
        // that writing to it still fails as it did while it was closed.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held != -1 && held != stream)
            ::close(held);
    }
}

namespace {

// Byte by byte, so nothing after the line is taken from a reader that may
// run on; a stop is looked for every tenth of a second.
std::optional<std::string> readLine(int descriptor)
{
    std::string line;
    for (;;) {
        pollfd waiting{descriptor, POLLIN, 0};
        const int ready = poll(&waiting, 1, 100);
        if (platform::stopRequested())
            return std::nullopt;
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue;
        char byte = 0;
        const ssize_t got = read(descriptor, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (byte == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        line += byte;
    }
}

}  // namespace

BatchConsole processConsole()
{
    BatchConsole console;
    console.out = [](std::string_view text) { return writeTo(STDOUT_FILENO, text); };
    console.err = [](std::string_view text) { return writeTo(STDERR_FILENO, text); };
    console.in = [] { return readLine(STDIN_FILENO); };
    console.errIsTerminal = isatty(STDERR_FILENO) == 1;
    console.outDescriptor = STDOUT_FILENO;
    return console;
}

BatchProgress::BatchProgress(BatchConsole console) : console_(std::move(console)) {}

void BatchProgress::phase(int number, int count, const std::string& name)
{
    phaseName_ = name;
    show("phase " + std::to_string(number) + " of " + std::to_string(count) + ": " + name);
}

void BatchProgress::points(int done, int total)
{
    show(phaseName_ + ": " + std::to_string(done) + " of " + std::to_string(total) + " points");
}

void BatchProgress::steps(int done, std::optional<double> thdPercent)
{
    show(phaseName_ + ": " + std::to_string(done) + (done == 1 ? " step" : " steps") + ", THD+N "
         + (thdPercent ? formatNumber(*thdPercent, "0.0###") + " %" : std::string("not measured")));
}

void BatchProgress::message(std::string_view text)
{
    clearLine();
    console_.err(visibleControls(oneLine(text)) + "\n");
}

void BatchProgress::finish()
{
    clearLine();
}

void BatchProgress::show(const std::string& text)
{
    if (!console_.errIsTerminal) {
        console_.err(text + "\n");
        return;
    }
    // Drawn over the line before; blanks cover what a longer one left.
    std::string line = "\r" + text;
    if (text.size() < shownLength_)
        line += std::string(shownLength_ - text.size(), ' ') + "\r" + text;
    console_.err(line);
    shownLength_ = text.size();
}

void BatchProgress::clearLine()
{
    if (shownLength_ == 0)
        return;
    console_.err("\r" + std::string(shownLength_, ' ') + "\r");
    shownLength_ = 0;
}
