// Reading a batch run's command line. The inputs are the window's, as texts,
// so they go through the same rules as the window's controls; a text that is
// not a number, or a value that can give no test, is refused here, before
// anything is sent to the bench.
#include "batch/batch_options.h"

#include "core/one_line.h"
#include "graph/plot_render.h"
#include "history/history_command.h"
#include "link/link_options.h"
#include "platform/command_options.h"
#include "verdict/limits.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using platform::flagOption;
using platform::valueOption;

QList<QCommandLineOption> ownOptions()
{
    return {flagOption("batch", "test without a window, then exit"),
            flagOption("no-prompts", "a test that asks the operator to do something at the bench ends the run "
                                     "(exit code 5) instead of waiting for an answer on standard input")};
}

QList<QCommandLineOption> inputOptions()
{
    return {
        valueOption("output-level", "VRMS", "output level at 1 kHz (default 1.000)"),
        valueOption("load", "OHMS", "load resistance, for the report (default 8)"),
        valueOption("start", "HZ", "start frequency of the sweeps (default 20)"),
        valueOption("stop", "HZ", "stop frequency of the sweeps (default 20000)"),
        valueOption("points-per-decade", "N",
               "sweep points per decade (default 10); a number the analyzer does not offer becomes 10, "
               "with the window's message"),
        valueOption("thd-scale", "PERCENT", "top of the report's THD scale (default 0.1)"),
        valueOption("response-max", "DB", "top of the report's response scale (default 10)"),
        valueOption("response-min", "DB", "bottom of the report's response scale (default -40)"),
    };
}

QList<QCommandLineOption> powerOptions()
{
    return {
        {QStringLiteral("power-sweep"),
         QStringLiteral("after the three phases, a fourth: THD+N against output power, into the "
                        "load, until THD+N reaches the stop value")},
        valueOption("power-frequency", "HZ", "its frequency, 20 to 100000 (default 1000)"),
        valueOption("power-stop-thd", "PERCENT", "the THD+N it stops at, above 0 and at most 100 (default 10)"),
        valueOption("power-max", "WATTS", "the most output power it may drive (default: none but the source's 6 V)"),
    };
}

QList<QCommandLineOption> dutOptions()
{
    return {
        valueOption("model", "TEXT", "the DUT's model"),
        valueOption("serial", "TEXT", "its serial number"),
        valueOption("comments", "TEXT", "comments, at most 45 words"),
        valueOption("heading", "TEXT", "the report's heading"),
    };
}

QList<QCommandLineOption> resultOptions()
{
    return {
        valueOption("csv", "FILE", "the data file, as SAVE DATAFILE writes it"),
        valueOption("pdf", "FILE", "the report page, as PRINT LAST DATA PAIR prints it to a PDF file"),
        valueOption("json", "FILE", "everything measured and judged, as JSON; - for standard output"),
        valueOption("power-csv", "FILE", "the power sweep's steps, as SAVE DATAFILE writes them beside the data file"),
        valueOption("save-to", "DIR",
                    "a folder, made when missing, for each of these four files not named above, "
                    "under the unit's name from its serial and its start in UTC: "
                    "SERIAL_YYYYMMDDTHHMMSSZ.csv, its power file after a power sweep, and the "
                    "same name with .pdf and .json; where that name is taken, it is followed by "
                    "\"_2\", \"_3\" and so on"),
        valueOption("plot", "FILE",
                    "the graphs with their legend, axis titles, masks and references: the response and "
                    "THD+N against frequency, and after a power sweep THD+N against power below them; SVG, "
                    "or PNG when the name ends in .png"),
        valueOption("reference", "RUN-ID",
                    "a run of the test history (tessavox --history) drawn under this run's curves in the "
                    "plot file, with a legend entry of its own; may be given more than once"),
        valueOption("limits", "FILE", "pass/fail limits, an INI file (below)"),
    };
}


