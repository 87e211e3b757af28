// The tessavox program itself in a batch run, as a child process: with no
// display variable at all, against its own simulator and against tessavox-sim
// on a pseudo-terminal, its data file the same as the window's; a dead
// amplifier and a failed limit as a line would meet them; standard streams
// closed, full or read by nobody, and pipelines that stop reading, with what
// the bench got seen through a relay; one file under two names; a read-only
// file; a move into place that fails; limits files; --help, -h and -V; and the
// window program with no display.
#include "logging_relay.h"
#include "logging_transport.h"
#include "program_process.h"
#include "scratch_home.h"
#include "sim_process.h"
#include "window_run.h"

#include "batch/batch_options.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Every wait on a child process ends by then: a guard against a hang only.
constexpr int processLimitMs = 30000;

// How the child's standard streams are set up before tessavox starts, as a
// shell would leave them.
enum class Streams {
    AsTheyAre,
    OutClosed,       // >&-
    ErrClosed,       // 2>&-
    OutFull,         // >/dev/full
    OutUnread,       // | a reader that has already gone
    ErrUnread,       // 2>| a reader that has already gone
    BothUnread,      // 2>&1 | a reader that has already gone
};

// The port of tessavox-sim's "HOST:PORT".
std::uint16_t portOf(const QString& where)
{
    return where.section(QLatin1Char(':'), -1).toUShort();
}

// A broken pipe in the child as from a login shell: the signal neither
// ignored nor blocked, whatever the test process does with it. Called in the
// child before it runs the program.
void defaultBrokenPipe()
{
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
}

// The account that runs the program where root's own rights would hide a
// refusal meant for an ordinary user.
constexpr uid_t nobody = 65534;

// tessavox-sim serving a pseudo-terminal; its first line names it. At instant
// pace the free-run reading after a standby line is still on its way through
// the terminal when the next measurement begins: the program must tell it
// from that measurement's answer.
const QStringList simPace{"--sim-pace", "instant"};

}  // namespace

