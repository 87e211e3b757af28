// A batch run against benches that send what they should not: late answers
// that nothing cancels, answers twice, leftover bytes, readings cut short, out
// of form or out of what the measurement can give, errors where the gain
// should be. Each run, a power sweep its fourth phase, either ends with its
// message and writes nothing, or stores exactly what the bench measured. And the measurement after a read
// that timed out is not fooled by the late answer.
#include "batch/batch_console.h"
#include "batch/batch_options.h"
#include "batch/batch_run.h"
#include "fake_bench.h"
#include "link/analyzer.h"
#include "logging_transport.h"
#include "measure/measurements.h"
#include "platform/host.h"
#include "scratch_home.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using Answers = std::vector<FakeBench::Answer>;
using Mutation = std::function<Answers(std::string_view line, Answers answers)>;
Q_DECLARE_METATYPE(Mutation)

namespace {

bool has(std::string_view line, std::string_view code)
{
    return line.find(code) != std::string_view::npos;
}

const std::string standbyLine = "W0 AP0VL FR1000HZ M1 T0";

// The well-behaved answers, changed where the row says.
Mutation none()
{
    return [](std::string_view, Answers answers) { return answers; };
}

// The sweep of this measurement ("M1" response, "M3" THD): point `index` is
// given these bytes in place of its own.
Mutation sweepPoint(const char* measurement, int index, std::string bytes)
{
    return [=](std::string_view line, Answers answers) {
        if (has(line, "W1") && has(line, measurement) && index < int(answers.size()))
            answers[std::size_t(index)].bytes = bytes;
        return answers;
    };
}

// Point `index` of the response sweep lost its first `lost` bytes: the stream
// runs on, out of step with the readings.
Mutation sweepPointCut(int index, std::size_t lost)
{
    return [=](std::string_view line, Answers answers) {
        if (has(line, "W1") && has(line, "M1") && index < int(answers.size()))
            answers[std::size_t(index)].bytes.erase(0, lost);
        return answers;
    };
}

// Each power sweep step's line of this measurement ("M1" level, "M3" THD+N)
// gets its answers changed by `change`.
Mutation powerStep(const char* measurement, std::function<void(Answers&)> change)
{
    return [=](std::string_view line, Answers answers) {
        if (has(line, " L2 T3") && has(line, measurement))
            change(answers);
        return answers;
    };
}

}  // namespace