std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Takes an input's text when it was given, after checking that it is a
// number that can give a test: above 0, except for the response scale.
QString takeInput(const QCommandLineParser& parser, const char* name, std::string& text, bool positive)
{
    const QString key = QString::fromLatin1(name);
    if (!parser.isSet(key))
        return {};
    const QString value = parser.value(key);
    const std::optional<double> number = plainNumber(utf8(value));
    if (!number || (positive && !(*number > 0)))
        return QStringLiteral("--%1 needs %2, not \"%3\"")
            .arg(key, positive ? QStringLiteral("a number above 0") : QStringLiteral("a number"), value);
    text = utf8(value);
    return {};
}

QString takeInputs(const QCommandLineParser& parser, BatchOptions& options)
{
    TestInputTexts& inputs = options.inputs;
    const std::tuple<const char*, std::string*, bool> rules[] = {
        {"output-level", &inputs.outputLevel, true},     {"load", &options.load, true},
        {"start", &inputs.startFrequency, true},         {"stop", &inputs.stopFrequency, true},
        {"points-per-decade", &inputs.pointsPerDecade, true}, {"thd-scale", &inputs.thdScale, true},
        {"response-max", &inputs.responseMax, false},    {"response-min", &inputs.responseMin, false},
    };
    for (const auto& [name, text, positive] : rules)
        if (const QString problem = takeInput(parser, name, *text, positive); !problem.isEmpty())
            return problem;
    if (!(plainNumber(inputs.responseMax) > plainNumber(inputs.responseMin)))
        return QStringLiteral("--response-max %1 must lie above --response-min %2")
            .arg(QString::fromStdString(inputs.responseMax), QString::fromStdString(inputs.responseMin));
    return {};
}

// The power sweep's inputs, each a plain number in the range it can take;
// given without --power-sweep they would go unused, so they are refused.
QString takePowerInputs(const QCommandLineParser& parser, BatchOptions& options)
{
    options.powerSweep = parser.isSet(QStringLiteral("power-sweep"));
    struct Rule {
        const char* name;
        std::string* text;
        double low;
        bool lowIncluded;
        double high;
        const char* range;
    };
    const double unbounded = std::numeric_limits<double>::infinity();
    PowerSweepInputTexts& power = options.power;
    const Rule rules[] = {
        {"power-frequency", &power.frequency, 20, true, 100000, "a number from 20 to 100000"},
        {"power-stop-thd", &power.stopThd, 0, false, 100, "a number above 0 and at most 100"},
        {"power-max", &power.maxPower, 0, false, unbounded, "a number above 0"},
    };
    for (const Rule& rule : rules) {
        const QString key = QString::fromLatin1(rule.name);
        if (!parser.isSet(key))
            continue;
        if (!options.powerSweep)
            return QStringLiteral("--%1 needs --power-sweep").arg(key);
        const QString value = parser.value(key);
        const std::optional<double> number = plainNumber(utf8(value));
        if (!number || (rule.lowIncluded ? *number < rule.low : !(*number > rule.low)) || *number > rule.high)
            return QStringLiteral("--%1 needs %2, not \"%3\"").arg(key, QString::fromLatin1(rule.range), value);
        *rule.text = utf8(value);
    }
    if (parser.isSet(QStringLiteral("power-csv")) && !options.powerSweep)
        return QStringLiteral("--power-csv needs --power-sweep");
    return {};
}

QString takeDutTexts(const QCommandLineParser& parser, DutOverrides& dut)
{
    const auto take = [&parser](const char* name, std::optional<std::string>& text) {
        const QString key = QString::fromLatin1(name);
        if (parser.isSet(key))
            text = utf8(parser.value(key));
    };
    take("heading", dut.heading);
    take("model", dut.model);
    take("serial", dut.serial);
    take("comments", dut.comments);
    return {};
}

