// The tessavox program itself in a batch run, as a child process: with no
// display variable at all, against its own simulator and against tessavox-sim
// on a pseudo-terminal, its data file the same as the window's; a dead
// amplifier and a failed limit as a line would meet them; and --help.
#include "sim_process.h"
#include "window_run.h"

#include "batch/batch_options.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every wait on a child process ends by then: a guard against a hang only.
constexpr int processLimitMs = 30000;

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// tessavox-sim serving a pseudo-terminal; its first line names it. At instant
// pace the free-run reading after a standby line is still on its way through
// the terminal when the next measurement begins: the program must tell it
// from that measurement's answer.
const QStringList simPace{"--sim-pace", "instant"};

}  // namespace

class TestBatchProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray windowCsv;  // the window's data file of the default bench and inputs
    const QStringList dut{"PA-100", "SN 42", "line test"};

    QString at(const QString& name) const { return dir.filePath(name); }

    QStringList dutArguments() const
    {
        return {"--model", dut[0], "--serial", dut[1], "--comments", dut[2]};
    }

    // tessavox in the test's folder, with no display of any kind and its
    // settings file search kept inside that folder.
    Finished tessavox(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), at(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), at(QStringLiteral("xdg")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(TESSAVOX_EXECUTABLE), arguments);
        Finished finished;
        if (!process.waitForFinished(processLimitMs) || process.exitStatus() != QProcess::NormalExit) {
            process.kill();
            process.waitForFinished(processLimitMs);
            return finished;
        }
        finished.exitCode = process.exitCode();
        finished.out = process.readAllStandardOutput();
        finished.err = process.readAllStandardError();
        return finished;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QFile::remove(QFileInfo(QStringLiteral(TESSAVOX_EXECUTABLE)).absolutePath() + QStringLiteral("/tessavox.ini"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(at(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(at(QStringLiteral("xdg"))));
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        windowCsv = runAllTestsInWindow(bench, windowDefaultInputs(), dut, at(QStringLiteral("window.csv"))).csv;
        QDir::setCurrent(previous);
        QVERIFY(windowCsv.contains("\"points\",30\r\n"));
        // The window made a settings file; batch runs here must not depend on it.
        QFile::remove(at(QStringLiteral("tessavox.ini")));
    }

    void withoutAnyDisplay()
    {
        const Finished run = tessavox(QStringList{"--batch", "--simulate", "--sim-pace", "instant", "--csv", "a.csv",
                                                  "--pdf", "a.pdf", "--json", "-"}
                                      + dutArguments());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QJsonParseError problem{};
        const QJsonDocument json = QJsonDocument::fromJson(run.out, &problem);
        QVERIFY2(problem.error == QJsonParseError::NoError, run.out.constData());
        QCOMPARE(json.object().value("points").toArray().size(), 31);
        QCOMPARE(json.object().value("result").toString(), QStringLiteral("pass"));
        QVERIFY(run.err.contains("\ngain "));
        QCOMPARE(withoutTime(readFile(at(QStringLiteral("a.csv")))), withoutTime(windowCsv));
        QVERIFY(readFile(at(QStringLiteral("a.pdf"))).startsWith("%PDF"));
        QVERIFY(!QFile::exists(at(QStringLiteral("tessavox.ini"))));

        // The page holds what the window's report holds.
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {at(QStringLiteral("a.pdf")), QStringLiteral("-")});
        if (text.waitForFinished(processLimitMs) && text.exitCode() == 0) {
            const QString page = QString::fromUtf8(text.readAllStandardOutput());
            for (const char* word : {"HP/AGILENT 8903B Essential Specifications", "PA-100", "SN 42", "line test",
                                     "8 ohms"})
                QVERIFY2(page.contains(QLatin1String(word)), word);
        }
    }

    void throughAPseudoTerminal()
    {
        SimProcess sim(QStringLiteral(TESSAVOX_SIM));
        const QString port = sim.start(SimServes::Pty, simPace);
        QVERIFY2(!port.isEmpty(), "tessavox-sim did not say where it serves");
        const Finished run = tessavox(QStringList{"--batch", "--port", port, "--csv", "b.csv"} + dutArguments());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(withoutTime(readFile(at(QStringLiteral("b.csv")))), withoutTime(windowCsv));
        QVERIFY(run.out.startsWith("gain "));
    }

    // The figures do not depend on how fast the bench answers, nor on whether
    // late answers are cancelled, nor on the link: run after run they are the
    // window's.
    void sameFiguresAtEveryPaceOverEveryLink_data()
    {
        QTest::addColumn<SimServes>("serves");
        QTest::addColumn<QStringList>("bench");
        const QStringList instant{"--sim-pace", "instant"};
        const QStringList fast{"--sim-pace", "0.001"};
        const QStringList realistic{"--sim-bus", "realistic"};
        QTest::newRow("terminal, instant") << SimServes::Pty << instant;
        QTest::newRow("terminal, instant, realistic bus") << SimServes::Pty << instant + realistic;
        QTest::newRow("terminal, 0.001, realistic bus") << SimServes::Pty << fast + realistic;
        QTest::newRow("TCP, instant") << SimServes::Tcp << instant;
        QTest::newRow("TCP, instant, realistic bus") << SimServes::Tcp << instant + realistic;
        QTest::newRow("TCP, 0.001") << SimServes::Tcp << fast;
    }
    void sameFiguresAtEveryPaceOverEveryLink()
    {
        QFETCH(SimServes, serves);
        QFETCH(QStringList, bench);
        SimProcess sim(QStringLiteral(TESSAVOX_SIM));
        const QString where = sim.start(serves, bench);
        QVERIFY2(!where.isEmpty(), "tessavox-sim did not say where it serves");
        const QStringList link =
            serves == SimServes::Pty ? QStringList{"--port", where} : QStringList{"--tcp", where};
        for (int run = 0; run < 2; ++run) {
            QFile::remove(at(QStringLiteral("same.csv")));
            const Finished finished = tessavox(QStringList{"--batch"} + link + QStringList{"--csv", "same.csv"}
                                               + dutArguments());
            QVERIFY2(finished.exitCode == 0, finished.err.constData());
            QCOMPARE(withoutTime(readFile(at(QStringLiteral("same.csv")))), withoutTime(windowCsv));
        }
    }

    // RUN ALL TESTS in the window at the analyzer's own pace measures what it
    // measures at once.
    void windowAtInstrumentPace()
    {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instrument;
        const WindowRun run =
            runAllTestsInWindow(bench, windowDefaultInputs(), dut, at(QStringLiteral("instrument.csv")));
        QFile::remove(at(QStringLiteral("tessavox.ini")));
        QDir::setCurrent(previous);
        QVERIFY2(run.messages.isEmpty(), qPrintable(run.messages.join('|')));
        QCOMPARE(withoutTime(run.csv), withoutTime(windowCsv));
    }

    void deadAmplifierThroughAPseudoTerminal()
    {
        QVERIFY(putFile(at(QStringLiteral("c.csv")), "earlier run\r\n"));
        SimProcess sim(QStringLiteral(TESSAVOX_SIM));
        const QString port = sim.start(SimServes::Pty, simPace + QStringList{"--sim-fault", "dead"});
        QVERIFY(!port.isEmpty());
        const Finished run = tessavox({"--batch", "--port", port, "--csv", "c.csv", "--json", "c.json"});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains("Gain is less then 0.05X. Check connections and DUT- aborting test.\n"),
                 run.err.constData());
        QVERIFY(run.out.isEmpty());
        QCOMPARE(readFile(at(QStringLiteral("c.csv"))), QByteArray("earlier run\r\n"));
        QVERIFY(!QFile::exists(at(QStringLiteral("c.json"))));
    }

    void lowHighCornerThroughAPseudoTerminal()
    {
        QVERIFY(putFile(at(QStringLiteral("limits.ini")), "[limits]\nflatness-max=1\n"));
        SimProcess sim(QStringLiteral(TESSAVOX_SIM));
        const QString port = sim.start(SimServes::Pty, simPace + QStringList{"--sim-high-corner", "2000"});
        QVERIFY(!port.isEmpty());
        const Finished run = tessavox({"--batch", "--port", port, "--limits", "limits.ini"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("\nFAIL flatness-max "), run.out.constData());
        QVERIFY(run.out.endsWith(" <= 1\n"));
    }

    void helpAndBadOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outHas");
        QTest::addColumn<QString>("errHas");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "  4  all was measured" << "";
        QTest::newRow("help in a batch") << QStringList{"--batch", "--help"} << 0 << "--sim-fault FAULT" << "";
        QTest::newRow("version") << QStringList{"--batch", "--version"} << 0 << "Tessavox 1.48\n" << "";
        QTest::newRow("bad input") << QStringList{"--batch", "--stop", "20k"} << 2 << ""
                                   << "tessavox: --stop needs a number above 0, not \"20k\"\n";
        QTest::newRow("batch option in the window") << QStringList{"--csv", "a.csv"} << 2 << ""
                                                    << "unknown option --csv";
        QTest::newRow("limits file missing") << QStringList{"--batch", "--simulate", "--limits", "none.ini"} << 2 << ""
                                             << "there is no such file";
    }
    void helpAndBadOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, outHas);
        QFETCH(QString, errHas);
        const Finished run = tessavox(arguments);
        QTEST(run.exitCode, "exitCode");
        QVERIFY2(QString::fromUtf8(run.out).contains(outHas), run.out.constData());
        QVERIFY2(QString::fromUtf8(run.err).contains(errHas), run.err.constData());
    }
};

QTEST_MAIN(TestBatchProcess)
#include "test_batch_process.moc"
