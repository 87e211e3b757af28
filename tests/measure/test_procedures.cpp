// The procedures against the simulated bench: what they change reaches the
// host as events that, applied to the host's own copy, give the same record
// the procedure worked on; what they tell comes in the order it arose; and
// a question reaches the host and comes back as the choice made. An input a
// test cannot use is refused, named, before anything is sent.
#include "link/sim_transport.h"
#include "logging_transport.h"
#include "measure/measuring_thread.h"
#include "measure/procedures.h"
#include "output/data_file.h"
#include "output/power_file.h"
#include "platform/host.h"

#include <QtTest>

#include <memory>
#include <string>
#include <variant>
#include <vector>

// Runs each procedure against a simulated analyzer set to answer at once, with KeepingHost
// standing in for the window: it applies every record event to its own copy, logs events and
// notices in one shared sequence, and answers questions from a queue. The event test compares a
// compact list of event names, then the data and power files written from both records. The input
// test wraps the transport in a logger, so an empty log shows that nothing went out. Registering
// ProcedureKind as a metatype lets it travel through QTest data columns.
Q_DECLARE_METATYPE(ProcedureKind)

namespace {

// Keeps everything it is handed, in order, and answers questions from a list.
class KeepingHost : public ProcedureHost {
public:
    // Seeded by a test from the working record before the run, so equality afterwards shows that
    // the events alone carry every change.
    MeasurementRecord copy;             // the host's record, changed by events alone
    // Events and notices share one list so their relative order can be checked; an event line
    // carries its variant index, e.g. "event 1" for the gain.
    std::vector<std::string> happened;  // "event N" and "told: ..." in order
    // Kept whole for eventNames and for checking that a refused run produced none.
    std::vector<RecordEvent> events;
    // A queue consumed from the front; once it is empty, every further question gets no answer.
    std::vector<std::optional<int>> answers;
    // Each question that reached the host, counted to show that a question without choices never
    // arrives.
    std::vector<Question> asked;

