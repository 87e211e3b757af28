// The window's side of a comparison: RUN ALL TESTS and SAVE DATAFILE on the
// real main window, headless, as an operator would do them; with the file
// helpers the batch tests share.
#pragma once

#include "app/main_window_handler.h"
#include "file_bytes.h"
#include "measure/inputs.h"
#include "sim/sim_settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct WindowRun {
    QByteArray csv;        // the data file SAVE DATAFILE wrote
    QStringList messages;  // every message shown, in order
};

// Against the in-process simulated bench: GPIB CONNECT, the inputs typed in,
// RUN ALL TESTS, then SAVE DATAFILE to csvPath with model, serial and comments
// typed into the "DUT Data" dialog, and with a pdfPath PRINT LAST DATA PAIR
// to that PDF file, the dialog answered again. Starts from a fresh window;
// the settings file is looked for and made as at any start. The window
// records its runs where recording says, and none without it; each click
// waits for the recording it made.
WindowRun runAllTestsInWindow(const sim::SimSettings& bench, const TestInputTexts& inputs,
                              const QStringList& dutTexts, const QString& csvPath,
                              std::optional<WindowRecording> recording = std::nullopt, const QString& pdfPath = {});

// A data file without its first line, which holds the time and date.
QByteArray withoutTime(const QByteArray& csv);
