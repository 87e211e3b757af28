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

// The text --help prints.
QString commandLineHelp();