Q_DECLARE_METATYPE(Streams)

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

    // tessavox in the test's folder (or another), with no display of any kind
    // and its settings file search kept inside that folder. prepare may set
    // the process up further before it starts.
    Finished tessavox(const QStringList& arguments, const std::function<void(QProcess&)>& prepare = {},
                      const QString& folder = {})
    {
        return run(QStringLiteral(TESSAVOX_EXECUTABLE), arguments, prepare, folder);
    }

    // A program (tessavox, or a shell around it) as tessavox above.
    Finished run(const QString& program, const QStringList& arguments, const std::function<void(QProcess&)>& prepare,
                 const QString& folder)
    {
        ChildSetup setup(folder.isEmpty() ? dir.path() : folder);
        setup.prepare = prepare;
        setup.limitMs = processLimitMs;
        return runChild(program, arguments, setup);
    }

    // tessavox with its standard streams set up as a shell would for the
    // case. A reader that has gone is a pipe whose reading end is closed
    // before the program starts, so its first write already meets it.
    Finished tessavox(const QStringList& arguments, Streams streams)
    {
        int unread[2] = {-1, -1};
        if (streams == Streams::OutUnread || streams == Streams::ErrUnread || streams == Streams::BothUnread) {
            if (::pipe2(unread, O_CLOEXEC) != 0)
                return {};
            ::close(unread[0]);
        }
        auto closeWriter = qScopeGuard([&unread] {
            if (unread[1] != -1)
                ::close(unread[1]);
        });
        const int writer = unread[1];
        return tessavox(arguments, [streams, writer](QProcess& process) {
            process.setChildProcessModifier([streams, writer] {
                // As from a shell: a broken pipe ends a program that does not see to it.
                defaultBrokenPipe();
                switch (streams) {
                case Streams::AsTheyAre:
                    break;
                case Streams::OutClosed:
                    ::close(STDOUT_FILENO);
                    break;
                case Streams::ErrClosed:
                    ::close(STDERR_FILENO);
                    break;
                case Streams::OutFull:
                    if (const int full = ::open("/dev/full", O_WRONLY); full != -1)
                        ::dup2(full, STDOUT_FILENO);
                    break;
                case Streams::OutUnread:
                    ::dup2(writer, STDOUT_FILENO);
                    break;
                case Streams::ErrUnread:
                    ::dup2(writer, STDERR_FILENO);
                    break;
                case Streams::BothUnread:
                    ::dup2(writer, STDOUT_FILENO);
                    ::dup2(writer, STDERR_FILENO);
                    break;
                }
            });
        });
    }

    // The hidden files in the test's folder: staging files and earlier files
    // kept aside, which no run may leave behind.
    QStringList hiddenFiles(const QString& folder = {}) const
    {
        return QDir(folder.isEmpty() ? dir.path() : folder)
            .entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QFile::remove(QFileInfo(QStringLiteral(TESSAVOX_EXECUTABLE)).absolutePath() + QStringLiteral("/tessavox.ini"));
        useScratchXdgHome(dir.path());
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


    // The report of a limited run is its certificate: the verdict, each
    // limit's line as printed on standard output, and the run ID the JSON
    // and the history keep, on both pages.
    void reportCertifiesTheRunOfTheJson()
    {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is needed to read the report back");
        QVERIFY(putFile(at(QStringLiteral("certified.ini")), "[limits]\ngain-min=10\nthd-max=0.001\n"));
        const Finished run = tessavox(QStringList{"--batch", "--simulate", "--sim-pace", "instant", "--power-sweep",
                                                  "--limits", "certified.ini", "--pdf", "certified.pdf", "--json",
                                                  "certified.json"}
                                      + dutArguments());
        QCOMPARE(run.exitCode, 1);
        const QString runId =
            QJsonDocument::fromJson(readFile(at(QStringLiteral("certified.json")))).object().value("runId").toString();
        QVERIFY(!runId.isEmpty());
        for (const int number : {1, 2}) {
            QProcess text;
            const QString page = QString::number(number);
            text.start(pdftotext, {QStringLiteral("-f"), page, QStringLiteral("-l"), page,
                                   at(QStringLiteral("certified.pdf")), QStringLiteral("-")});
            QVERIFY(text.waitForFinished(processLimitMs) && text.exitCode() == 0);
            const QString shown = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(shown.contains("Run ID " + runId + ": FAIL"), qPrintable(shown));
            QVERIFY2(shown.contains(QStringLiteral("Page %1 of 2").arg(number)), qPrintable(shown));
            if (number == 1) {
                for (const QByteArray& line : run.out.split('\n'))
                    if (line.startsWith("PASS ") || line.startsWith("FAIL "))
                        QVERIFY2(shown.contains(QString::fromUtf8(line)), line.constData());
                QVERIFY(run.out.contains("\nFAIL thd-max "));
                QVERIFY(shown.contains(QStringLiteral("simulated bench")));
            }
        }
    }

    // --save-to: the program makes the folder and writes the unit's data
    // file, report and JSON there, named from the serial and the start in
    // UTC, the JSON's own start; the data file is the window's.
    void saveToNamesTheFilesFromTheSerial()
    {
        const QString folder = at(QStringLiteral("units/today"));
        const Finished run = tessavox(QStringList{"--batch", "--simulate", "--sim-pace", "instant", "--save-to",
                                                  "units/today"}
                                      + dutArguments());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QCOMPARE(files.size(), 3);
        const QRegularExpression named(QStringLiteral("^SN_42_(\\d{8}T\\d{6}Z)\\.csv$"));
        const QRegularExpressionMatch match = named.match(files.first());
        QVERIFY2(match.hasMatch(), qPrintable(files.join(QLatin1Char(' '))));
        const QString stem = QStringLiteral("SN_42_") + match.captured(1);
        QCOMPARE(files, (QStringList{stem + ".csv", stem + ".json", stem + ".pdf"}));
        QCOMPARE(withoutTime(readFile(folder + "/" + stem + ".csv")), withoutTime(windowCsv));
        QVERIFY(readFile(folder + "/" + stem + ".pdf").startsWith("%PDF"));
        const QJsonObject json = QJsonDocument::fromJson(readFile(folder + "/" + stem + ".json")).object();
        const QDateTime start = QDateTime::fromString(json.value("startUtc").toString(), Qt::ISODateWithMs);
        QVERIFY(start.isValid());
        QCOMPARE(start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")), match.captured(1));
        QCOMPARE(json.value("dut").toObject().value("serial").toString(), QStringLiteral("SN 42"));
        QDir(at(QStringLiteral("units"))).removeRecursively();
    }

    // tessavox --batch --simulate --power-sweep --json -: the powers at 1 %
    // and 10 % THD+N within a few percent of the simulated amplifier's model
    // (about 63 W and 112 W), the same through tessavox-sim on a
    // pseudo-terminal, and the report's second page.
    void powerSweepMatchesTheModel_data()
    {
        QTest::addColumn<bool>("throughSimulatorProgram");
        QTest::newRow("built-in simulator") << false;
        QTest::newRow("tessavox-sim on a pseudo-terminal") << true;
    }
    void powerSweepMatchesTheModel()
    {
        QFETCH(bool, throughSimulatorProgram);
        SimProcess sim(QStringLiteral(TESSAVOX_SIM));
        QStringList reach{"--simulate", "--sim-pace", "instant"};
        if (throughSimulatorProgram) {
            const QString port = sim.start(SimServes::Pty, simPace);
            QVERIFY2(!port.isEmpty(), "tessavox-sim did not say where it serves");
            reach = QStringList{"--port", port};
        }
        const Finished run =
            tessavox(QStringList{"--batch"} + reach + QStringList{"--power-sweep", "--json", "-", "--pdf", "p.pdf"});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QJsonObject power = QJsonDocument::fromJson(run.out).object().value("power").toObject();
        const double at1 = power.value("powerAt1PercentW").toDouble();
        const double at10 = power.value("powerAt10PercentW").toDouble();
        // THD+N is 10 % x (output / 30 V)^8 below clipping, into 8 ohms.
        QVERIFY2(std::fabs(at1 / (900 * std::pow(0.1, 0.25) / 8) - 1) < 0.02, qPrintable(QString::number(at1)));
        QVERIFY2(std::fabs(at10 / (900.0 / 8) - 1) < 0.02, qPrintable(QString::number(at10)));
        QVERIFY(run.err.contains("\npower-1pct "));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {at(QStringLiteral("p.pdf")), QStringLiteral("-")});
        if (text.waitForFinished(processLimitMs) && text.exitCode() == 0) {
            const QString pages = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY(pages.contains(QStringLiteral("HP/AGILENT 8903B Essential Specifications")));
            QVERIFY(pages.contains(QStringLiteral("THD+N against Output Power")));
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

    // Standard output or error closed, full, or a pipe nobody reads: the run
    // goes on, writes its files and lets the analyzer go; only a JSON it was
    // to write to standard output and could not ends it with exit code 4.
    // Each case runs twice: on the program's own simulator, where nothing
    // but the program itself keeps a broken pipe from ending it (Qt ignores
    // the signal once it opens a socket), and through the relay in front of
    // tessavox-sim, which sees the analyzer let go ("CL ++loc").
    void streamsThatTakeNothing_data()
    {
        QTest::addColumn<Streams>("streams");
        QTest::addColumn<bool>("jsonToOut");
        QTest::addColumn<bool>("throughRelay");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errHas");  // when standard error is read
        struct Case {
            const char* name;
            Streams streams;
            bool jsonToOut;
            int exitCode;
            const char* errHas;
        };
        const Case cases[] = {
            {"standard output closed", Streams::OutClosed, false, 0, "THD sweep: 31 of 31"},
            {"standard output closed, the JSON to it", Streams::OutClosed, true, 4,
             "tessavox: the JSON could not be written to standard output: Bad file descriptor (the files were "
             "written: --csv run.csv)\n"},
            {"standard output full, the JSON to it", Streams::OutFull, true, 4,
             "tessavox: the JSON could not be written to standard output: No space left on device"},
            {"standard output read by nobody", Streams::OutUnread, false, 0, "THD sweep: 31 of 31"},
            {"standard output read by nobody, the JSON to it", Streams::OutUnread, true, 4,
             "tessavox: the JSON could not be written to standard output: Broken pipe"},
            {"standard error closed", Streams::ErrClosed, false, 0, ""},
            {"standard error read by nobody", Streams::ErrUnread, false, 0, ""},
            {"both to a pipe read by nobody", Streams::BothUnread, false, 0, ""},
            {"both to a pipe read by nobody, the JSON too", Streams::BothUnread, true, 4, ""},
        };
        for (const Case& c : cases)
            for (const bool throughRelay : {false, true})
                QTest::addRow("%s, %s", c.name, throughRelay ? "tessavox-sim" : "simulator")
                    << c.streams << c.jsonToOut << throughRelay << c.exitCode << QString::fromUtf8(c.errHas);
    }
    void streamsThatTakeNothing()
    {
        QFETCH(Streams, streams);
        QFETCH(bool, jsonToOut);
        QFETCH(bool, throughRelay);
        QFETCH(QString, errHas);
        std::optional<SimProcess> sim;
        std::optional<LoggingRelay> relay;
        QStringList arguments{"--batch", "--csv", "run.csv"};
        if (throughRelay) {
            const QString port = sim.emplace(QStringLiteral(TESSAVOX_SIM)).start(SimServes::Tcp, simPace);
            QVERIFY2(!port.isEmpty(), "tessavox-sim did not say where it serves");
            QVERIFY(relay.emplace(portOf(port)).port() != 0);
            arguments << "--tcp" << QStringLiteral("127.0.0.1:%1").arg(relay->port());
        } else {
            arguments << "--simulate" << "--sim-pace" << "instant";
        }
        if (jsonToOut)
            arguments << "--json" << "-";
        QFile::remove(at(QStringLiteral("run.csv")));
        const Finished run = tessavox(arguments, streams);
        QTEST(run.exitCode, "exitCode");
        QVERIFY2(run.err.contains(errHas.toUtf8()), run.err.constData());
        QVERIFY(readFile(at(QStringLiteral("run.csv"))).contains("\"points\",30\r\n"));
        QCOMPARE(hiddenFiles(), QStringList{});
        if (relay)
            QCOMPARE(linesOf(relay->sent()).back(), std::string("CL ++loc"));
    }

    // Real pipelines, made by the shell, whose reader stops early: "| true"
    // reads nothing, "2>&1 | head -3" stops after the first lines of
    // progress. The shell keeps tessavox's exit code in a file. On both
    // benches, as above.
    void pipelinesThatStopReading_data()
    {
        QTest::addColumn<QString>("pipeline");  // what follows tessavox and its arguments
        QTest::addColumn<int>("readerLines");
        QTest::addColumn<bool>("throughRelay");
        for (const bool throughRelay : {false, true}) {
            const char* bench = throughRelay ? "tessavox-sim" : "simulator";
            QTest::addRow("| true, %s", bench) << "| true" << 0 << throughRelay;
            QTest::addRow("2>&1 | head -3, %s", bench) << "2>&1 | head -3" << 3 << throughRelay;
        }
    }
    void pipelinesThatStopReading()
    {
        QFETCH(QString, pipeline);
        QFETCH(int, readerLines);
        QFETCH(bool, throughRelay);
        std::optional<SimProcess> sim;
        std::optional<LoggingRelay> relay;
        // No report: Qt's printing support ignores a broken pipe on its own
        // once loaded, which would hide whether the program itself sees to it.
        QStringList arguments{"--batch", "--csv", "piped.csv"};
        if (throughRelay) {
            const QString port = sim.emplace(QStringLiteral(TESSAVOX_SIM)).start(SimServes::Tcp, simPace);
            QVERIFY(!port.isEmpty());
            QVERIFY(relay.emplace(portOf(port)).port() != 0);
            arguments << "--tcp" << QStringLiteral("127.0.0.1:%1").arg(relay->port());
        } else {
            arguments << "--simulate" << "--sim-pace" << "instant";
        }
        for (const char* name : {"piped.csv", "status"})
            QFile::remove(at(QString::fromLatin1(name)));
        // "{ tessavox ... 2>&1; echo $? >status; } | head -3"
        const QString redirect = pipeline.startsWith(QLatin1String("2>&1")) ? QStringLiteral(" 2>&1") : QString();
        const QString reader = pipeline.section(QLatin1Char('|'), 1);
        const QString script = QStringLiteral("{ \"$0\" \"$@\"%1; echo $? >status; } |%2").arg(redirect, reader);
        const Finished shell = run(QStringLiteral("/bin/sh"),
                                   QStringList{"-c", script, QStringLiteral(TESSAVOX_EXECUTABLE)} + arguments,
                                   [](QProcess& process) { process.setChildProcessModifier(defaultBrokenPipe); },
                                   {});
        QCOMPARE(shell.exitCode, 0);
        QCOMPARE(readFile(at(QStringLiteral("status"))), QByteArray("0\n"));
        QCOMPARE(shell.out.count('\n'), readerLines);
        QVERIFY(readFile(at(QStringLiteral("piped.csv"))).contains("\"points\",30\r\n"));
        QCOMPARE(hiddenFiles(), QStringList{});
        if (relay)
            QCOMPARE(linesOf(relay->sent()).back(), std::string("CL ++loc"));
    }

    // One file under two names is refused before the bench is reached, and
    // nothing is written.
    void oneFileUnderTwoNames_data()
    {
        QTest::addColumn<QString>("link");    // "symbolic" or "hard"
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("errHas");
        QTest::newRow("results by symbolic link") << "symbolic" << QStringList{"--csv", "alias.csv", "--pdf", "alias.pdf"}
                                                  << "tessavox: --csv alias.csv and --pdf alias.pdf are one file under two names\n";
        QTest::newRow("the limits file by symbolic link")
            << "symbolic" << QStringList{"--limits", "alias.csv", "--csv", "alias.pdf"}
            << "tessavox: --limits alias.csv and --csv alias.pdf are one file under two names\n";
        QTest::newRow("the limits file by hard link")
            << "hard" << QStringList{"--limits", "alias.csv", "--json", "alias.pdf"}
            << "tessavox: --limits alias.csv and --json alias.pdf are one file under two names\n";
    }
    void oneFileUnderTwoNames()
    {
        QFETCH(QString, link);
        QFETCH(QStringList, arguments);
        QFETCH(QString, errHas);
        const QByteArray limits = "[limits]\ngain-min=10\n";
        QVERIFY(putFile(at(QStringLiteral("alias.csv")), limits));
        QFile::remove(at(QStringLiteral("alias.pdf")));
        if (link == "symbolic")
            QVERIFY(QFile::link(QStringLiteral("alias.csv"), at(QStringLiteral("alias.pdf"))));
        else
            QCOMPARE(::link(QFile::encodeName(at(QStringLiteral("alias.csv"))).constData(),
                            QFile::encodeName(at(QStringLiteral("alias.pdf"))).constData()),
                     0);
        SimProcess sim(QStringLiteral(TESSAVOX_SIM));
        const QString port = sim.start(SimServes::Tcp, simPace);
        QVERIFY(!port.isEmpty());
        LoggingRelay relay(portOf(port));
        const Finished run =
            tessavox(QStringList{"--batch", "--tcp", QStringLiteral("127.0.0.1:%1").arg(relay.port())} + arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.endsWith(errHas.toUtf8()), run.err.constData());
        QCOMPARE(relay.sent(), std::string());
        QCOMPARE(readFile(at(QStringLiteral("alias.csv"))), limits);
        QCOMPARE(hiddenFiles(), QStringList{});
        QFile::remove(at(QStringLiteral("alias.pdf")));
    }

    // A file the user may not write is refused as the window's SAVE refuses
    // it. Root may write any file, so under root the program runs as nobody,
    // in a folder anyone may write to, where only the file is read-only.
    void readOnlyFileRefused()
    {
        const QString shared = at(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        const QFileDevice::Permissions own = QFile::permissions(dir.path());
        auto restore = qScopeGuard([&] { QFile::setPermissions(dir.path(), own); });
        QVERIFY(QFile::setPermissions(dir.path(), own | QFileDevice::ExeGroup | QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
        const QString file = shared + QStringLiteral("/run.csv");
        QVERIFY(putFile(file, "earlier"));
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const bool root = ::geteuid() == 0;
        const Finished run = tessavox(
            {"--batch", "--simulate", "--sim-pace", "instant", "--csv", "run.csv"},
            [root](QProcess& process) {
                if (root)
                    process.setChildProcessModifier([] {
                        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                            ::_exit(125);
                    });
            },
            shared);
        QVERIFY2(run.started, "tessavox could not be started");
        if (run.exitCode == 125)
            QSKIP("the program cannot be run as nobody here");
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.endsWith("tessavox: --csv: run.csv is read-only for this user, so it is not replaced\n"),
                 run.err.constData());
        QCOMPARE(readFile(file), QByteArray("earlier"));
        QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"run.csv"});
    }

    // A signal in any phase stops the run as STOP stops the window's: the
    // reading under way ends, the analyzer is put into standby and back to
    // local, no further line goes out, no file is written or replaced, and the
    // exit code is 128 + the signal's number. The relay sends the signal the
    // moment the phase's line passes, before the bench has it.
    void signalStopsTheRun_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("phaseLine");  // codes of the line the signal comes with
        QTest::addColumn<QStringList>("bench");
        QTest::addColumn<QStringList>("options");  // of the run, beyond its link and files
        const QStringList instant{"--sim-pace", "instant"};
        QTest::newRow("SIGINT at the gain") << SIGINT << "AU FR1KZ" << instant << QStringList{};
        QTest::newRow("SIGTERM at the S/N") << SIGTERM << "S2 L1 T3" << instant << QStringList{};
        QTest::newRow("SIGHUP in the response sweep") << SIGHUP << "M1 L0 W1" << instant << QStringList{};
        QTest::newRow("SIGINT in the THD sweep, at a tenth of the analyzer's pace")
            << SIGINT << "M3 L2 W1" << QStringList{"--sim-pace", "0.1"} << QStringList{};
        // The amplifier driven hardest of all: a step's THD+N line.
        QTest::newRow("SIGTERM in the power sweep")
            << SIGTERM << "M3 L2 T3" << instant << QStringList{"--power-sweep"};
    }
    void signalStopsTheRun()
    {
        QFETCH(int, signal);
        QFETCH(QString, phaseLine);
        QFETCH(QStringList, bench);
        QFETCH(QStringList, options);
        QVERIFY(putFile(at(QStringLiteral("signal.csv")), "earlier data"));
        SimProcess sim(QStringLiteral(TESSAVOX_SIM));
        const QString port = sim.start(SimServes::Tcp, bench);
        QVERIFY(!port.isEmpty());
        LoggingRelay relay(portOf(port));
        std::atomic<qint64> pid{0};
        const std::string codes = phaseLine.toStdString();
        relay.onLine([&](const std::string& line) {
            if (line.find(codes) != std::string::npos && pid != 0)
                ::kill(pid_t(pid.load()), signal);
        });
        const Finished run = tessavox(QStringList{"--batch", "--tcp", QStringLiteral("127.0.0.1:%1").arg(relay.port()),
                                                  "--csv", "signal.csv", "--json", "signal.json"}
                                          + options,
                                      [&pid](QProcess& process) {
                                          QObject::connect(&process, &QProcess::started, &process,
                                                           [&] { pid = process.processId(); });
                                      });
        QCOMPARE(run.exitCode, 128 + signal);
        QVERIFY2(run.err.contains("tessavox: the run was interrupted"), run.err.constData());
        QCOMPARE(readFile(at(QStringLiteral("signal.csv"))), QByteArray("earlier data"));
        QVERIFY(!QFile::exists(at(QStringLiteral("signal.json"))));
        QCOMPARE(hiddenFiles(), QStringList{});
        // After the phase's line: its standby at most, then back to local.
        std::vector<std::string> after;
        bool seen = false;
        for (const std::string& line : linesOf(relay.sent())) {
            if (seen)
                after.push_back(line);
            seen = seen || line.find(codes) != std::string::npos;
        }
        QVERIFY(seen);
        QVERIFY(!after.empty());
        QCOMPARE(after.back(), std::string("CL ++loc"));
        for (std::size_t i = 0; i + 1 < after.size(); ++i)
            QCOMPARE(after[i], std::string("W0 AP0VL FR1000HZ M1 T0"));
    }

    // Nothing says the analyzer answers the standby line: a bench that answers
    // it late or never gives the same run, with no device clear beyond the
    // one at connect, and standby and back to local as its last lines.
    void standbyAnsweredLateOrNever_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("at once") << "at-once";
        QTest::newRow("300 ms late") << "300";
        QTest::newRow("never") << "never";
    }
    void standbyAnsweredLateOrNever()
    {
        QFETCH(QString, reply);
        SimProcess sim(QStringLiteral(TESSAVOX_SIM));
        const QString port = sim.start(SimServes::Tcp, {"--sim-pace", "instant", "--sim-standby-reply", reply});
        QVERIFY(!port.isEmpty());
        LoggingRelay relay(portOf(port));
        const Finished run = tessavox(QStringList{"--batch", "--tcp", QStringLiteral("127.0.0.1:%1").arg(relay.port()),
                                                  "--json", "standby.json", "--results", "none"});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(!run.err.contains("Error code") && !run.err.contains("Standby"), run.err.constData());
        const std::vector<std::string> lines = linesOf(relay.sent());
        QCOMPARE(std::count(lines.begin(), lines.end(), std::string("++clr")), std::ptrdiff_t(1));
        QCOMPARE(lines[3], std::string("++clr"));
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines[lines.size() - 2], std::string("W0 AP0VL FR1000HZ M1 T0"));
        QCOMPARE(lines.back(), std::string("CL ++loc"));
        const QByteArray text = readFile(at(QStringLiteral("standby.json")));
        const QJsonObject json = QJsonDocument::fromJson(text).object();
        QVERIFY2(std::abs(json.value(QStringLiteral("gain")).toDouble() - 20.0) < 0.1, text.left(400).constData());
    }

    // The last move into place fails: a folder appears where the JSON goes
    // while the THD sweep runs (the relay makes it the moment the sweep's
    // line passes, before the bench has it). The data file and the report
    // moved before it are put back, and nothing is left behind.
    void failedLastMovePutsBack()
    {
        QVERIFY(putFile(at(QStringLiteral("last.csv")), "earlier data"));
        QVERIFY(putFile(at(QStringLiteral("last.pdf")), "earlier report"));
        const QString json = at(QStringLiteral("last.json"));
        auto tidy = qScopeGuard([&json] { QDir(json).removeRecursively(); });
        SimProcess sim(QStringLiteral(TESSAVOX_SIM));
        const QString port = sim.start(SimServes::Tcp, simPace);
        QVERIFY(!port.isEmpty());
        LoggingRelay relay(portOf(port));
        relay.onLine([&json](const std::string& line) {
            if (line.find("M3 L2 W1") != std::string::npos && QDir().mkpath(json))
                putFile(json + QStringLiteral("/inside"), "theirs");
        });
        const Finished run = tessavox({"--batch", "--tcp", QStringLiteral("127.0.0.1:%1").arg(relay.port()), "--csv",
                                       "last.csv", "--pdf", "last.pdf", "--json", "last.json"});
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains("tessavox: --json last.json could not be put in place: Is a directory\n"),
                 run.err.constData());
        QVERIFY(run.err.endsWith("tessavox: all was measured, but no result file was written or replaced\n"));
        QCOMPARE(readFile(at(QStringLiteral("last.csv"))), QByteArray("earlier data"));
        QCOMPARE(readFile(at(QStringLiteral("last.pdf"))), QByteArray("earlier report"));
        QCOMPARE(readFile(json + QStringLiteral("/inside")), QByteArray("theirs"));
        QCOMPARE(hiddenFiles(), QStringList{});
        QCOMPARE(linesOf(relay.sent()).back(), std::string("CL ++loc"));
    }

    // Limits files as a line would meet them: refused before the bench, with
    // what they hold quoted on one line; a byte-order mark taken.
    void limitsFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outHas");
        QTest::addColumn<QString>("errHas");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[limits]\r\ngain-min=10\r\n") << 0
                                         << "\nPASS gain-min " << "";
        QTest::newRow("section twice") << QByteArray("[limits]\ngain-min=10\n[limits]\ngain-min=30\n") << 2 << ""
                                       << "limits.ini: the [limits] section is given 2 times";
        QTest::newRow("NUL in a value") << QByteArray("[limits]\ngain-min=1\0000\n", 22) << 2 << ""
                                        << "gain-min needs a number, not \"1\\x000\"";
        QTest::newRow("escape sequence in a key") << QByteArray("[limits]\n\x1b]0;x\x07=1\n") << 2 << ""
                                                  << "unknown key \"\\x1b]0;x\\x07\"";
        QTest::newRow("more than 64 KiB") << QByteArray("[limits]\n").append(QByteArray(64 * 1024, ';')) << 2 << ""
                                          << "limits.ini: it holds more than 65536 bytes (64 KiB)";
    }
    void limitsFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, outHas);
        QFETCH(QString, errHas);
        QVERIFY(putFile(at(QStringLiteral("limits.ini")), content));
        const Finished run = tessavox({"--batch", "--simulate", "--sim-pace", "instant", "--limits", "limits.ini"});
        QTEST(run.exitCode, "exitCode");
        QVERIFY2(QString::fromUtf8(run.out).contains(outHas), run.out.constData());
        QVERIFY2(run.err.contains(errHas.toUtf8()), run.err.constData());
        // One line, however the file's bytes read.
        if (run.exitCode == 2) {
            const QList<QByteArray> lines = run.err.split('\n');
            QVERIFY(run.err.endsWith('\n'));
            QVERIFY2(lines[lines.size() - 2].startsWith("tessavox: limits file limits.ini: "), run.err.constData());
            QVERIFY(lines[lines.size() - 2].contains(errHas.toUtf8()));
        }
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
        QTest::newRow("results folder that cannot be made")
            << QStringList{"--batch", "--simulate", "--save-to", "window.csv/units"} << 2 << ""
            << "tessavox: --save-to: window.csv/units could not be made: ";
        // The window program with nowhere to open its window.
        QTest::newRow("no display") << QStringList{} << 2 << ""
                                    << "tessavox: no display; use --batch to test without a window\n";
        QTest::newRow("no display, on the simulator") << QStringList{"--simulate", "1"} << 2 << ""
                                                      << "tessavox: no display; use --batch to test without a window\n";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: tessavox [options]" << "";
        QTest::newRow("-h among other words") << QStringList{"--simulate", "-h", "3"} << 0 << "Usage: tessavox" << "";
        QTest::newRow("-V") << QStringList{"-V"} << 0 << "Tessavox 1.48\n" << "";
        QTest::newRow("-h in a batch") << QStringList{"--batch", "-h"} << 0 << "--sim-fault FAULT" << "";
        QTest::newRow("-V in a batch") << QStringList{"-V", "--batch"} << 0 << "Tessavox 1.48\n" << "";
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

    // The short forms answer exactly as the long ones.
    void shortFormsAsTheLongOnes()
    {
        const Finished help = tessavox({"--help"});
        const Finished h = tessavox({"-h"});
        QCOMPARE(h.exitCode, 0);
        QCOMPARE(h.out, help.out);
        const Finished version = tessavox({"--batch", "--version"});
        const Finished v = tessavox({"--batch", "-V"});
        QCOMPARE(v.exitCode, 0);
        QCOMPARE(v.out, version.out);
    }
};

QTEST_MAIN(TestBatchProcess)
#include "test_batch_process.moc"
