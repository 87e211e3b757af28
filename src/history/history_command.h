// The test history on the command line: --results and --station, which say
// where a batch run or the window records its runs; and tessavox --history,
// which lists the recorded runs (newest first, filtered, as a table, CSV or
// JSON), gives one whole run in the batch JSON's form, or sends what waits in
// the station's outbox. No window and no display are needed for any of it.
#pragma once

#include "history/history_database.h"
#include "history/history_place.h"
#include "platform/command_options.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// --results WHERE and --station NAME, for the window and a batch run, taken
// into choice, with a message when one cannot be used.
platform::OptionGroup historyRecordingGroup(HistoryChoice& choice);
// Their help lines.
QString historyRecordingHelp();

// How tessavox --history ends.
enum class HistoryExit : int {
    Answered = 0,    // listed (perhaps no run), the run given, or the outbox sent
    NoSuchRun = 1,   // --run names no stored run
    BadOptions = 2,
    Unreadable = 3,  // the history could not be read, or runs could not be sent
};

struct HistoryCommand {
    bool help = false;
    bool version = false;
    enum class Form { Table, Csv, Json };
    Form form = Form::Table;
    RunFilter filter;
    std::optional<std::string> runId;  // --run: one whole run
    bool sync = false;                 // --sync: send the outbox
    HistoryChoice choice;              // --results
    QString error;
};

// Whether the arguments (after the program's name) ask for the history: an
// option word --history before any lone "--".
bool historyRequested(const QStringList& arguments);

HistoryCommand parseHistoryCommand(const QStringList& arguments);

// The history's part of the text --help prints, with its exit codes.
QString historyOptionsHelp();

// The list as a table for the terminal (local times), as CSV (UTC, RFC 4180)
// or as a JSON array (UTC).
QByteArray historyTable(const std::vector<RunSummary>& runs);
QByteArray historyCsv(const std::vector<RunSummary>& runs);
QByteArray historyJson(const std::vector<RunSummary>& runs);

// Runs the command with the settings file found as the window finds it;
// what it prints goes to out and err. Returns the exit code.
struct HistoryStreams {
    std::function<void(const QByteArray&)> out;
    std::function<void(const QByteArray&)> err;
};
HistoryExit runHistoryCommand(const HistoryCommand& command, const std::string& settingsPath,
                              const HistoryStreams& streams);

// The whole process of tessavox --history, from main's arguments: a core
// application object (no window system at all), the options, the command.
int historyProcessMain(int argc, char** argv);
