// Reading the history's options and answering tessavox --history. Its
// messages go to standard error, as a batch run's do; what it was asked
// for, and nothing else, to standard output.
#include "history/history_command.h"

#include "core/number_text.h"
#include "core/one_line.h"
#include "dut/settings_file.h"
#include "history/history_recorder.h"
#include "history/run_json.h"
#include "platform/command_options.h"
#include "results/figure_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace {

using platform::flagOption;
using platform::valueOption;

// Its help lines come first in historyOptionsHelp, and historyRequested looks for this flag
// through optionGroups.
QList<QCommandLineOption> ownOptions()
{
    return {flagOption("history", "list the recorded runs, then exit")};
}

// Each option here fills one field of RunFilter in takeFilters; an option not given leaves its
// field empty, and an empty field does not narrow the list.
QList<QCommandLineOption> filterOptions()
{
    return {
        valueOption("serial", "TEXT", "runs of this serial number"),
        valueOption("model", "TEXT", "runs of this model"),
        valueOption("station", "NAME", "runs made at this station"),
        valueOption("outcome", "OUTCOME", "pass, fail or untested (no limit was given)"),
        valueOption("since", "DATE", "runs begun on or after this day (2024-05-06, local time) or moment "
                                "(2024-05-06T14:30, or with Z or an offset)"),
    };
}

// This --results is read by parseHistoryCommand, which refuses none; the window's and a batch
// run's --results, with the same name, comes from historyRecordingOptions instead.
QList<QCommandLineOption> answerOptions()
{
    return {
        flagOption("csv", "the list as CSV instead of a table"),
        flagOption("json", "the list as JSON instead of a table"),
        valueOption("run", "ID", "the whole run of that ID, in the batch JSON's form"),
        flagOption("sync", "send the runs that wait in this station's outbox to the shared database"),
        valueOption("results", "WHERE", "read this history instead of the one the settings file names: local or "
                                   "postgresql://user@host:port/database"),
    };
}

// Read by the caller, in the order its checks come in.
std::vector<platform::OptionGroup> optionGroups()
{
    // All three lists form a single group whose second member, the one historyRecordingGroup fills
    // with a reader, is left empty; parseHistoryCommand takes the values itself after reading, in
    // its own order of checks.
    return {{ownOptions() + filterOptions() + answerOptions(), {}}};
}

// A moment as --since gives it: a day from its local midnight, or a moment,
// local unless it says Z or an offset.
std::optional<qint64> sinceMoment(const QString& text)
{
    // The day form is matched by pattern before parsing, so that only a bare date takes the
    // local-midnight path; the pattern checks digits only, so 2024-13-40 passes it and is refused
    // by isValid below.
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (day.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        // For 2024-05-06 this is 00:00 local time on that day, as milliseconds since the epoch in
        // UTC, the unit RunFilter::sinceUtcMs holds.
        return QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    }
    // Only the start is checked here, a date, T and hours:minutes; seconds, milliseconds, Z or an
    // offset after it, and anything wrong in them, are left to fromString.
    static const QRegularExpression moment(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}"));
    if (!moment.match(text).hasMatch())
        return std::nullopt;
    // Qt reads a moment without Z or an offset as local time, and 2024-05-06T14:30Z as 14:30 UTC;
    // either way the result is converted to epoch milliseconds.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toMSecsSinceEpoch();
}

// Returns an empty string when every filter given could be used, or the message for the first that
// could not; the filters taken before a failing one stay set in command.filter.
QString takeFilters(const QCommandLineParser& parser, HistoryCommand& command)
{
    RunFilter& filter = command.filter;
    // Text filters are copied as given, not trimmed or folded, so they match exactly, as the help
    // says.
    const auto text = [&parser](const char* name, std::optional<std::string>& into) {
        const QString key = QString::fromLatin1(name);
        if (parser.isSet(key))
            into = parser.value(key).toStdString();
    };
    text("serial", filter.serial);
    text("model", filter.model);
    text("station", filter.station);
    if (parser.isSet(QStringLiteral("outcome"))) {
        const QString value = parser.value(QStringLiteral("outcome"));
        // outcomeNamed gives no value for a word it does not know, and that empty optional is both
        // the stored filter and the sign of the error.
        filter.outcome = outcomeNamed(value.toStdString());
        if (!filter.outcome)
            return QStringLiteral("--outcome needs pass, fail or untested, not \"%1\"").arg(value);
    }
    if (parser.isSet(QStringLiteral("since"))) {
        const QString value = parser.value(QStringLiteral("since"));
        // sinceMoment's empty result marks text it cannot read, so the same optional is tested for
        // the error.
        filter.sinceUtcMs = sinceMoment(value);
        if (!filter.sinceUtcMs)
            return QStringLiteral("--since needs a day such as 2024-05-06 or a moment such as 2024-05-06T14:30, "
                                  "not \"%1\"")
                .arg(value);
    }
    return {};
}

