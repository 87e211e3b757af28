// Start-up and the end of the run.
#pragma once

#include <QStringList>
#include <QWidget>

// Runs the program inside an existing QApplication: takes the command tail from
// the words left after the options, builds and runs the main window, and returns
// the exit code (always 0) once the window has closed.
int runTessavox(const QStringList& arguments);

// Builds the main window, runs it with its event handler until it is closed,
// then releases it.
void buildMainWindow(QWidget* owner);