    void recorded(const RecordEvent& event) override
    {
        // Applied in arrival order, so the copy passes through the same states as the procedure's
        // record.
        applyRecordEvent(copy, event);
        events.push_back(event);
        happened.push_back("event " + std::to_string(event.index()));
    }
    void tell(const Notices& notices) override
    {
        // Each notice in a batch becomes its own line, in the batch's order.
        for (const Notice& notice : notices)
            happened.push_back("told: " + noticeText(notice).text);
    }
    std::optional<int> ask(const Question& question) override
    {
        asked.push_back(question);
        if (answers.empty())
            return std::nullopt;
        const std::optional<int> answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// The table's order must match RecordEvent's alternatives, and index must be below its twelve
// entries.
std::string eventName(std::size_t index)
{
    static const char* const names[] = {"settings",    "gain",          "refused",      "ratio",
                                        "sweep start", "sweep point",   "sweep done",   "power start",
                                        "power step",  "power end",     "curve start",  "curve point"};
    return names[index];
}

// The events' names in order, a run of points or steps as one.
QStringList eventNames(const std::vector<RecordEvent>& events)
{
    QStringList names;
    for (const RecordEvent& event : events) {
        const QString name = QString::fromStdString(eventName(event.index()));
        if (names.isEmpty() || names.last() != name + QStringLiteral("s"))
            names << name;
        if (names.size() >= 2 && names.last() == names[names.size() - 2]) {
            names.removeLast();
            names.last() += QStringLiteral("s");
        }
    }
    return names;
}

// Texts as typed in the window: a fixed 20 Hz to 20 kHz plan where only the level and points per
// decade vary; the power sweep stops at 10 % THD.
ProcedureInputs inputsFor(const char* outputLevel, const char* perDecade)
{
    ProcedureInputs inputs;
    inputs.test.outputLevel = outputLevel;
    inputs.test.startFrequency = "20";
    inputs.test.stopFrequency = "20000";
    inputs.test.pointsPerDecade = perDecade;
    inputs.test.thdScale = "0.1";
    inputs.test.responseMax = "10";
    inputs.test.responseMin = "-40";
    PowerSweepSettings power;
    power.stopThdPercent = 10;
    inputs.power = power;
    return inputs;
}

// What a refused input tells.
QString refusal(const char* caption, const char* mustBe)
{
    // The caption and rule are placed into the full notice line as KeepingHost records it, "told:
    // " prefix included.
    return QStringLiteral("told: %1 must be %2.\nNothing was sent to the analyzer: correct it and start the test again.")
        .arg(QLatin1String(caption), QLatin1String(mustBe));
}

// Sets inputs from "start=abc;stop=" (the names: level, start, stop, perDecade, thd, max, min).
void type(TestInputTexts& texts, const QString& typed)
{
    // Member pointers let one loop set any field by name; unknown names are ignored, a later piece
    // overrides an earlier one, and everything after the first '=' is the value, so "stop=" sets
    // an empty text.
    const std::pair<const char*, std::string TestInputTexts::*> fields[] = {
        {"level", &TestInputTexts::outputLevel}, {"start", &TestInputTexts::startFrequency},
        {"stop", &TestInputTexts::stopFrequency}, {"perDecade", &TestInputTexts::pointsPerDecade},
        {"thd", &TestInputTexts::thdScale},       {"max", &TestInputTexts::responseMax},
        {"min", &TestInputTexts::responseMin},
    };
    for (const QString& each : typed.split(QLatin1Char(';'))) {
        const QString name = each.section(QLatin1Char('='), 0, 0);
        for (const auto& [field, member] : fields)
            if (name == QLatin1String(field))
                texts.*member = each.section(QLatin1Char('='), 1).toStdString();
    }
}

}  // namespace

class TestProcedures : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the bench gain, level and density, whether the run should measure, the
    // expected collapsed event names, and a fragment of the first notice.
    void eventsGiveTheHostTheProceduresRecord_data()
    {
        QTest::addColumn<ProcedureKind>("kind");
        QTest::addColumn<double>("gain");
        QTest::addColumn<QString>("outputLevel");
        QTest::addColumn<QString>("perDecade");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("told");  // the first notice told, if any

        // Shared by the response and THD sweeps: a settings event both before and after the gain,
        // then the points folded into one name.
        const QStringList sweep = {"settings", "gain", "settings", "sweep start", "sweep points", "sweep done"};
        QTest::newRow("signal-to-noise") << ProcedureKind::SignalToNoise << 20.0 << "1.000" << "10" << true
                                         << QStringList{"settings", "gain", "ratio"} << "";
        QTest::newRow("response sweep") << ProcedureKind::ResponseSweep << 20.0 << "1.000" << "10" << true << sweep
                                        << "";
        QTest::newRow("THD sweep, 7 per decade becomes 10")
            << ProcedureKind::ThdSweep << 20.0 << "1.000" << "7" << true << sweep << "Non-standard number of points";
        QTest::newRow("power sweep") << ProcedureKind::PowerSweep << 20.0 << "1.000" << "10" << true
                                     << QStringList{"settings", "gain", "power start", "power steps", "power end"}
                                     << "";
        // Gain 0.01 is under the 0.05X guard, so the gain is still recorded before the refusal
        // event.
        QTest::newRow("low gain: refused after the gain")
            << ProcedureKind::ResponseSweep << 0.01 << "1.000" << "10" << false
            << QStringList{"settings", "gain", "refused"} << "Gain is less then 0.05X";
        // Level 200 at gain 20 is expected to be refused with "Insufficient source amplitude" once
        // the gain is known.
        QTest::newRow("out of reach: refused after the gain")
            << ProcedureKind::PowerSweep << 20.0 << "200" << "10" << false
            << QStringList{"settings", "gain", "refused"} << "Insufficient source amplitude";
    }

    void eventsGiveTheHostTheProceduresRecord()
    {
        QFETCH(ProcedureKind, kind);
        QFETCH(double, gain);
        QFETCH(QString, outputLevel);
        QFETCH(QString, perDecade);
        QFETCH(bool, measured);
        QFETCH(QStringList, events);
        QFETCH(QString, told);

        sim::SimSettings bench;
        // Instant pace lets the simulated bench answer without waiting.
        bench.pace = sim::Pace::Instant;
        bench.amp.gain = gain;
        Analyzer analyzer(std::make_unique<SimTransport>(bench));
        // connect's result converts to false on success here, so a true value would fail the test.
        QVERIFY(!analyzer.connect(LinkAddress{}));
        MeasurementRecord working;
        // Set before the copy is seeded, so both records start out equal.
        working.settings.loadResistanceText = "8";
        KeepingHost host;
        host.copy = working;
        ProcedureRun run(analyzer, working, host);
        const ProcedureInputs inputs = inputsFor(outputLevel.toLatin1().constData(), perDecade.toLatin1().constData());
        QCOMPARE(procedureOf(kind).run(run, inputs), measured);

        QCOMPARE(eventNames(host.events), events);
        // One writer: the host's copy, changed by the events alone, is the
        // procedure's record, file for file.
        QCOMPARE(dataFileText(host.copy, {}), dataFileText(working, {}));
        // Checked field by field as well as through the data file.
        QCOMPARE(host.copy.settings.pointsPerDecade, working.settings.pointsPerDecade);
        QCOMPARE(host.copy.responseSweepCount, working.responseSweepCount);
        QCOMPARE(host.copy.thdSweepCount, working.thdSweepCount);
        QCOMPARE(bool(host.copy.powerSweep), bool(working.powerSweep));
        if (working.powerSweep) {
            QCOMPARE(powerFileText(*host.copy.powerSweep), powerFileText(*working.powerSweep));
            QCOMPARE(host.copy.powerSweep->end, working.powerSweep->end);
        }
        if (perDecade == QStringLiteral("7"))
            QCOMPARE(int(working.settings.pointsPerDecade), 10);

        // The first line with the "told: " prefix; rfind at position 0 is a prefix test.
        const auto firstTold = std::find_if(host.happened.begin(), host.happened.end(),
                                            [](const std::string& line) { return line.rfind("told: ", 0) == 0; });
        if (told.isEmpty())
            QVERIFY2(firstTold == host.happened.end(), firstTold->c_str());
        else
            QVERIFY2(firstTold != host.happened.end() && firstTold->find(told.toStdString()) != std::string::npos,
                     told.toLatin1().constData());
        // A clean close gives no error back.
        QVERIFY(analyzer.disconnect() == std::nullopt);
    }