// Used only to refuse filters given together with --run or --sync, which ignore them.
bool anyFilter(const RunFilter& filter)
{
    return filter.serial || filter.model || filter.station || filter.outcome || filter.sinceUtcMs;
}

// A text for a line of the terminal: control characters spelled out.
QString shownText(const std::string& utf8)
{
    return QString::fromStdString(visibleControls(utf8));
}

QString localTime(std::int64_t utcMs)
{
    // Converted in the local time zone to whole seconds; only the table uses it, while CSV and
    // JSON give UTC through utcText.
    return QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString numberText(const std::optional<double>& value)
{
    // The shortest text that reads back as the same double; a missing value becomes an empty CSV
    // field.
    return value ? QString::number(*value, 'g', QLocale::FloatingPointShortest) : QString();
}

// RFC 4180 quoting: a field is quoted only when it holds a comma, a quote, CR or LF, and each
// quote inside is doubled, so a"b,c becomes "a""b,c".
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The message for a history address the settings file gives and the program
// does not use.
QString refusalLine(const Notice& notice)
{
    // A password in the settings file gets its own advice; for any other notice, first holds the
    // file and second the reason.
    if (notice.id == NoticeId::HistoryPasswordInSettings)
        return QStringLiteral("tessavox: the settings file %1 holds the shared test history's password in the "
                              "clear, so its address is not used; put the password in ~/.pgpass or PGPASSWORD, "
                              "and the address without it")
            .arg(shownText(notice.first));
    return QStringLiteral("tessavox: the settings file %1 names the test history so that it cannot be used: %2")
        .arg(shownText(notice.first), shownText(notice.second));
}

// say adds a newline and sends the line to err, while print passes bytes to out unchanged; it
// keeps a reference, so the streams must outlive it, as runHistoryCommand's parameter does.
class Answer {
public:
    Answer(const HistoryStreams& streams) : streams_(streams) {}

    void say(const QString& line) const { streams_.err((line + QLatin1Char('\n')).toUtf8()); }
    void print(const QByteArray& bytes) const { streams_.out(bytes); }

private:
    const HistoryStreams& streams_;
};

// Opens the history the setup names for reading; says why not.
bool openHistory(HistoryDatabase& database, const HistorySetup& setup, const Answer& answer, QString& place)
{
    // place is set before opening so that the failure message can name it; prepare runs only once
    // the open succeeded.
    if (setup.kind == HistoryKind::Shared) {
        place = setup.shared.shown();
        if (database.openShared(setup.shared, setup.limits) && database.prepare())
            return true;
    } else {
        place = setup.localStore;
        // The local store receives only the statement limit, which openLocal uses as SQLite's busy
        // time-out.
        if (database.openLocal(setup.localStore, setup.limits.statement) && database.prepare())
            return true;
    }
    // problem() holds the one-line text of whichever step failed, opening or preparing.
    answer.say(QStringLiteral("tessavox: the test history at %1 could not be read: %2")
                   .arg(shownText(place.toStdString()), database.problem()));
    return false;
}

HistoryExit sync(const HistorySetup& setup, const Answer& answer)
{
    // Sending needs a shared database, so asking for it with a local history counts as a bad
    // option, exit 2.
    if (setup.kind != HistoryKind::Shared) {
        answer.say(QStringLiteral("tessavox: --sync sends runs to a shared database, and none is named (--results "
                                  "postgresql://..., or the settings file's [history] results key)"));
        return HistoryExit::BadOptions;
    }
    const SendReport report = sendQueuedRuns(setup);
    const QString place = setup.shared.shown();
    // For example, waiting 1 gives "1 still waits on this station", 3 gives "3 still wait on this
    // station", and 0 gives "none waits".
    const QString waiting = report.waiting == 0 ? QStringLiteral("none waits")
                                                : QStringLiteral("%1 still wait%2 on this station")
                                                      .arg(report.waiting)
                                                      .arg(report.waiting == 1 ? "s" : "");
    // Unreached, nothing was sent; the message still says how many runs wait, and the exit is 3.
    if (!report.reached) {
        answer.say(QStringLiteral("tessavox: the shared test history at %1 could not be reached: %2; %3")
                       .arg(place, report.problem, waiting));
        return HistoryExit::Unreadable;
    }
    // This count is reported even when a later send fails, because some runs may have gone before
    // the failure checked below.
    answer.say(QStringLiteral("tessavox: %1 run%2 sent to %3; %4")
                   .arg(report.sent)
                   .arg(report.sent == 1 ? "" : "s")
                   .arg(place, waiting));
    // The server was reached but a run failed; the count already said stands, and the exit is
    // still 3.
    if (!report.problem.isEmpty()) {
        answer.say(QStringLiteral("tessavox: a run could not be sent: %1").arg(report.problem));
        return HistoryExit::Unreadable;
    }
    return HistoryExit::Answered;
}

}  // namespace