QString takeFiles(const QCommandLineParser& parser, BatchOptions& options)
{
    const std::pair<const char*, QString*> files[] = {
        {"csv", &options.csvPath}, {"pdf", &options.pdfPath}, {"json", &options.jsonPath},
        {"power-csv", &options.powerCsvPath}, {"plot", &options.plotPath}, {"limits", &options.limitsPath}};
    std::vector<std::pair<QString, QString>> named;  // option, absolute path
    for (const auto& [name, path] : files) {
        const QString key = QString::fromLatin1(name);
        if (!parser.isSet(key))
            continue;
        *path = parser.value(key);
        if (path->isEmpty())
            return QStringLiteral("--%1 needs a file name").arg(key);
        if (*path == standardOutputName) {
            if (key != QLatin1String("json"))
                return QStringLiteral("--%1 needs a file name; only the JSON can go to standard output "
                                      "(--json -)")
                    .arg(key);
            continue;
        }
        const QString absolute = QDir::cleanPath(QFileInfo(*path).absoluteFilePath());
        for (const auto& [other, otherPath] : named)
            if (otherPath == absolute)
                return QStringLiteral("--%1 and --%2 name the same file, %3").arg(other, key, *path);
        named.emplace_back(key, absolute);
    }
    if (!options.plotPath.isEmpty() && !plotFormatOf(options.plotPath))
        return QStringLiteral("--plot needs a file name ending in .svg or .png, not \"%1\"")
            .arg(QString::fromStdString(visibleControls(utf8(options.plotPath))));
    for (const QString& given : parser.values(QStringLiteral("reference"))) {
        const QString id = given.trimmed().toLower();
        if (id.isEmpty())
            return QStringLiteral("--reference needs a run's ID");
        options.referenceIds.push_back(utf8(id));
    }
    if (!options.referenceIds.empty() && options.plotPath.isEmpty())
        return QStringLiteral("--reference is drawn in the plot file, and there is none (--plot FILE)");
    if (parser.isSet(QStringLiteral("save-to"))) {
        options.saveTo = parser.value(QStringLiteral("save-to"));
        if (options.saveTo.isEmpty())
            return QStringLiteral("--save-to needs a folder");
    }
    return {};
}

// The options in the order their values are checked, each group taken into options.
std::vector<platform::OptionGroup> optionGroups(BatchOptions& options)
{
    const auto into = [&options](QString (*take)(const QCommandLineParser&, BatchOptions&)) {
        return [&options, take](const QCommandLineParser& parser) { return take(parser, options); };
    };
    return {
        {ownOptions(), {}},
        linkOptionGroup(options.link),
        {inputOptions(), into(takeInputs)},
        {powerOptions(), into(takePowerInputs)},
        {resultOptions(), into(takeFiles)},
        historyRecordingGroup(options.history),
        {dutOptions(), [&options](const QCommandLineParser& parser) { return takeDutTexts(parser, options.dut); }},
    };
}

}  // namespace

TestInputTexts windowDefaultInputs()
{
    TestInputTexts inputs;
    inputs.outputLevel = "1.000";
    inputs.startFrequency = "20";
    inputs.stopFrequency = "20000";
    inputs.pointsPerDecade = "10";
    inputs.thdScale = "0.1";
    inputs.responseMax = "10";
    inputs.responseMin = "-40";
    return inputs;
}

bool batchRequested(const QStringList& arguments)
{
    BatchOptions unused;
    return platform::optionGiven(arguments, optionGroups(unused), QStringLiteral("batch"));
}

BatchOptions parseBatchOptions(const QStringList& arguments)
{
    BatchOptions options;
    options.inputs = windowDefaultInputs();
    options.load = windowDefaultLoad;

    QCommandLineParser parser;
    const platform::CommandLineRead read = platform::readCommandLine(parser, arguments, optionGroups(options));
    options.help = read.help;
    options.version = read.version;
    options.tailWords = read.tailWords;
    options.error = read.error;
    options.noPrompts = options.error.isEmpty() && parser.isSet(QStringLiteral("no-prompts"));
    return options;
}

