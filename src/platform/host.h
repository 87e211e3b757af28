// Host services that are not windows: the wait of a given number of
// milliseconds, the local date and time, and the command tail. Each can be
// replaced by a test to record what was asked of it or to fix its answer.
#pragma once

#include <QDateTime>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace platform {

// Waits the given number of milliseconds, or until a stop is asked for.
void sleepMilliseconds(int milliseconds);
using SleepHook = std::function<void(int milliseconds)>;
SleepHook setSleepHook(SleepHook hook);  // empty: really wait

// Waits until ready() holds or the time limit has passed, and returns ready().
// block(slice) waits at most that long for something to happen (bytes arriving
// on a port, a simulated reading coming due). Every wait of the program for its
// instruments goes through here. It runs on the thread that measures and never
// serves a window.
// A wait for an answer (a read, the settling wait before a reading) is
// stoppable: it ends at once when a stop is asked for on its thread. A wait
// for bytes to leave is not, so a line is never cut short.
enum class Stoppable { No, Yes };
using WaitSlice = std::function<void(std::chrono::milliseconds slice)>;
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
               const WaitSlice& block, Stoppable stoppable = Stoppable::No);

// Runs at every slice of the calling thread's waits, for one who shows a long
// wait while it lasts; none: nothing runs. Set per thread, for the span of the
// waits it watches; returns the one it replaces.
using WaitTick = std::function<void()>;
WaitTick setWaitTick(WaitTick tick);

// The flag that asks the calling thread's stoppable waits to end (none: they
// run their course). The thread that measures sets it once; whoever wants the
// measurement stopped sets the flag itself, from any thread or a signal handler.
void setStopFlag(const std::atomic<bool>* flag);
// Whether a stop has been asked for on the calling thread.
bool stopRequested();
// The calling thread's flag, for work it hands to another thread that is to
// heed the same stop; none: not set.
const std::atomic<bool>* currentStopFlag();

// Set by a window for as long as it holds the operator's input for an action.
void setServeEventsWhileWaiting(bool serve);

// While a window holds input: lets the windows take at once whatever the
// desktop has queued for them. A message box or dialog that opens in the middle
// of an action calls it first, so that input meant for the window beneath goes
// to that window, which holds it, and is not dropped by the new box's own loop.
// Only on the windows' thread.
void serveEventsNow();

// The local date and time now.
QDateTime localDateTime();
using ClockHook = std::function<QDateTime()>;
ClockHook setClockHook(ClockHook hook);  // empty: the real clock

// The command tail: the words of the command line left after the program's own
// options, as one text. Words with blanks are enclosed in double quotes, so the
// tail splits back into the same words. UTF-8.
std::string commandTail();
void setCommandTail(const std::string& tail);
std::string commandTailFromWords(const QStringList& words);

}  // namespace platform