namespace {

// The recording options for the window and a batch run; --station here names the recording
// station, not a filter as in filterOptions.
QList<QCommandLineOption> historyRecordingOptions()
{
    return {
        valueOption("results", "WHERE", "where runs are recorded: local (this station's store, the default), none, "
                                   "or postgresql://user@host:port/database, shared by a line of stations"),
        valueOption("station", "NAME", "the station's name in the history (default: TESSAVOX_STATION, the settings "
                                  "file's, or the host's name)"),
    };
}

QString takeHistoryChoice(const QCommandLineParser& parser, HistoryChoice& choice)
{
    // Only the form is checked here, so results none is accepted for recording, unlike for
    // --history.
    if (parser.isSet(QStringLiteral("results"))) {
        const QString value = parser.value(QStringLiteral("results"));
        const ResultsParse parsed = parseResultsPlace(value);
        if (!parsed.problem.isEmpty())
            return QStringLiteral("--results: %1").arg(parsed.problem);
        choice.results = value;
    }
    if (parser.isSet(QStringLiteral("station"))) {
        // Trimmed first, so a blank or whitespace-only name is refused rather than recorded.
        const QString value = parser.value(QStringLiteral("station")).trimmed();
        if (value.isEmpty())
            return QStringLiteral("--station needs a name");
        choice.station = value;
    }
    return {};
}

}  // namespace

// The reader captures choice by reference, so choice must outlive the parse that calls it.
platform::OptionGroup historyRecordingGroup(HistoryChoice& choice)
{
    return {historyRecordingOptions(),
            [&choice](const QCommandLineParser& parser) { return takeHistoryChoice(parser, choice); }};
}

QString historyRecordingHelp()
{
    return platform::optionHelpLines(historyRecordingOptions());
}

bool historyRequested(const QStringList& arguments)
{
    // It checks against optionGroups, the same lists parseHistoryCommand reads with.
    return platform::optionGiven(arguments, optionGroups(), QStringLiteral("history"));
}