    void unusableInputsAreRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<ProcedureKind>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("told");  // empty: the test runs

        // Start and stop share a range but differ in caption.
        const QString frequency = refusal("Start Frequency", "a number from 20 to 100000 Hz");
        const QString stop = refusal("Stop Frequency", "a number from 20 to 100000 Hz");
        const QString level = refusal("1 kHz Output Level", "a number above 0 and at most 300 Vrms");
        const QString perDecade = refusal("Points per Decade", "a number from 1 to 500");
        const QString thd = refusal("THD Scale Max %", "a number above 0 and at most 100 %");
        const auto response = ProcedureKind::ResponseSweep;
        // Each row gives the procedure, the typed pieces and every notice expected, in order.
        const auto row = [](const char* name, ProcedureKind kind, const char* typed, QStringList told) {
            QTest::newRow(name) << kind << QString::fromLatin1(typed) << told;
        };
        row("letters for a start frequency", response, "start=abc", {frequency});
        row("an empty stop frequency", ProcedureKind::ThdSweep, "stop=", {stop});
        row("a start below the source's 20 Hz", response, "start=19.99", {frequency});
        row("a start of 0", response, "start=0", {frequency});
        row("a stop beyond the source's 100 kHz", response, "stop=200000", {stop});
        // 1e999 overflows a double, giving an infinite stop that must be refused.
        row("an infinite stop", response, "stop=1e999", {stop});
        row("a word for infinity", response, "stop=inf", {stop});
        row("an output level of 0", response, "level=0", {level});
        row("a negative output level", ProcedureKind::SignalToNoise, "level=-1", {level});
        row("an output level beyond the analyzer's input", response, "level=301", {level});
        row("an output level in words", ProcedureKind::SignalToNoise, "level=one volt", {level});
        row("the power sweep's output level", ProcedureKind::PowerSweep, "level=abc", {level});
        row("points per decade below 1", response, "perDecade=0.5", {perDecade});
        row("points per decade beyond 500", response, "perDecade=1000", {perDecade});
        row("points per decade in words", response, "perDecade=ten", {perDecade});
        row("a THD scale of 0", ProcedureKind::ThdSweep, "thd=0", {thd});
        row("a THD scale above 100 %", ProcedureKind::ThdSweep, "thd=150", {thd});
        // The maximum must lie strictly above the minimum: -50 is below -40 and -40 equals it, and
        // both are refused.
        row("a response scale upside down", response, "max=-50",
            {refusal("Response Max Scale", "a number above the Response Min Scale of -40 dB")});
        row("a response scale of no height", response, "max=-40",
            {refusal("Response Max Scale", "a number above the Response Min Scale of -40 dB")});
        row("a response minimum in words", response, "min=low", {refusal("Response Min Scale", "a number")});
        // Typed in scrambled order, yet every refusal is told, in the window's field order: level,
        // start, stop, points, THD, max, min.
        row("every bad input, in the window's order", response, "min=x;thd=0;start=abc;level=0;stop=;perDecade=0;max=y",
            {level, frequency, stop, perDecade, thd, refusal("Response Max Scale", "a number"),
             refusal("Response Min Scale", "a number")});
        // What the number a text begins with allows still runs, as it always did.
        row("a number followed by its unit", response, "start=50 Hz;stop=15000Hz;level=2.828 V", {});
        // The upper edges pass: start equal to stop at 100000 Hz, a THD scale of exactly 100 and a
        // points value of 500.9.
        row("the largest values", response, "start=100000;stop=100000;perDecade=500.9;thd=100", {});
        // A test takes only the inputs it goes by.
        row("signal-to-noise has no use for the plan", ProcedureKind::SignalToNoise, "start=abc;perDecade=0;max=x", {});
        row("nor has the power sweep", ProcedureKind::PowerSweep, "stop=abc;thd=0", {});
    }
    void unusableInputsAreRefusedBeforeAnythingIsSent()
    {
        QFETCH(ProcedureKind, kind);
        QFETCH(QString, typed);
        QFETCH(QStringList, told);

        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        auto written = std::make_shared<std::string>();
        // The logger sits over the simulator and appends every byte written into the shared
        // string.
        Analyzer analyzer(std::make_unique<LoggingTransport>(std::make_shared<SimTransport>(bench), written));
        QVERIFY(!analyzer.connect(LinkAddress{}));
        // Cleared after connecting so only the procedure's own traffic counts.
        written->clear();
        MeasurementRecord working;
        working.settings.loadResistanceText = "8";
        KeepingHost host;
        ProcedureRun run(analyzer, working, host);
        ProcedureInputs inputs = inputsFor("1.000", "10");
        type(inputs.test, typed);

        const bool measured = procedureOf(kind).run(run, inputs);
        QStringList happened;
        // Only notices are compared; event lines are left out.
        for (const std::string& each : host.happened)
            if (each.rfind("told: ", 0) == 0)
                happened << QString::fromStdString(each);
        QCOMPARE(happened, told);
        if (told.isEmpty()) {
            QVERIFY(measured);
            // A run that goes ahead writes something, which gives the empty check below its
            // meaning.
            QVERIFY(!written->empty());
            return;
        }
        // Refused before the first line, and before the record changed.
        QVERIFY(!measured);
        QCOMPARE(*written, std::string());
        QVERIFY(host.events.empty());
        QVERIFY(analyzer.disconnect() == std::nullopt);
    }

