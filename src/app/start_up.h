// Start-up and the end of the run.
#pragma once

#include "app/main_window_handler.h"
#include "history/history_place.h"
#include "link/driver_choice.h"

#include <QStringList>
#include <QWidget>

// Runs the program inside an existing QApplication: takes the command tail from
// the words left after the options, builds and runs the main window, and returns
// the exit code once the window has closed: 0, or 128 + the signal's number when
// SIGINT, SIGTERM or SIGHUP ended it.
int runTessavox(const QStringList& arguments);

// Builds the main window with its event handler over the link the options
// name, recording its runs where history says, with the station's folder and
// limits where the command line set them, runs it until it is closed (by the
// operator or by one of those signals), then releases it. Returns the signal
// that ended it, 0 for none.
int buildMainWindow(QWidget* owner, const LinkOptions& link, const HistoryChoice& history = {},
                    const StationOverrides& station = {});