HistoryCommand parseHistoryCommand(const QStringList& arguments)
{
    HistoryCommand command;
    QCommandLineParser parser;
    // A reading error ends parsing at once; help and version are copied only after it.
    const platform::CommandLineRead read = platform::readCommandLine(parser, arguments, optionGroups());
    command.error = read.error;
    if (!command.error.isEmpty())
        return command;
    command.help = read.help;
    command.version = read.version;
    if (!read.tailWords.isEmpty()) {
        // Perhaps an address given without --results.
        command.error = QStringLiteral("--history takes no word \"%1\" (try --help)")
                            .arg(maskedAddress(read.tailWords.first()));
        return command;
    }
    // Checks run in this order, and each returns at its first message, so only one error is
    // reported even when several options are wrong.
    command.error = takeFilters(parser, command);
    if (!command.error.isEmpty())
        return command;
    // Both forms together is an error; with neither, the list is a table.
    const bool csv = parser.isSet(QStringLiteral("csv"));
    const bool json = parser.isSet(QStringLiteral("json"));
    if (csv && json) {
        command.error = QStringLiteral("--csv and --json: give one of them");
        return command;
    }
    command.form = csv ? HistoryCommand::Form::Csv : json ? HistoryCommand::Form::Json : HistoryCommand::Form::Table;
    command.sync = parser.isSet(QStringLiteral("sync"));
    if (parser.isSet(QStringLiteral("run"))) {
        // Trimmed and lower-cased, so an ID given in capitals is looked up in its lower-case form.
        const QString id = parser.value(QStringLiteral("run")).trimmed().toLower();
        if (id.isEmpty()) {
            command.error = QStringLiteral("--run needs a run's ID");
            return command;
        }
        command.runId = id.toStdString();
        // --run with --json is allowed, since the run is printed as JSON whatever the form; only
        // --csv is refused.
        if (csv) {
            command.error = QStringLiteral("--run gives the whole run as JSON; --csv is for the list");
            return command;
        }
    }
    // When --run and --sync come together with a filter, this message names --run; their own
    // conflict below is reached only without filters.
    if ((command.runId || command.sync) && anyFilter(command.filter)) {
        command.error = QStringLiteral("%1 takes no filter (--serial, --model, --station, --outcome, --since)")
                            .arg(command.runId ? QStringLiteral("--run") : QStringLiteral("--sync"));
        return command;
    }
    if (command.runId && command.sync) {
        command.error = QStringLiteral("--run and --sync: give one of them");
        return command;
    }
    // Checked as in takeHistoryChoice, with one more rule: none keeps nothing to list.
    if (parser.isSet(QStringLiteral("results"))) {
        const QString value = parser.value(QStringLiteral("results"));
        const ResultsParse place = parseResultsPlace(value);
        if (!place.problem.isEmpty()) {
            command.error = QStringLiteral("--results: %1").arg(place.problem);
            return command;
        }
        if (place.place.kind == HistoryKind::None) {
            command.error = QStringLiteral("--results none keeps no history to read");
            return command;
        }
        command.choice.results = value;
    }
    return command;
}

QString historyOptionsHelp()
{
    return QStringLiteral(
               "Test history, without a window and without a display:\n"
               "  tessavox --history [options]\n"
               "lists the recorded runs, newest first, as a table with local times (or as\n"
               "CSV or JSON, with times in UTC). Every batch run, and in the window every\n"
               "completed RUN ALL TESTS, TEST AMPLIFIER and SAVE DATAFILE, is recorded:\n"
               "in this station's store unless --results or the settings file's [history]\n"
               "section names a shared PostgreSQL database, where a run that cannot be\n"
               "sent waits in the station's outbox until the next run or --sync sends it.\n"
               "Give a password in ~/.pgpass or PGPASSWORD, never in the settings file.\n"
               "Connecting waits at most 5 s and each statement 10 s: connect-timeout=\n"
               "and statement-timeout= in the settings file's [history] section set them.\n")
           + platform::optionHelpLines(ownOptions())
           + QStringLiteral("\nFilters, each of which a run listed must match (texts exactly):\n")
           + platform::optionHelpLines(filterOptions())
           + QStringLiteral("\nAnswers:\n") + platform::optionHelpLines(answerOptions())
           + QStringLiteral("\n"
                            "History exit codes:\n"
                            "  0  listed (perhaps no run), the run given, or the outbox sent\n"
                            "  1  the run that --run names is not recorded\n"
                            "  2  bad options\n"
                            "  3  the history could not be read, or a run could not be sent\n");
}

