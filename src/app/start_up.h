// Start-up and the end of the run.
#pragma once

#include <QStringList>

// Runs the program inside an existing QApplication: takes the command tail from
// the words left after the options, builds and runs the main window, and returns
// the exit code (always 0) once the window has closed.
int runTessavox(const QStringList& arguments);
