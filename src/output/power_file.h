// The power sweep's file: its steps as a comma-separated text file of their
// own, one header line and one line per step, from the record. SAVE DATAFILE
// writes it beside the data file, a batch run where --power-csv names it.
#pragma once

#include "core/notice.h"
#include "results/power_sweep.h"

#include <QString>

#include <optional>
#include <string>

// The file's text: "Source Vrms","Output Vrms","Power W","THD+N %", then per
// step the source as sent, the output level and THD+N as read, and the power
// into the sweep's load to five significant digits, as precise as the
// readings it comes from; a value not measured is an empty field.
std::string powerFileText(const PowerSweep& sweep);

// The power file that goes with a data file: "run.csv" gives "run-power.csv"
// in the same folder, "run" "run-power.csv".
QString powerFilePath(const QString& dataFilePath);

// Writes the file whole, as the data file is written; a file that cannot be
// written is told with its path and the reason.
std::optional<Notice> writePowerFile(const QString& path, const PowerSweep& sweep);