// Column widths are measured over the header as well as the rows, and each column except the last
// is padded to its widest text plus two spaces, so no line ends in spaces.
QByteArray historyTable(const std::vector<RunSummary>& runs)
{
    const QStringList header = {"started", "station", "model", "serial", "operator", "outcome", "gain",
                                "SNR dB", "bench", "made by", "run"};
    std::vector<QStringList> rows{header};
    for (const RunSummary& run : runs)
        rows.push_back({localTime(run.startUtcMs), shownText(run.station), shownText(run.model),
                        shownText(run.serial), shownText(run.operatorName), shownText(run.outcome),
                        QString::fromStdString(gainFigureText(run.gain)), shownText(run.snrText),
                        run.simulated ? QStringLiteral("simulated") : QStringLiteral("real"), shownText(run.origin),
                        shownText(run.runId)});
    // One width per header column; every row built above has the header's eleven fields.
    std::vector<qsizetype> widths(std::size_t(header.size()), 0);
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[std::size_t(i)] = std::max(widths[std::size_t(i)], row[i].size());
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[std::size_t(i)] + 2) : row[i];
        text += line + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QByteArray historyCsv(const std::vector<RunSummary>& runs)
{
    // Lines end in CRLF as RFC 4180 writes them; texts go in as stored, not through shownText,
    // because quoting keeps commas and line breaks inside a field.
    QString text = QStringLiteral("run_id,started_utc,ended_utc,station,user,origin,simulated,model,serial,"
                                  "outcome,gain,snr_db,flatness_db,thd_max_percent,operator\r\n");
    for (const RunSummary& run : runs) {
        const QStringList fields = {
            QString::fromStdString(run.runId), utcText(run.startUtcMs), utcText(run.endUtcMs),
            QString::fromStdString(run.station), QString::fromStdString(run.user),
            QString::fromStdString(run.origin), run.simulated ? QStringLiteral("1") : QStringLiteral("0"),
            QString::fromStdString(run.model), QString::fromStdString(run.serial),
            QString::fromStdString(run.outcome), numberText(run.gain), QString::fromStdString(run.snrText),
            numberText(run.flatnessDb), numberText(run.thdMaxPercent), QString::fromStdString(run.operatorName)};
        QStringList quoted;
        for (const QString& field : fields)
            quoted << csvField(field);
        text += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

QByteArray historyJson(const std::vector<RunSummary>& runs)
{
    // A missing number becomes JSON null rather than 0.
    const auto orNull = [](const std::optional<double>& value) {
        return value ? QJsonValue(*value) : QJsonValue();
    };
    QJsonArray array;
    for (const RunSummary& run : runs) {
        QJsonObject entry;
        entry.insert(QStringLiteral("runId"), QString::fromStdString(run.runId));
        entry.insert(QStringLiteral("startUtc"), utcText(run.startUtcMs));
        entry.insert(QStringLiteral("endUtc"), utcText(run.endUtcMs));
        entry.insert(QStringLiteral("station"), QString::fromStdString(run.station));
        entry.insert(QStringLiteral("user"), QString::fromStdString(run.user));
        entry.insert(QStringLiteral("origin"), QString::fromStdString(run.origin));
        entry.insert(QStringLiteral("simulated"), run.simulated);
        entry.insert(QStringLiteral("model"), QString::fromStdString(run.model));
        entry.insert(QStringLiteral("serial"), QString::fromStdString(run.serial));
        entry.insert(QStringLiteral("operator"), QString::fromStdString(run.operatorName));
        entry.insert(QStringLiteral("outcome"), QString::fromStdString(run.outcome));
        entry.insert(QStringLiteral("gain"), orNull(run.gain));
        // The SNR is kept as text: empty becomes null, anything else becomes a number through
        // numericValue.
        entry.insert(QStringLiteral("snrDb"),
                     run.snrText.empty() ? QJsonValue() : QJsonValue(numericValue(run.snrText)));
        entry.insert(QStringLiteral("flatnessDb"), orNull(run.flatnessDb));
        entry.insert(QStringLiteral("thdMaxPercent"), orNull(run.thdMaxPercent));
        array.append(entry);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

HistoryExit runHistoryCommand(const HistoryCommand& command, const std::string& settingsPath,
                              const HistoryStreams& streams)
{
    const Answer answer(streams);
    // historySetup joins the command's --results with the settings file at settingsPath.
    const HistorySetup setup = historySetup(command.choice, settingsPath);
    // parseHistoryCommand already refuses --results none, so none reaching this point comes from
    // the settings file, which is why the message names it.
    if (setup.kind == HistoryKind::None) {
        answer.say(QStringLiteral("tessavox: the settings file %1 says results=none: no history is kept")
                       .arg(shownText(settingsPath)));
        return HistoryExit::BadOptions;
    }
    // An unusable time limit is only warned about; the command goes on with the limits the setup
    // holds.
    if (setup.limitRefused)
        answer.say(QStringLiteral("tessavox: the settings file %1 sets a time limit of the test history that "
                                  "cannot be used: %2")
                       .arg(shownText(setup.limitRefused->first), shownText(setup.limitRefused->second)));
    // A refused shared address ends the command with exit 3 before anything is opened.
    if (setup.sharedRefused) {
        answer.say(refusalLine(*setup.sharedRefused));
        return HistoryExit::Unreadable;
    }
    if (command.sync)
        return sync(setup, answer);

    // What waits here belongs in the list of the shared database.
    if (setup.kind == HistoryKind::Shared && QFileInfo::exists(setup.localStore)) {
        const SendReport report = sendQueuedRuns(setup);
        if (report.sent > 0)
            answer.say(QStringLiteral("tessavox: %1 waiting run%2 sent to %3")
                           .arg(report.sent)
                           .arg(report.sent == 1 ? "" : "s")
                           .arg(setup.shared.shown()));
    }
    // A station that never recorded a run has an empty history, and gets no
    // store made by looking.
    if (setup.kind == HistoryKind::Local && !QFileInfo::exists(setup.localStore)) {
        // Asking for a run in a store that does not exist is exit 1, with the reason that the
        // store is empty.
        if (command.runId) {
            answer.say(QStringLiteral("tessavox: no run %1 in the test history at %2: it holds none")
                           .arg(shownText(*command.runId), shownText(setup.localStore.toStdString())));
            return HistoryExit::NoSuchRun;
        }
        // The empty list is printed in the chosen form, so a table still shows its header line.
        const std::vector<RunSummary> none;
        answer.print(command.form == HistoryCommand::Form::Csv    ? historyCsv(none)
                     : command.form == HistoryCommand::Form::Json ? historyJson(none)
                                                                  : historyTable(none));
        return HistoryExit::Answered;
    }

    HistoryDatabase database;
    QString place;
    if (!openHistory(database, setup, answer, place))
        return HistoryExit::Unreadable;
    if (command.runId) {
        // read gives no run both when the ID is absent and when reading failed; a non-empty
        // problem() tells the two apart.
        const std::optional<RunRecord> run = database.read(*command.runId);
        if (!run) {
            if (!database.problem().isEmpty()) {
                answer.say(QStringLiteral("tessavox: the test history at %1 could not be read: %2")
                               .arg(shownText(place.toStdString()), database.problem()));
                return HistoryExit::Unreadable;
            }
            answer.say(QStringLiteral("tessavox: no run %1 in the test history at %2")
                           .arg(shownText(*command.runId), shownText(place.toStdString())));
            return HistoryExit::NoSuchRun;
        }
        // The run is printed in the batch JSON form whatever form was chosen.
        answer.print(runJsonText(*run));
        return HistoryExit::Answered;
    }
    // No value means reading failed; an empty vector is a valid answer of no matching runs.
    const std::optional<std::vector<RunSummary>> runs = database.list(command.filter);
    if (!runs) {
        answer.say(QStringLiteral("tessavox: the test history at %1 could not be read: %2")
                       .arg(shownText(place.toStdString()), database.problem()));
        return HistoryExit::Unreadable;
    }
    answer.print(command.form == HistoryCommand::Form::Csv    ? historyCsv(*runs)
                 : command.form == HistoryCommand::Form::Json ? historyJson(*runs)
                                                              : historyTable(*runs));
    return HistoryExit::Answered;
}

int historyProcessMain(int argc, char** argv)
{
    // No window system at all: a core application loads the SQL drivers.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessavox"));
    // mid(1) drops the program's name, as historyRequested expects its arguments.
    const HistoryCommand command = parseHistoryCommand(application.arguments().mid(1));
    if (!command.error.isEmpty()) {
        // A parse error is written straight to standard error with its control characters made
        // visible, since no streams exist yet.
        std::fprintf(stderr, "tessavox: %s\n", visibleControls(command.error.toStdString()).c_str());
        return int(HistoryExit::BadOptions);
    }
    HistoryStreams streams;
    // Each write is flushed at once, so output and messages appear in the order the command gives
    // them.
    streams.out = [](const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        std::fflush(stdout);
    };
    streams.err = [](const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
        std::fflush(stderr);
    };
    // The HistoryExit value becomes the process's exit code: 0 answered, 1 no such run, 2 bad
    // options, 3 unreadable.
    return int(runHistoryCommand(command, findSettingsFile(), streams));
}