    // The refusal is told before its event, so the window repaints the gain
    // readout after the operator has closed the box.
    void aRefusalIsToldBeforeItsEvent()
    {
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        bench.amp.gain = 0.01;
        Analyzer analyzer(std::make_unique<SimTransport>(bench));
        QVERIFY(!analyzer.connect(LinkAddress{}));
        MeasurementRecord working;
        KeepingHost host;
        ProcedureRun run(analyzer, working, host);
        // gainAndGuard gives false when the gain fails its guard.
        QVERIFY(!gainAndGuard(run));
        // Exactly the gain event, then the notice, then the refused event, index 2 in the names
        // table.
        QCOMPARE(host.happened.size(), std::size_t(3));
        QCOMPARE(host.happened[0], std::string("event 1"));
        QVERIFY(host.happened[1].rfind("told: Gain is less then 0.05X", 0) == 0);
        QCOMPARE(host.happened[2], std::string("event 2"));
    }

    void questionsComeBackAsTheChoiceMade_data()
    {
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<int>("answer");  // -1: none
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("reachesHost");

        // A valid index comes back unchanged.
        QTest::newRow("first") << QStringList{"Done", "Skip"} << 0 << 0 << true;
        QTest::newRow("second") << QStringList{"Done", "Skip"} << 1 << 1 << true;
        // -1 queues no answer, so the run gets none back.
        QTest::newRow("nobody answered") << QStringList{"Done"} << -1 << -1 << true;
        // Index 3 with one choice reaches the host but comes back as no answer.
        QTest::newRow("an index outside the choices") << QStringList{"Done"} << 3 << -1 << true;
        // With no choices the host is never called and the result is empty.
        QTest::newRow("no choices: no answer, nobody asked") << QStringList{} << 0 << -1 << false;
    }

    void questionsComeBackAsTheChoiceMade()
    {
        QFETCH(QStringList, choices);
        QFETCH(int, answer);
        QFETCH(int, expected);
        QFETCH(bool, reachesHost);
        // Never connected: asking goes only through the run to the host, with no analyzer traffic.
        Analyzer analyzer(std::make_unique<SimTransport>());
        MeasurementRecord working;
        KeepingHost host;
        // A one-entry queue, with -1 turned into no answer.
        host.answers = {answer < 0 ? std::nullopt : std::optional<int>(answer)};
        ProcedureRun run(analyzer, working, host);
        // Choices start empty and are filled from the row.
        Question question{"Switch the load off.", "Output impedance", {}};
        for (const QString& choice : choices)
            question.choices.push_back(choice.toStdString());
        const std::optional<int> got = run.ask(question);
        QCOMPARE(got.value_or(-1), expected);
        QCOMPARE(host.asked.size(), std::size_t(reachesHost ? 1 : 0));
    }
};

// Builds the application object and runs every private slot with its data rows; the moc include
// supplies the Q_OBJECT code for this class.
QTEST_MAIN(TestProcedures)
#include "test_procedures.moc"
