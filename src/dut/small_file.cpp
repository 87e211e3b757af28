/*
 * Reads a small file whole, once it is known to be a plain file within a byte limit, and holds the
 * text helpers the INI readers share: a strict number parse, lower-casing of A to Z, trimming of
 * blanks and quoting through visibleControls. readSmallFile opens without blocking, takes the type
 * and size from the open descriptor, then reads at most one byte past the limit. Every refusal
 * goes through one lambda that sets the problem and clears the bytes.
 */
#include "dut/small_file.h"

#include "core/one_line.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<double> plainNumber(std::string_view text)
{
    // std::from_chars takes no leading "+", so one is dropped here; "++5" still fails.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A lone "+" is empty by now and refused. "inf" and "nan" parse but fail isfinite. "1e999"
    // gives an error. "20 " stops short of the end and is refused, which is why callers trim
    // first.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace small_file {

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    // Only bytes A to Z change, so the bytes of a UTF-8 character pass through untouched.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

// The result views the caller's text, so that text must outlive it. CR and LF are not trimmed.
std::string_view withoutBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

QString shown(std::string_view text)
{
    return QString::fromStdString(visibleControls(text));
}

QString shown(const QString& text)
{
    return shown(text.toStdString());
}

SmallFile readSmallFile(const QString& path, std::int64_t limit, const QString& neededBy)
{
    SmallFile file;
    // A refusal clears the bytes, so a caller gets either bytes or a problem, never both.
    const auto refused = [&file](const QString& problem) {
        file.problem = problem;
        file.bytes.clear();
        return file;
    };
    const auto unreadable = [&refused](int error) {
        return refused(QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
    };
    const auto tooLarge = [&refused, limit, &neededBy] {
        // A limit of 65536 reads "65536 bytes (64 KiB)"; a limit of 65000 reads just "65000
        // bytes".
        const QString kibibytes = limit % 1024 == 0 ? QStringLiteral(" (%1 KiB)").arg(limit / 1024) : QString();
        return refused(QStringLiteral("it holds more than %1 bytes%2, more than any %3 needs")
                           .arg(QString::number(limit), kibibytes, neededBy));
    };
    // Not blocking, so that a named pipe with no writer is refused rather
    // than waited on; its type is then taken from the open file itself.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor == -1) {
        const int error = errno;
        return error == ENOENT ? refused(QStringLiteral("there is no such file")) : unreadable(error);
    }
    // From here every return closes the descriptor.
    const auto closeFile = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return unreadable(errno);
    if (!S_ISREG(status.st_mode))
        return refused(QStringLiteral("it is not a plain file"));
    // Its size first, so a huge file is never read; then at most one byte
    // past the limit, for a file that grows meanwhile.
    if (status.st_size > limit)
        return tooLarge();
    // One byte past the limit: a file that grew after fstat fills it, and got > limit then refuses
    // it.
    file.bytes.resize(std::size_t(limit) + 1);
    std::size_t got = 0;
    while (got < file.bytes.size()) {
        const ssize_t part = ::read(descriptor, file.bytes.data() + got, file.bytes.size() - got);
        // A read cut short by a signal is tried again.
        if (part < 0 && errno == EINTR)
            continue;
        if (part < 0)
            return unreadable(errno);
        if (part == 0)
            break;
        got += std::size_t(part);
    }
    if (got > std::size_t(limit))
        return tooLarge();
    file.bytes.resize(got);
    return file;
}

}  // namespace small_file