class TestHostileBench : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString previousFolder;
    QByteArray err;

    QString at(const QString& name) const { return dir.filePath(name); }

    BatchExit run(const std::shared_ptr<FakeBench>& bench, const QStringList& arguments)
    {
        const BatchOptions options = parseBatchOptions(QStringList{"--batch"} + arguments);
        BatchConsole console;
        console.out = [](std::string_view) { return 0; };
        console.err = [this](std::string_view text) {
            err.append(text.data(), qsizetype(text.size()));
            return 0;
        };
        auto written = std::make_shared<std::string>();
        return runBatch(options, console, std::make_unique<LoggingTransport>(bench, written));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The runs are recorded in a test history of the test's own.
        useScratchXdgHome(dir.path(), at(QStringLiteral("data")));
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/tessavox.ini"));
        previousFolder = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // The settling wait before a gain reading is the bench's, not the test's.
        platform::setSleepHook([](int) {});
    }
    void cleanupTestCase()
    {
        platform::setSleepHook({});
        QDir::setCurrent(previousFolder);
    }
    void init()
    {
        err.clear();
        QFile::remove(at(QStringLiteral("run.json")));
    }

    void hostileBench_data()
    {
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("message");  // in the run's messages; empty: measured exactly
        const QString readFailed = QStringLiteral("Communication or other error- Error code =  153");

        QTest::newRow("well-behaved") << none() << 0 << QString();
        QTest::newRow("standby reading 700 ms late, never cancelled")
            << Mutation([](std::string_view line, Answers answers) {
                   if (line == standbyLine)
                       answers.front().after = 700ms;
                   return answers;
               })
            << 0 << QString();
        QTest::newRow("every answer at the chip's latency, the standby's at the analyzer's pace")
            << Mutation([](std::string_view line, Answers answers) {
                   for (FakeBench::Answer& answer : answers)
                       answer.after += 16ms;
                   if (line == standbyLine)
                       answers.front().after = 316ms;
                   return answers;
               })
            << 0 << QString();
        QTest::newRow("the gain answered twice")
            << Mutation([](std::string_view line, Answers answers) {
                   if (has(line, "AU FR1KZ"))
                       answers.push_back({answers.front().bytes, 6ms});
                   return answers;
               })
            << 0 << QString();
        QTest::newRow("a leftover reading after each standby")
            << Mutation([](std::string_view line, Answers answers) {
                   if (line == standbyLine)
                       answers.push_back({"+99999E+99\r\n", 5ms});
                   return answers;
               })
            << 0 << QString();
        QTest::newRow("response point 5 lost its first 3 bytes") << sweepPointCut(5, 3) << 3 << readFailed;
        QTest::newRow("response point 5 lost its first 7 bytes") << sweepPointCut(5, 7) << 3 << readFailed;
        QTest::newRow("a negative level") << sweepPoint("M1", 3, "-20000E-04\r\n") << 3
                                          << QStringLiteral("The analyzer's reading -20000E-04 is no possible level");
        QTest::newRow("a level of 0 V") << sweepPoint("M1", 0, "+00000E+00\r\n") << 3
                                        << QStringLiteral("The analyzer's reading +00000E+00 is no possible level");
        QTest::newRow("a negative THD") << sweepPoint("M3", 4, "-60000E-04\r\n") << 3
                                        << QStringLiteral("The analyzer's reading -60000E-04 is no possible distortion");
        QTest::newRow("THD above 100 %") << sweepPoint("M3", 4, "+10100E-02\r\n") << 3
                                         << QStringLiteral("is no possible distortion");
        QTest::newRow("twelve blanks for a THD point") << sweepPoint("M3", 2, std::string(12, ' ')) << 3 << readFailed;
        QTest::newRow("an error in place of the gain")
            << Mutation([](std::string_view line, Answers answers) {
                   if (has(line, "AU FR1KZ"))
                       answers.front().bytes = "+90096E+05\r\n";
                   return answers;
               })
            << 3 << QStringLiteral("The analyzer reported error 96");
        QTest::newRow("each power step's level answered twice")
            << powerStep("M1", [](Answers& answers) { answers.push_back({answers.front().bytes, 6ms}); }) << 0
            << QString();
        QTest::newRow("each power step's THD+N 100 ms late")
            << powerStep("M3", [](Answers& answers) { answers.front().after = 100ms; }) << 0 << QString();
        QTest::newRow("a power step's THD+N lost its first 3 bytes")
            << powerStep("M3", [](Answers& answers) { answers.front().bytes.erase(0, 3); }) << 3 << readFailed;
        QTest::newRow("a power step's level negative")
            << powerStep("M1", [](Answers& answers) { answers.front().bytes = "-20000E-04\r\n"; }) << 3
            << QStringLiteral("The analyzer's reading -20000E-04 is no possible level");
    }
    void hostileBench()
    {
        QFETCH(Mutation, mutation);
        QFETCH(int, exit);
        QFETCH(QString, message);
        auto bench = std::make_shared<FakeBench>(
            [mutation](std::string_view line) { return mutation(line, FakeBench::wellBehaved(line)); });
        QCOMPARE(int(run(bench, {"--read-timeout", "2", "--power-sweep", "--json", "run.json"})), exit);

        if (!message.isEmpty()) {
            QVERIFY2(err.contains(message.toUtf8()), err.constData());
            // One message for the failure: the guard does not judge on after it.
            QVERIFY2(!err.contains("Gain is less"), err.constData());
            QVERIFY(!QFile::exists(at(QStringLiteral("run.json"))));
            QCOMPARE(bench->lines().back(), std::string("CL ++loc"));
            return;
        }
        // Exactly what the bench measured: gain 20, S/N 80 dB, every response
        // point 2 V against the 1 V output level, every THD point 0.01 %.
        QFile file(at(QStringLiteral("run.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(json.value("gain").toDouble(), 20.0);
        QCOMPARE(json.value("snrDb").toDouble(), 80.0);
        const QJsonArray points = json.value("points").toArray();
        QCOMPARE(points.size(), 31);
        for (const QJsonValue& point : points) {
            QCOMPARE(point.toObject().value("levelDb").toDouble(), 20 * std::log10(2.0));
            QCOMPARE(point.toObject().value("thdPercent").toDouble(), 0.01);
        }
        // Every power step's level and THD+N are the amplifier's at that
        // step's source, as the analyzer gives them in five digits; the sweep
        // ends at its 10 % with the amplifier clipping.
        const QJsonObject power = json.value("power").toObject();
        QCOMPARE(power.value("end").toString(), QStringLiteral("thd"));
        const QJsonArray steps = power.value("points").toArray();
        QVERIFY(steps.size() > 10);
        for (const QJsonValue& value : steps) {
            const QJsonObject step = value.toObject();
            const double source = step.value("sourceVrms").toDouble();
            for (const auto& [key, distortion] : {std::pair{"outputVrms", false}, std::pair{"thdPercent", true}}) {
                const double expected = FakeBench::powerStepReading(source, distortion);
                QVERIFY2(std::fabs(step.value(key).toDouble() / expected - 1) < 1e-4,
                         qPrintable(QStringLiteral("%1 at %2 V: %3, not %4")
                                        .arg(key)
                                        .arg(source)
                                        .arg(step.value(key).toDouble())
                                        .arg(expected)));
            }
        }
    }

    // A signal-to-noise reading that comes after the read time limit: the
    // measurement fails, and the gain measured at once afterwards is the gain,
    // not the late ratio, even where a device clear does not stop it.
    void lateAnswerAfterATimeOutIsNotTheNextOne_data()
    {
        QTest::addColumn<bool>("clearStops");
        QTest::newRow("a device clear stops it") << true;
        QTest::newRow("it comes all the same") << false;
    }
    void lateAnswerAfterATimeOutIsNotTheNextOne()
    {
        QFETCH(bool, clearStops);
        auto bench = std::make_unique<FakeBench>([](std::string_view line) {
            Answers answers = FakeBench::wellBehaved(line);
            if (has(line, "S2"))
                answers.front().after = 700ms;
            return answers;
        });
        bench->clearStops = clearStops;
        FakeBench* fake = bench.get();
        Analyzer analyzer(std::move(bench), 300ms);
        QVERIFY(!analyzer.connect(LinkAddress{}));

        const Measured<std::string> ratio = measureSignalToNoise(analyzer, "50000E-6");
        QVERIFY(!ratio.value);
        QCOMPARE(ratio.notices.size(), std::size_t(1));
        QCOMPARE(ratio.notices.front(),
                 Notice::readFailed("the signal-to-noise reading at 1 kHz", "AP50000E-6VL FR1KZ S2 L1 T3", 0.3));

        const Measured<GainMeasurement> gain = measureGain(analyzer, 1.0, 100);
        QVERIFY(gain.value);
        QCOMPARE(gain.value->gain, 20.0);
        QVERIFY(gain.notices.empty());
        // The analyzer was cleared before the gain's line.
        const std::vector<std::string> lines = fake->lines();
        const auto clear = std::find(lines.begin(), lines.end(), std::string("++clr"));
        const auto gainLine = std::find(lines.begin(), lines.end(), std::string("AU FR1KZ AP 100MV M1 L1 T3"));
        QVERIFY(clear != lines.end() && gainLine != lines.end() && clear < gainLine);
    }
};

QTEST_MAIN(TestHostileBench)
#include "test_hostile_bench.moc"