QString batchOptionsHelp()
{
    return QStringLiteral(
               "Batch run, without a window and without a display:\n"
               "  tessavox --batch [options] [DEVICE-INDEX [GPIB-ADDRESS]]\n"
               "connects as GPIB CONNECT does (the options above apply), runs the three\n"
               "phases of RUN ALL TESTS (signal-to-noise, response sweep, THD sweep) with the\n"
               "same test guard (with --power-sweep a fourth, the power sweep), writes the\n"
               "files asked for, disconnects and exits. Messages and progress go to standard\n"
               "error; standard output holds the summary (gain, SNR, flatness, THD maximum,\n"
               "the two powers after a power sweep), one PASS or FAIL line per limit and the\n"
               "masks' verdicts, one line a pass and one each failed point; with\n"
               "the option \"--json -\" it holds the JSON alone, and the summary and limit\n"
               "lines go to standard error.\n")
           + platform::optionHelpLines(ownOptions())
           + QStringLiteral("\nTest inputs, as the window takes them:\n")
           + platform::optionHelpLines(inputOptions())
           + QStringLiteral("\nPower sweep, as SWEEP POWER makes it: from 20 dB below the output level up,\n"
                            "reading the output level and THD+N at each step, until THD+N reaches the stop\n"
                            "value, the next step would pass the maximum power or the source's 6 V, or the\n"
                            "output stops rising; the powers at 1 % and 10 % THD+N are reported:\n")
           + platform::optionHelpLines(powerOptions())
           + QStringLiteral("\nThe DUT's texts; each one not given comes from the settings file, which a\n"
                            "batch run never writes:\n")
           + platform::optionHelpLines(dutOptions())
           + QStringLiteral("\nResults, written only when every phase was measured, each file replacing an\n"
                            "earlier one only when complete:\n")
           + platform::optionHelpLines(resultOptions())
           + QStringLiteral("\nThe run is recorded in the test history (tessavox --history) once every\n"
                            "phase was measured, whether or not its files could be written:\n")
           + historyRecordingHelp()
           + QStringLiteral(
               "\n"
               "Limits file: an INI file whose [limits] section holds any of\n"
               "  gain-min, gain-max      gain at 1 kHz, times\n"
               "  snr-min                 signal-to-noise ratio, dB\n"
               "  flatness-max            largest deviation of the response from its level at\n"
               "                          the point nearest 1 kHz, over the swept band, dB\n"
               "  thd-max                 THD over the swept band, %\n"
               "  power-1pct-min          power at 1 % THD+N, W (needs --power-sweep)\n"
               "  power-10pct-min         power at 10 % THD+N, W (needs --power-sweep)\n"
               "e.g. \"gain-min=19\". Another key, a key or the section given twice, or a value\n"
               "that is not a number is refused. The file holds at most 64 KiB and may begin\n"
               "with a UTF-8 byte-order mark. A power the sweep does not reach fails its limit.\n"
               "Beside [limits], or instead of it, limit masks: sections whose keys are the\n"
               "corners, in Hz (W for the power mask), joined on log axes between them:\n"
               "  [response-mask]         FREQ = LOW, HIGH: dB relative to the point nearest\n"
               "                          1 kHz; either side may be empty, not both\n"
               "  [thd-mask]              FREQ = MAX: THD+N, %, over the THD sweep\n"
               "  [power-thd-mask]        WATTS = MAX: THD+N, %, over the steps of a power\n"
               "                          sweep, so it needs --power-sweep\n"
               "e.g. \"20 = -1, 1\" and \"20000 = -1, 1\". Outside its corners a mask judges\n"
               "nothing; one with no measured point between them fails. A bad line is refused.\n"
               "\n"
               "A result file must not be the limits file, the settings file or another\n"
               "result under a second name (a link), and an existing one must be writable for\n"
               "this user. Standard output and error may be closed or unread; the run goes on.\n"
               "\n"
               "Exit codes:\n"
               "  0  all measured and every limit and mask passed; the window: always, once it\n"
               "     is closed\n"
               "  1  a limit or a mask failed\n"
               "  2  bad options or limits file (nothing was sent to the bench); the window:\n"
               "     a bad option, or no display to open on\n"
               "  3  a measurement could not be made: a refused guard, a communication error,\n"
               "     an analyzer error (no file was written)\n"
               "  4  all was measured, but a result file could not be written (none was\n"
               "     replaced, or the message says which), or the JSON for standard output\n"
               "     could not be written there\n"
               "  5  a test asked the operator to do something at the bench, and nobody\n"
               "     answered (--no-prompts, or standard input ended); no file was written\n");
}
