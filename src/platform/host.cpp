// Sleep, clock and command tail, each behind a hook for the tests.
#include "platform/host.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace platform {

namespace {
// The stop flag and wait tick are per thread; the hooks, the serve flag and the command tail are
// shared by every thread.
thread_local const std::atomic<bool>* stopFlag = nullptr;
thread_local WaitTick waitTick;
bool serveEvents = false;
SleepHook sleepHook;
ClockHook clockHook;
std::string tail;
}  // namespace

void setServeEventsWhileWaiting(bool serve)
{
    serveEvents = serve;
}

void serveEventsNow()
{
    // This does nothing unless a window has turned serving on and an application object exists.
    if (serveEvents && QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void sleepMilliseconds(int milliseconds)
{
    // A hook replaces the whole wait, including its check for a stop.
    if (sleepHook) {
        sleepHook(milliseconds);
        return;
    }
    // The condition never holds, so the wait runs until the time is up or a stop ends it; zero or
    // a negative count returns at once.
    if (milliseconds > 0)
        waitUntil([] { return false; }, std::chrono::milliseconds(milliseconds), {}, Stoppable::Yes);
}

void setStopFlag(const std::atomic<bool>* flag)
{
    stopFlag = flag;
}

bool stopRequested()
{
    return stopFlag && stopFlag->load();
}

const std::atomic<bool>* currentStopFlag()
{
    return stopFlag;
}

WaitTick setWaitTick(WaitTick tick)
{
    return std::exchange(waitTick, std::move(tick));
}

SleepHook setSleepHook(SleepHook hook)
{
    return std::exchange(sleepHook, std::move(hook));
}

bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
               const WaitSlice& block, Stoppable stoppable)
{
    using Clock = std::chrono::steady_clock;
    // Short slices where a stop may come, so it is seen at once.
    const std::chrono::milliseconds longestSlice{stoppable == Stoppable::Yes ? 20 : 50};
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (ready())
            return true;
        if (stoppable == Stoppable::Yes && stopRequested())
            return false;
        // Rounding up keeps, say, 0.3 ms left as 1 ms rather than 0, so the wait is not cut short.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // At the deadline ready() is asked once more, so a condition met during the last slice
        // still counts.
        if (left <= std::chrono::milliseconds::zero())
            return ready();
        const auto slice = std::min(left, longestSlice);
        // The tick runs before every slice, not after the last one.
        if (waitTick)
            waitTick();
        if (block)
            block(slice);
        else
            std::this_thread::sleep_for(slice);
    }
}

QDateTime localDateTime()
{
    return clockHook ? clockHook() : QDateTime::currentDateTime();
}

ClockHook setClockHook(ClockHook hook)
{
    return std::exchange(clockHook, std::move(hook));
}

std::string commandTail()
{
    return tail;
}

void setCommandTail(const std::string& text)
{
    tail = text;
}

std::string commandTailFromWords(const QStringList& words)
{
    QStringList quoted;
    for (const QString& word : words) {
        // For example, the words a, b c and an empty word give a "b c" "", so the empty word
        // survives the split.
        if (word.isEmpty() || word.contains(QLatin1Char(' ')))
            quoted << QLatin1Char('"') + word + QLatin1Char('"');
        else
            quoted << word;
    }
    return quoted.join(QLatin1Char(' ')).toStdString();
}

}  // namespace platform
