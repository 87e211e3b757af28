// The program's own command-line options. They are taken out at start-up; the
// words that remain form the command tail that GPIB CONNECT reads.
#pragma once

#include "history/history_place.h"
#include "link/driver_choice.h"

#include <QString>
#include <QStringList>

struct CommandLine {
    bool help = false;
    bool version = false;
    LinkOptions link;
    HistoryChoice history;  // where the window's runs are recorded
    QString saveTo;         // --save-to: the results folder TEST AMPLIFIER saves into; empty: not given
    QString limitsPath;     // --limits: the limits file that judges the window's runs; empty: not given
    QStringList tailWords;  // what is left for the command tail
    QString error;          // set when the options cannot be used
};

// Reads the arguments after the program's name.
CommandLine parseCommandLine(const QStringList& arguments);

// The window's part of the text --help prints: usage, the command-tail words,
// how the controller is reached and the other options. The simulator's options
// are listed apart (link/link_options.h).
QString commandLineHelp();

// Whether the window has a place to open, by the environment: an X display
// (DISPLAY), a Wayland one (WAYLAND_DISPLAY), or a Qt platform named in
// QT_QPA_PLATFORM that needs neither (offscreen, minimal, vnc, linuxfb,
// eglfs, ...). An unset variable is an empty text. Without one Qt would end
// the process inside its start-up.
bool displayAvailable(const QString& display, const QString& waylandDisplay, const QString& platform);
// The same for this process's environment.
bool displayAvailable();

// What the program says, and the exit code it ends with, when there is none.
inline constexpr const char* noDisplayMessage = "tessavox: no display; use --batch to test without a window\n";
inline constexpr int noDisplayExitCode = 2;
