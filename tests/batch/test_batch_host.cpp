// A batch run's side of a procedure: questions on standard error answered on
// standard input, or left unanswered with --no-prompts; progress from the
// record's changes.
#include "batch/batch_host.h"

#include <QtTest>

#include <optional>
#include <string>
#include <vector>

// Feeds BatchHost a console whose standard input is a list of lines and whose standard error is
// collected, then checks answers, prompts and progress text.
class TestBatchHost : public QObject {
    Q_OBJECT
private slots:
    // answer is the chosen index counting from 0, and timesAsked is how often the question is
    // printed.
    void questionsAreAnsweredOnStandardInput_data()
    {
        QTest::addColumn<QStringList>("lines");  // what standard input holds
        QTest::addColumn<bool>("noPrompts");
        QTest::addColumn<int>("answer");  // -1: none
        QTest::addColumn<int>("timesAsked");
        QTest::addColumn<int>("linesTaken");

        // "2" picks the second choice, so the answer is index 1.
        QTest::newRow("by number") << QStringList{"2"} << false << 1 << 1 << 1;
        QTest::newRow("by its text, case aside, blanks around") << QStringList{"  done "} << false << 0 << 1 << 1;
        // "3" is past the two choices and "yes" is no choice's text, so both ask again. "1" then
        // gives index 0.
        QTest::newRow("a wrong answer asks again") << QStringList{"3", "yes", "1"} << false << 0 << 3 << 3;
        // After "maybe" is refused, the question is printed again, but input has ended, so there
        // is no answer.
        QTest::newRow("input ends first") << QStringList{"maybe"} << false << -1 << 2 << 1;
        QTest::newRow("no input at all") << QStringList{} << false << -1 << 1 << 0;
        // With --no-prompts, the question is neither printed nor read.
        QTest::newRow("--no-prompts reads nothing") << QStringList{"1"} << true << -1 << 0 << 0;
    }

    void questionsAreAnsweredOnStandardInput()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, noPrompts);
        QFETCH(int, answer);
        QFETCH(int, timesAsked);
        QFETCH(int, linesTaken);

        std::string err;
        int taken = 0;
        BatchConsole console;
        console.out = [](std::string_view) { return 0; };
        console.err = [&err](std::string_view text) {
            err += text;
            return 0;
        };
        // Yields the next line, or nullopt once all are taken, standing for the end of standard
        // input.
        console.in = [&]() -> std::optional<std::string> {
            if (taken >= lines.size())
                return std::nullopt;
            return lines[taken++].toStdString();
        };
        MeasurementRecord record;
        BatchProgress progress(console);
        BatchHost host(record, progress, console, noPrompts);
        const Question question{"Switch the load off, then answer.", "Output impedance", {"Done", "Skip"}};
        // No answer is compared as -1.
        QCOMPARE(host.ask(question).value_or(-1), answer);
        QCOMPARE(taken, linesTaken);
        const QString shown = QString::fromStdString(err);
        // Each time it is asked, the question is printed once with the "tessavox: " prefix and
        // choices numbered from 1.
        QCOMPARE(shown.count(QStringLiteral("tessavox: Switch the load off, then answer. [1] Done, [2] Skip\n")),
                 timesAsked);
        // unanswered holds something only when no answer was had.
        QCOMPARE(host.unanswered().has_value(), answer < 0);
    }

    void sweepPointsAreCountedAgainstTheirPlan()
    {
        std::string err;
        BatchConsole console;
        console.out = [](std::string_view) { return 0; };
        console.err = [&err](std::string_view text) {
            err += text;
            return 0;
        };
        MeasurementRecord record;
        BatchProgress progress(console);
        progress.phase(2, 3, "response sweep");
        BatchHost host(record, progress, console, false);
        TestSettings planned;
        // A plan of 30 shows as 31 points in the expected line below.
        planned.pointCount = 30;
        host.recorded(record_event::SweepStarted{SweepKind::Response, planned});
        // Point index 16 is reported as 17, counting from 1, giving "17 of 31".
        host.recorded(record_event::SweepPointTaken{SweepKind::Response, 16, 1000, 1});
        QVERIFY2(err.find("response sweep: 17 of 31 points\n") != std::string::npos, err.c_str());
    }
};

QTEST_MAIN(TestBatchHost)
#include "test_batch_host.moc"
