// The program's own command-line options. They are taken out at start-up; the
// words that remain form the command tail that GPIB CONNECT reads.
#pragma once

#include "link/driver_choice.h"

#include <QString>
#include <QStringList>

struct CommandLine {
    bool help = false;
    bool version = false;
    LinkOptions link;
    QStringList tailWords;  // what is left for the command tail
    QString error;          // set when the options cannot be used
};

// Reads the arguments after the program's name.
CommandLine parseCommandLine(const QStringList& arguments);

// The window's part of the text --help prints: usage, the command-tail words,
// how the controller is reached and the other options. The simulator's options
// are listed apart (link/link_options.h).
QString commandLineHelp();
