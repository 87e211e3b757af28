// Host services that are not windows: the wait of a given number of
// milliseconds, the local date and time, and the command tail. Each can be
// replaced by a test to record what was asked of it or to fix its answer.
#pragma once

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <string>

namespace platform {

// Waits the given number of milliseconds.
void sleepMilliseconds(int milliseconds);
using SleepHook = std::function<void(int milliseconds)>;
SleepHook setSleepHook(SleepHook hook);  // empty: really wait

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
