// The GPIB controller link over a transport.
#include "link/gpib_link.h"

#include "core/number_text.h"
#include "platform/host.h"

#include <limits>
#include <utility>

namespace {

// Whole numbers from the command line, held without overflow.
std::int32_t wholeNumber(double value)
{
    // The comparison is written negated so a NaN also falls to the minimum. Values beyond either
    // int32 bound clamp to that bound instead of overflowing the cast.
    const double whole = roundToWhole(value);
    if (!(whole >= double(std::numeric_limits<std::int32_t>::min())))
        return std::numeric_limits<std::int32_t>::min();
    if (whole > double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(whole);
}

}  // namespace

std::vector<std::string> splitCommandTail(std::string_view tail)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < tail.size()) {
        // Only the space character separates words; tabs stay inside a word.
        while (i < tail.size() && tail[i] == ' ')
            ++i;
        if (i >= tail.size())
            break;
        std::string word;
        // A quote with no closing partner takes the rest of the tail. For example, `3 "28 x` gives
        // "3" and "28 x", and `""` gives one empty word.
        if (tail[i] == '"') {
            const std::size_t end = tail.find('"', i + 1);
            word = std::string(tail.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
            i = end == std::string_view::npos ? tail.size() : end + 1;
        } else {
            // The scan resumes at the blank itself; the skip loop at the top of the next pass
            // steps over it.
            const std::size_t end = tail.find(' ', i);
            word = std::string(tail.substr(i, end == std::string_view::npos ? end : end - i));
            i = end == std::string_view::npos ? tail.size() : end;
        }
        words.push_back(std::move(word));
    }
    return words;
}

LinkAddress linkAddressFromTail(std::string_view tail)
{
    LinkAddress address;
    // Only an empty tail keeps the defaults and makes no announcement. A tail of blanks alone
    // still sets both numbers from empty words and announces.
    if (tail.empty())
        return address;
    const std::vector<std::string> words = splitCommandTail(tail);
    const std::string first = words.size() > 0 ? words[0] : std::string();
    const std::string second = words.size() > 1 ? words[1] : std::string();
    // The second word is the GPIB address and the first the device index. For example, "2 9" gives
    // index 2 and address 9.
    address.gpibAddress = wholeNumber(numericValue(second));
    address.deviceIndex = wholeNumber(numericValue(first));
    address.announcement = Notice::about(NoticeId::AddressOverride, first, second);
    return address;
}

namespace controller {

std::vector<std::string> setUpLines(std::int32_t gpibAddress)
{
    return {"++mode 1", "++addr" + plainNumberText(gpibAddress), "++auto 1", "++clr"};
}

}  // namespace controller

GpibLink::GpibLink(std::unique_ptr<Transport> transport, std::chrono::milliseconds readLimit)
    : transport_(std::move(transport)), readLimit_(readLimit)
{
}

void GpibLink::closeQuietly()
{
    if (transport_->isOpen())
        transport_->close();
}

std::optional<Notice> GpibLink::connect(const LinkAddress& address)
{
    // A link that was open is closed before reopening. connected_ stays false until every set-up
    // line has gone.
    closeQuietly();
    connected_ = false;
    address_ = address;
    // The stored address keeps the numbers but drops the notice, which belongs to the command that
    // gave it.
    address_.announcement.reset();

    switch (transport_->open(address.deviceIndex, readLimit_)) {
    // Nothing was opened here, so there is nothing to close.
    case Transport::Opened::No: {
        const OpenFailure failure = transport_->openFailure();
        return Notice::openFailed(failure.where, failure.reason);
    }
    case Transport::Opened::NotConfigured:
        // Close what this connect opened, so a retry starts clean.
        closeQuietly();
        return Notice::communication(errorWriteFailed);
    case Transport::Opened::Yes:
        break;
    }
    // Sending stops at the first line that fails, and the transport is closed again.
    for (const std::string& line : controller::setUpLines(address.gpibAddress)) {
        if (writeLine(line) != 0) {
            closeQuietly();
            return Notice::communication(errorWriteFailed);
        }
    }
    connected_ = true;
    return std::nullopt;
}

std::optional<Notice> GpibLink::disconnect(std::string_view lastCodes)
{
    // On a failed write the transport stays open and connected_ stays true, so the caller can
    // retry the disconnect.
    if (writeLine(std::string(lastCodes) + " " + std::string(controller::goToLocal)) != 0)
        return Notice::communication(errorWriteFailed);
    if (!transport_->close())
        return Notice::communication(errorWriteFailed);
    connected_ = false;
    return std::nullopt;
}

int GpibLink::writeLine(std::string_view text)
{
    std::string line(text);
    line += '\n';
    // The transport's raw status is passed through; callers treat any value other than 0 as
    // failure.
    return transport_->write(line);
}

std::optional<Notice> GpibLink::sendLine(std::string_view text)
{
    if (writeLine(text) != 0)
        return Notice::communication(errorWriteFailed);
    return std::nullopt;
}

std::optional<Notice> GpibLink::purgeInput()
{
    if (!transport_->purge())
        return Notice::communication(errorWriteFailed);
    return std::nullopt;
}

std::optional<std::string> GpibLink::readBytes(std::size_t count)
{
    return readBytes(count, readLimit_);
}

std::optional<std::string> GpibLink::readBytes(std::size_t count, std::chrono::milliseconds limit)
{
    // The transport may return fewer bytes than asked for when the time limit runs out.
    std::optional<std::string> bytes = transport_->read(count, limit);
    // A read that gave up before all its bytes came is a failed read.
    if (!bytes || bytes->size() < count)
        return std::nullopt;
    return bytes;
}

GpibLink::Drained GpibLink::drainUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Quiet is first measured from the start, so a silent line returns Quiet after `quiet` has
    // passed with no bytes at all.
    Clock::time_point lastByte = start;
    for (;;) {
        const std::optional<std::size_t> waiting = transport_->bytesWaiting();
        if (!waiting)
            return Drained::Failed;
        const Clock::time_point now = Clock::now();
        if (*waiting > 0) {
            // A zero limit takes only the bytes the queue just reported, without waiting for more.
            if (!transport_->read(*waiting, std::chrono::milliseconds::zero()))
                return Drained::Failed;
            lastByte = now;
        } else if (now - lastByte >= quiet) {
            return Drained::Quiet;
        }
        // The limit is checked after the quiet test, so a line that has gone quiet reports Quiet
        // even once the limit has passed.
        if (now - start >= limit)
            return Drained::KeptTalking;
        // The chip passes small reads on at most this often anyway.
        if (platform::stopRequested())
            return Drained::Stopped;
        // The predicate never holds, so this is a 2 ms pause between polls of the queue.
        platform::waitUntil([] { return false; }, std::chrono::milliseconds(2), {});
    }
}
