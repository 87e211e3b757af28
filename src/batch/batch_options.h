// The command line of a batch run: tessavox --batch with the link options, the
// window's seven test inputs and its load, the power sweep and its inputs,
// the DUT texts, the result files, the limits file and where the run is
// recorded; and the exit codes the run ends with.
#pragma once

#include "history/history_place.h"
#include "link/driver_choice.h"
#include "measure/power_sweep.h"
#include "measure/inputs.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a batch run ends.
enum class BatchExit : int {
    Passed = 0,         // all measured, every limit passed
    LimitFailed = 1,    // all measured, a limit failed
    BadOptions = 2,     // bad options or limits file; nothing was sent to the bench
    NotMeasured = 3,    // a measurement could not be made; no file was written
    NotWritten = 4,     // all measured, but a result file (or the JSON on standard output) could not be written
    Unanswered = 5,     // a test put a question to the operator that nobody answered (--no-prompts, the input's end); no file was written
    // Stopped by a signal (SIGINT, SIGTERM, SIGHUP): the analyzer left in
    // standby and local, no file written. The process ends with 128 + the
    // signal's number, as a shell reports a process the signal ended.
    Interrupted = 128,
};

// The texts that override the settings file's; none: the file's (or empty).
struct DutOverrides {
    std::optional<std::string> heading;
    std::optional<std::string> model;
    std::optional<std::string> serial;
    std::optional<std::string> comments;
};

struct BatchOptions {
    bool help = false;
    bool version = false;
    LinkOptions link;
    QStringList tailWords;          // the command tail, as for the window
    TestInputTexts inputs;          // the window's defaults unless given
    std::string load;               // ohms, as the report shows it
    bool powerSweep = false;        // the power sweep as a fourth phase
    bool noPrompts = false;         // a question to the operator ends the run instead of waiting for an answer
    PowerSweepInputTexts power;     // its inputs, the window's defaults unless given
    DutOverrides dut;
    QString csvPath;                // empty: no such file
    QString pdfPath;
    QString jsonPath;               // "-": standard output
    QString powerCsvPath;           // the power sweep's steps
    QString plotPath;               // the graphs, SVG or PNG by the name's ending
    // Stored runs drawn under the current curves in the plot file (--reference),
    // by their IDs in lower case, in the order given.
    std::vector<std::string> referenceIds;
    // The folder each result file not named by its own option goes into,
    // under the unit's stem (serial and start); empty: none.
    QString saveTo;
    QString limitsPath;
    HistoryChoice history;          // --results and --station
    QString error;                  // set when the options cannot be used
};

// The inputs the window starts with: 1.000 V, 20 Hz to 20000 Hz at 10 points
// per decade, THD scale 0.1 %, response scale 10 dB to -40 dB; load 8 ohms.
TestInputTexts windowDefaultInputs();
inline constexpr const char* windowDefaultLoad = "8";

// Whether the arguments (after the program's name) ask for a batch run: an
// option word --batch before any lone "--".
bool batchRequested(const QStringList& arguments);

// Reads the arguments after the program's name.
BatchOptions parseBatchOptions(const QStringList& arguments);

// The batch part of the text --help prints, with the exit codes.
QString batchOptionsHelp();

// "-" as the JSON file's name: the JSON goes to standard output.
inline const QString standardOutputName = QStringLiteral("-");
