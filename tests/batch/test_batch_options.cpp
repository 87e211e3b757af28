// The batch run's pure parts: its command line (with the command tail and "--"
// as the window has them), the limits file and the verdicts, and the summary
// figures worked out from a bench state.
#include "app/main_window.h"
#include "batch/batch_limits.h"
#include "batch/batch_options.h"
#include "batch/batch_results.h"
#include "core/control_ids.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdlib>

#include <sys/stat.h>

Q_DECLARE_METATYPE(LinkOptions::Reach)

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QStringList limitTexts(const std::vector<Limit>& limits)
{
    QStringList texts;
    for (const Limit& limit : limits)
        texts << QString::fromStdString(limit.name + "=" + limit.text);
    return texts;
}

Figure shown(const char* text)
{
    return Figure{text, std::atof(text)};
}

}  // namespace

class TestBatchOptions : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // a part of the message, or empty
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("defaults") << QStringList{"--batch"} << "" << QStringList{};
        QTest::newRow("tail words, a negative one too") << QStringList{"-3", "--batch", "7"} << "" << QStringList{"-3", "7"};
        QTest::newRow("after --") << QStringList{"--batch", "--", "--csv", "x.csv"} << "" << QStringList{"--csv", "x.csv"};
        QTest::newRow("value with =") << QStringList{"--batch", "--start=50"} << "" << QStringList{};
        QTest::newRow("negative value") << QStringList{"--batch", "--response-min", "-60"} << "" << QStringList{};
        QTest::newRow("json to standard output") << QStringList{"--batch", "--json", "-"} << "" << QStringList{};
        QTest::newRow("simulator") << QStringList{"--batch", "--simulate", "--sim-gain", "5", "2"} << ""
                                   << QStringList{"2"};
        QTest::newRow("not a number") << QStringList{"--batch", "--output-level", "2V"}
                                      << "--output-level needs a number above 0, not \"2V\"" << QStringList{};
        QTest::newRow("zero level") << QStringList{"--batch", "--output-level=0"} << "--output-level needs a number above 0"
                                    << QStringList{};
        QTest::newRow("negative stop") << QStringList{"--batch", "--stop", "-20000"} << "--stop needs a number above 0"
                                       << QStringList{};
        QTest::newRow("scale upside down") << QStringList{"--batch", "--response-max", "-50"}
                                           << "--response-max -50 must lie above --response-min -40" << QStringList{};
        QTest::newRow("one file twice") << QStringList{"--batch", "--csv", "run.out", "--json", "./run.out"}
                                        << "--csv and --json name the same file" << QStringList{};
        QTest::newRow("limits overwritten") << QStringList{"--batch", "--limits", "l.ini", "--pdf", "l.ini"}
                                            << "--pdf and --limits name the same file" << QStringList{};
        QTest::newRow("csv to standard output") << QStringList{"--batch", "--csv", "-"} << "only the JSON" << QStringList{};
        QTest::newRow("empty file name") << QStringList{"--batch", "--pdf="} << "--pdf needs a file name" << QStringList{};
        QTest::newRow("empty results folder") << QStringList{"--batch", "--save-to", ""} << "--save-to needs a folder"
                                              << QStringList{};
        QTest::newRow("missing value") << QStringList{"--batch", "--model"} << "option --model needs a value"
                                       << QStringList{};
        QTest::newRow("unknown") << QStringList{"--batch", "--frob"} << "unknown option --frob" << QStringList{};
        QTest::newRow("flag with value") << QStringList{"--batch=yes"} << "option --batch takes no value" << QStringList{};
        QTest::newRow("two reaches") << QStringList{"--batch", "--simulate", "--port", "/dev/null"} << "choose one way"
                                     << QStringList{};
        QTest::newRow("sim option alone") << QStringList{"--batch", "--sim-fault", "dead"}
                                          << "only applies with --simulate" << QStringList{};
        // The power sweep's options, which go unused without it.
        QTest::newRow("power sweep") << QStringList{"--batch", "--power-sweep", "--power-frequency", "20",
                                                    "--power-stop-thd", "100", "--power-max", "0.5"}
                                     << "" << QStringList{};
        QTest::newRow("power frequency alone") << QStringList{"--batch", "--power-frequency", "1000"}
                                               << "--power-frequency needs --power-sweep" << QStringList{};
        QTest::newRow("power maximum alone") << QStringList{"--batch", "--power-max", "100"}
                                             << "--power-max needs --power-sweep" << QStringList{};
        QTest::newRow("power file alone") << QStringList{"--batch", "--power-csv", "p.csv"}
                                          << "--power-csv needs --power-sweep" << QStringList{};
        QTest::newRow("power frequency 19.9 Hz") << QStringList{"--batch", "--power-sweep", "--power-frequency", "19.9"}
                                                 << "--power-frequency needs a number from 20 to 100000, not \"19.9\""
                                                 << QStringList{};
        QTest::newRow("power frequency 100.1 kHz")
            << QStringList{"--batch", "--power-sweep", "--power-frequency", "100100"}
            << "--power-frequency needs a number from 20 to 100000" << QStringList{};
        QTest::newRow("stop THD+N 0") << QStringList{"--batch", "--power-sweep", "--power-stop-thd", "0"}
                                      << "--power-stop-thd needs a number above 0 and at most 100" << QStringList{};
        QTest::newRow("stop THD+N 101") << QStringList{"--batch", "--power-sweep", "--power-stop-thd", "101"}
                                        << "--power-stop-thd needs a number above 0 and at most 100" << QStringList{};
        QTest::newRow("stop THD+N with a unit") << QStringList{"--batch", "--power-sweep", "--power-stop-thd", "10%"}
                                                << "--power-stop-thd needs a number above 0" << QStringList{};
        QTest::newRow("maximum power 0") << QStringList{"--batch", "--power-sweep", "--power-max", "0"}
                                         << "--power-max needs a number above 0, not \"0\"" << QStringList{};
        QTest::newRow("power file to standard output") << QStringList{"--batch", "--power-sweep", "--power-csv", "-"}
                                                       << "only the JSON" << QStringList{};
        QTest::newRow("power file as the data file")
            << QStringList{"--batch", "--power-sweep", "--power-csv", "run.csv", "--csv", "run.csv"}
            << "--csv and --power-csv name the same file" << QStringList{};
        // Two faults: the one checked first is told, wherever each stands on the line.
        QTest::newRow("a bad place for the runs and a bad start")
            << QStringList{"--batch", "--results", "x", "--start", "y"} << "--start needs a number above 0"
            << QStringList{};
        QTest::newRow("a bad start and an empty port") << QStringList{"--batch", "--start", "y", "--port="}
                                                       << "--port needs the name" << QStringList{};
        QTest::newRow("a bad option and a bad start") << QStringList{"--batch", "--start", "y", "--frob"}
                                                      << "unknown option --frob" << QStringList{};
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const BatchOptions options = parseBatchOptions(arguments);
        if (!error.isEmpty()) {
            QVERIFY2(options.error.contains(error), qPrintable(options.error));
            return;
        }
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        QTEST(options.tailWords, "tail");
    }

    void values()
    {
        const BatchOptions options = parseBatchOptions(
            {"--batch", "--simulate", "--sim-gain", "5", "--sim-gain=7", "--output-level", "2.828", "--load", "4",
             "--start", "50", "--stop", "15000", "--points-per-decade", "20", "--thd-scale", "1.0",
             "--response-max", "20", "--response-min", "-30", "--model", "PA-1", "--model", "PA-100",
             "--comments", "", "--csv", "a.csv", "--pdf", "a.pdf", "--json", "-", "--limits", "l.ini",
             "--read-timeout", "2"});
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        QCOMPARE(options.link.reach, LinkOptions::Reach::Simulator);
        QCOMPARE(options.link.simulator.amp.gain, 7.0);  // the later value wins
        QCOMPARE(options.link.readTimeout, std::chrono::milliseconds(2000));
        const TestInputTexts& in = options.inputs;
        QCOMPARE(QStringList({QString::fromStdString(in.outputLevel), QString::fromStdString(in.startFrequency),
                              QString::fromStdString(in.stopFrequency), QString::fromStdString(in.pointsPerDecade),
                              QString::fromStdString(in.thdScale), QString::fromStdString(in.responseMax),
                              QString::fromStdString(in.responseMin), QString::fromStdString(options.load)}),
                 QStringList({"2.828", "50", "15000", "20", "1.0", "20", "-30", "4"}));
        QCOMPARE(options.dut.model, std::optional<std::string>("PA-100"));
        QCOMPARE(options.dut.comments, std::optional<std::string>(""));  // given empty: overrides the file's
        QVERIFY(!options.dut.serial && !options.dut.heading);
        QCOMPARE(options.csvPath, QStringLiteral("a.csv"));
        QCOMPARE(options.pdfPath, QStringLiteral("a.pdf"));
        QCOMPARE(options.jsonPath, QStringLiteral("-"));
        QCOMPARE(options.limitsPath, QStringLiteral("l.ini"));
        QVERIFY(options.saveTo.isEmpty());
        QCOMPARE(parseBatchOptions({"--batch", "--save-to=units/line 3"}).saveTo, QStringLiteral("units/line 3"));
        // No power sweep unless asked for; its inputs are the window's.
        QVERIFY(!options.powerSweep);
        QCOMPARE(options.power.frequency, std::string("1000"));
        QCOMPARE(options.power.stopThd, std::string("10"));
        QCOMPARE(options.power.maxPower, std::string());
        QVERIFY(options.powerCsvPath.isEmpty());

        const BatchOptions power = parseBatchOptions({"--batch", "--power-sweep", "--power-frequency", "2e4",
                                                      "--power-stop-thd", "1", "--power-max", "150",
                                                      "--power-csv", "p.csv"});
        QVERIFY2(power.error.isEmpty(), qPrintable(power.error));
        QVERIFY(power.powerSweep);
        QCOMPARE(power.power.frequency, std::string("2e4"));
        QCOMPARE(power.power.stopThd, std::string("1"));
        QCOMPARE(power.power.maxPower, std::string("150"));
        QCOMPARE(power.powerCsvPath, QStringLiteral("p.csv"));
    }

    // -h and -V mean the help and the version in a batch run too.
    void shortForms_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::newRow("-h") << QStringList{"--batch", "-h"} << true << false;
        QTest::newRow("-V before --batch") << QStringList{"-V", "--batch"} << false << true;
        QTest::newRow("after --") << QStringList{"--batch", "--", "-h"} << false << false;
    }
    void shortForms()
    {
        QFETCH(QStringList, arguments);
        const BatchOptions options = parseBatchOptions(arguments);
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        QTEST(options.help, "help");
        QTEST(options.version, "version");
        QVERIFY(::batchRequested(arguments));
    }

    void batchRequested_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("batch");
        QTest::newRow("option") << QStringList{"0", "--batch"} << true;
        QTest::newRow("with a value, refused later") << QStringList{"--batch=1"} << true;
        QTest::newRow("none") << QStringList{"--simulate"} << false;
        QTest::newRow("after --") << QStringList{"--", "--batch"} << false;
        QTest::newRow("the value of --port") << QStringList{"--port", "--batch"} << false;
        QTest::newRow("single dash is a tail word") << QStringList{"-batch"} << false;
    }
    void batchRequested()
    {
        QFETCH(QStringList, arguments);
        QTEST(::batchRequested(arguments), "batch");
    }

    // The batch run's defaults are the window's own, as its controls start.
    void defaultsAreTheWindows()
    {
        auto window = createMainWindow();
        for (int id : {control::pointsPerDecadeCombo, control::outputLevelCombo, control::loadCombo,
                       control::thdScaleCombo, control::responseMaxCombo, control::responseMinCombo})
            fillComboList(*window, id);
        const TestInputTexts defaults = windowDefaultInputs();
        QCOMPARE(defaults.outputLevel, window->text(control::outputLevelCombo));
        QCOMPARE(defaults.startFrequency, window->text(control::startFrequencyBox));
        QCOMPARE(defaults.stopFrequency, window->text(control::stopFrequencyBox));
        QCOMPARE(defaults.pointsPerDecade, window->text(control::pointsPerDecadeCombo));
        QCOMPARE(defaults.thdScale, window->text(control::thdScaleCombo));
        QCOMPARE(defaults.responseMax, window->text(control::responseMaxCombo));
        QCOMPARE(defaults.responseMin, window->text(control::responseMinCombo));
        QCOMPARE(std::string(windowDefaultLoad), window->text(control::loadCombo));
    }

    void helpNamesEveryOptionAndExitCode()
    {
        const QString help = batchOptionsHelp();
        for (const char* word : {"--batch", "--output-level VRMS", "--load OHMS", "--start HZ", "--stop HZ",
                                 "--points-per-decade N", "--thd-scale PERCENT", "--response-max DB",
                                 "--response-min DB", "--model TEXT", "--serial TEXT", "--comments TEXT",
                                 "--heading TEXT", "--csv FILE", "--pdf FILE", "--json FILE", "--limits FILE",
                                 "gain-min", "gain-max", "snr-min", "flatness-max", "thd-max", "--power-sweep",
                                 "--power-frequency HZ", "--power-stop-thd PERCENT", "--power-max WATTS",
                                 "--power-csv FILE", "--save-to DIR", "power-1pct-min", "power-10pct-min"})
            QVERIFY2(help.contains(QLatin1String(word)), word);
        for (int code = 0; code <= 4; ++code)
            QVERIFY(help.contains(QStringLiteral("\n  %1  ").arg(code)));
        for (const QString& line : help.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 79, qPrintable(line));
    }

    void limitsFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");      // a part of the message, or empty
        QTest::addColumn<QStringList>("limits");  // name=text, in the verdicts' order
        QTest::newRow("the power limits") << QByteArray("[limits]\nPOWER-10PCT-MIN=100\npower-1pct-min=60\n") << ""
                                          << QStringList{"power-1pct-min=60", "power-10pct-min=100"};
        QTest::newRow("all five, in another order")
            << QByteArray("[limits]\r\nthd-max=0.05\r\ngain-max=21\r\ngain-min=19\r\nsnr-min=80\r\nflatness-max=1.5\r\n")
            << "" << QStringList{"gain-min=19", "gain-max=21", "snr-min=80", "flatness-max=1.5", "thd-max=0.05"};
        QTest::newRow("case, blanks, comments, other sections")
            << QByteArray("; bench 3\n[other]\nkey=1\n[Limits]\n  Gain-Min = 19 \n\n; THD in %\nTHD-MAX=1e-1\n")
            << "" << QStringList{"gain-min=19", "thd-max=1e-1"};
        QTest::newRow("empty section") << QByteArray("[limits]\n") << "" << QStringList{};
        QTest::newRow("unknown key") << QByteArray("[limits]\ngain-minimum=19\n") << "unknown key \"gain-minimum\""
                                     << QStringList{};
        QTest::newRow("line without =") << QByteArray("[limits]\ngain-min 19\n") << "unknown key \"gain-min 19\""
                                        << QStringList{};
        QTest::newRow("given twice") << QByteArray("[limits]\ngain-min=1\nGAIN-MIN=2\n") << "gain-min is given twice"
                                     << QStringList{};
        QTest::newRow("unit after the number") << QByteArray("[limits]\nthd-max=0.1 %\n")
                                               << "thd-max needs a number, not \"0.1 %\"" << QStringList{};
        QTest::newRow("empty value") << QByteArray("[limits]\nsnr-min=\n") << "snr-min needs a number" << QStringList{};
        QTest::newRow("not finite") << QByteArray("[limits]\nflatness-max=inf\n") << "flatness-max needs a number"
                                    << QStringList{};
        QTest::newRow("no such section") << QByteArray("[limit]\ngain-min=1\n") << "has no [limits] section"
                                         << QStringList{};
        // Saved by an editor that marks UTF-8: read as the settings file is.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[limits]\r\ngain-min=19\r\n") << ""
                                         << QStringList{"gain-min=19"};
        QTest::newRow("unknown key in Latin-1") << QByteArray("[limits]\nd\xE4mpfung=1\n")
                                                << QString::fromUtf8("unknown key \"d\xC3\xA4mpfung\"")
                                                << QStringList{};
        QTest::newRow("no gain can pass") << QByteArray("[limits]\ngain-min=21\ngain-max=19\n")
                                          << "gain-min lies above gain-max" << QStringList{};
        // A second section would leave its limits unjudged, whatever its case.
        QTest::newRow("section twice") << QByteArray("[limits]\ngain-min=19\n[other]\nx=1\n[LIMITS]\nsnr-min=80\n")
                                       << "the [limits] section is given 2 times" << QStringList{};
        QTest::newRow("section twice, the second empty") << QByteArray("[limits]\ngain-min=19\n[limits]\n")
                                                         << "the [limits] section is given 2 times" << QStringList{};
        // As an editor on another system saves it; the settings file takes it too.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[limits]\r\ngain-min=19\r\n") << ""
                                         << QStringList{"gain-min=19"};
        QTest::newRow("byte-order mark and Latin-1 comment")
            << QByteArray("\xEF\xBB\xBF; 1 \xB5V\n[limits]\nthd-max=0.05\n") << "" << QStringList{"thd-max=0.05"};
        // What the file holds is quoted with its control characters spelled out.
        QTest::newRow("NUL in a value") << QByteArray("[limits]\ngain-min=1\0002\n", 22)
                                        << "gain-min needs a number, not \"1\\x002\"" << QStringList{};
        QTest::newRow("NUL alone") << QByteArray("[limits]\nsnr-min=\0\n", 19)
                                   << "snr-min needs a number, not \"\\x00\"" << QStringList{};
        QTest::newRow("NUL on a line of its own") << QByteArray("[limits]\n\0\n", 11)
                                                  << "unknown key \"\\x00\"" << QStringList{};
        QTest::newRow("escape sequence in a key") << QByteArray("[limits]\n\x1b[2Jgain-min=1\n")
                                                  << "unknown key \"\\x1b[2Jgain-min\"" << QStringList{};
        QTest::newRow("tab inside a value") << QByteArray("[limits]\nthd-max=0.1\t5\n")
                                            << "thd-max needs a number, not \"0.1\\t5\"" << QStringList{};
        QTest::newRow("C1 control in a key") << QByteArray("[limits]\n\xC2\x9B" "1m=1\n")
                                             << "unknown key \"\\u009b1m\"" << QStringList{};
        // 64 KiB is room enough; a byte more is refused.
        const QByteArray section = "[limits]\ngain-min=19\n";
        const QByteArray padding = QByteArray(";").append(QByteArray(98, 'x')).append('\n');
        QByteArray full = section;
        while (full.size() + padding.size() <= maxLimitsFileSize)
            full += padding;
        full += QByteArray(";").append(QByteArray(maxLimitsFileSize - full.size() - 2, 'x')).append('\n');
        QTest::newRow("64 KiB exactly") << full << "" << QStringList{"gain-min=19"};
        QTest::newRow("a byte over 64 KiB") << full + "\n" << "more than 65536 bytes (64 KiB)" << QStringList{};
    }
    void limitsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const QString path = writeFile(dir, QStringLiteral("limits.ini"), content);
        QVERIFY(!path.isEmpty());
        const LimitsRead read = readLimitsFile(path);
        if (!error.isEmpty()) {
            QVERIFY2(read.error.contains(error), qPrintable(read.error));
            QVERIFY(read.error.contains(path));
            return;
        }
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QTEST(limitTexts(read.limits), "limits");
    }

    // A file far too large is refused by its size, unread: a sparse one of
    // 200 MB takes no room on the disk, and no time to refuse.
    void hugeLimitsFileIsNotRead()
    {
        const QString path = writeFile(dir, QStringLiteral("huge.ini"), "[limits]\ngain-min=19\n");
        QVERIFY(!path.isEmpty());
        QVERIFY(QFile::resize(path, 200 * 1024 * 1024));
        const LimitsRead read = readLimitsFile(path);
        QVERIFY2(read.error.contains(QStringLiteral("more than 65536 bytes")), qPrintable(read.error));
        QVERIFY(read.limits.empty());
    }

    // A named pipe with nobody writing to it is refused at once, not waited on.
    void pipeAsLimitsFile()
    {
        const QString path = dir.filePath(QStringLiteral("limits.fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const LimitsRead read = readLimitsFile(path);
        QVERIFY2(read.error.contains(QStringLiteral("it is not a plain file")), qPrintable(read.error));
    }

    // The path is quoted as given, its control characters spelled out.
    void limitsPathWithALineBreak()
    {
        const LimitsRead read = readLimitsFile(dir.filePath(QStringLiteral("no\nne.ini")));
        QVERIFY2(read.error.contains(QStringLiteral("no\\nne.ini: there is no such file")), qPrintable(read.error));
    }

    void missingLimitsFile()
    {
        const LimitsRead read = readLimitsFile(dir.filePath(QStringLiteral("none.ini")));
        QVERIFY2(read.error.contains(QStringLiteral("there is no such file")), qPrintable(read.error));
    }

    void verdicts_data()
    {
        QTest::addColumn<QString>("limit");     // name=value
        QTest::addColumn<QString>("expected");  // the line
        QTest::newRow("at the minimum passes") << "gain-min=19.979" << "PASS gain-min 19.979 >= 19.979";
        QTest::newRow("below the minimum") << "gain-min=20" << "FAIL gain-min 19.979 >= 20";
        QTest::newRow("at the maximum passes") << "gain-max=19.979" << "PASS gain-max 19.979 <= 19.979";
        QTest::newRow("SNR") << "snr-min=90" << "FAIL snr-min 89.21 >= 90";
        QTest::newRow("flatness") << "flatness-max=0.5" << "PASS flatness-max 0.125 <= 0.5";
        QTest::newRow("THD just over") << "thd-max=0.05" << "FAIL thd-max 0.0501 <= 0.05";
        QTest::newRow("power at 1 %") << "power-1pct-min=63.21" << "PASS power-1pct-min 63.21 >= 63.21";
        QTest::newRow("power at 10 % not reached") << "power-10pct-min=0"
                                                   << "FAIL power-10pct-min not reached >= 0";
    }
    void verdicts()
    {
        QFETCH(QString, limit);
        const QStringList parts = limit.split(QLatin1Char('='));
        const MeasuredFigures figures{shown("19.979"), shown("89.21"), shown("0.125"), shown("0.0501"),
                                      shown("63.21"), Figure{"not reached", 0, false}};
        const std::vector<LimitVerdict> verdicts =
            judgeLimits({Limit{parts[0].toStdString(), parts[1].toDouble(), parts[1].toStdString()}}, figures);
        QCOMPARE(verdicts.size(), std::size_t(1));
        QTEST(QString::fromStdString(verdicts.front().line()), "expected");
    }

    // A limit judges the value as measured, never its rounded text; where the
    // text would read as the other verdict, the line gives the digits that
    // tell it. 0.06 mW fails 0.1 mW, which four decimals of a watt would
    // print as 0.0001 >= 0.0001.
    void limitsJudgeTheMeasuredValue_data()
    {
        QTest::addColumn<QString>("figure");  // gain, or power-1pct
        QTest::addColumn<double>("value");    // as measured
        QTest::addColumn<QString>("limit");   // name=value
        QTest::addColumn<QString>("expected");
        QTest::newRow("0.06 mW against 0.1 mW") << "power" << 0.00006 << "power-1pct-min=0.0001"
                                                << "FAIL power-1pct-min 0.00006 >= 0.0001";
        QTest::newRow("0.12 mW against 0.1 mW") << "power" << 0.00012 << "power-1pct-min=0.0001"
                                                << "PASS power-1pct-min 0.00012 >= 0.0001";
        QTest::newRow("just below, printed at the limit") << "power" << 0.0000999 << "power-1pct-min=0.0001"
                                                          << "FAIL power-1pct-min 0.0000999 >= 0.0001";
        QTest::newRow("63.2064 W printed 63.21") << "power" << 63.2064 << "power-1pct-min=63.21"
                                                 << "FAIL power-1pct-min 63.206 >= 63.21";
        QTest::newRow("63.2138 W printed 63.21") << "power" << 63.2138 << "power-1pct-min=63.21"
                                                 << "PASS power-1pct-min 63.21 >= 63.21";
        QTest::newRow("gain 19.9786 printed 19.979") << "gain" << 19.9786 << "gain-min=19.979"
                                                     << "FAIL gain-min 19.9786 >= 19.979";
        QTest::newRow("gain 21.0004 printed 21.000") << "gain" << 21.0004 << "gain-max=21"
                                                     << "FAIL gain-max 21.0004 <= 21";
        QTest::newRow("a double's last digit") << "gain" << 0.09999999999999999 << "gain-min=0.1"
                                               << "FAIL gain-min 0.09999999999999999 >= 0.1";
    }
    void limitsJudgeTheMeasuredValue()
    {
        QFETCH(QString, figure);
        QFETCH(double, value);
        QFETCH(QString, limit);
        MeasurementRecord record;
        record.gain = figure == QLatin1String("gain") ? value : 20.0;
        record.snrText = "80.00";
        record.sweepPlan = SweepPlan{"10000E-2", "10000E+0", 2, 2, 1};
        for (std::size_t i = 0; i < 3; ++i)
            record.sweepTable[i] = SweepPoint{record.sweepPlan->frequency(int(i)), 1.0, 0.01};
        if (figure == QLatin1String("power")) {
            // Two steps around 1 % THD+N, the upper one at exactly 1 %:
            // the figure is the upper step's power.
            PowerSweep& sweep = record.powerSweep.emplace();
            sweep.steps = {PowerStep{0.1, std::sqrt(value * 8 / 2), 0.5}, PowerStep{0.1, std::sqrt(value * 8), 1.0}};
            sweep.end = PowerSweepEnd::StopThd;
        }
        const BatchSummary summary = summariseRecord(record);
        const QStringList parts = limit.split(QLatin1Char('='));
        const std::vector<LimitVerdict> verdicts =
            judgeLimits({Limit{parts[0].toStdString(), parts[1].toDouble(), parts[1].toStdString()}}, summary.figures);
        QCOMPARE(verdicts.size(), std::size_t(1));
        QTEST(QString::fromStdString(verdicts.front().line()), "expected");
        // The run keeps the value it judged, to every digit.
        const std::vector<JudgedLimit> kept = judgedLimits(verdicts);
        QVERIFY(kept.front().measured);
        QCOMPARE(*kept.front().measured, figure == QLatin1String("gain") ? value : *powerFigures(*record.powerSweep).at1PercentW);
        QCOMPARE(kept.front().measuredText, verdicts.front().measured.text);
    }

    // A power sweep that ended on an output it could not believe: the summary
    // says where, the figures of the steps before it are printed, and no
    // power limit passes on it, each line saying why.
    void implausibleSweepPassesNoLimit()
    {
        MeasurementRecord record;
        record.gain = 20.0;
        record.snrText = "80.00";
        record.sweepPlan = SweepPlan{"10000E-2", "10000E+0", 2, 2, 1};
        for (std::size_t i = 0; i < 3; ++i)
            record.sweepTable[i] = SweepPoint{record.sweepPlan->frequency(int(i)), 1.0, 0.01};
        PowerSweep& sweep = record.powerSweep.emplace();
        for (const auto& [output, thd] : {std::pair{8.0, 0.1}, std::pair{16.0, 1.0}, std::pair{18.0, 2.0}})
            sweep.steps.push_back(PowerStep{0.1, output, thd});
        // The fourth step's output doubled: kept with its level alone.
        sweep.steps.push_back(PowerStep{0.1, 40.0, std::nullopt});
        sweep.end = PowerSweepEnd::ImplausibleOutput;
        const BatchSummary summary = summariseRecord(record);
        QCOMPARE(QString::fromStdString(summaryText(summary)),
                 QStringLiteral("gain 20.000\nsnr 80.00 dB\nflatness 0.000 dB\nthd-max 0.0100 %\n"
                                "power-1pct 32.00 W\npower-10pct not reached\n"
                                "power-sweep implausible at step 4\n"));
        const std::vector<LimitVerdict> verdicts =
            judgeLimits({{"gain-min", 19, "19"}, {"power-1pct-min", 30, "30"}, {"power-10pct-min", 100, "100"}},
                        summary.figures);
        QStringList lines;
        for (const LimitVerdict& verdict : verdicts)
            lines << QString::fromStdString(verdict.line());
        QCOMPARE(lines, QStringList({"PASS gain-min 20.000 >= 19",
                                     "FAIL power-1pct-min 32.00 >= 30 (power sweep implausible at step 4)",
                                     "FAIL power-10pct-min not reached >= 100 (power sweep implausible at step 4)"}));
        // The same steps believed pass that limit.
        record.powerSweep->end = PowerSweepEnd::StopThd;
        QVERIFY(judgeLimits({{"power-1pct-min", 30, "30"}}, summariseRecord(record).figures).front().passed);
    }

    void verdictsKeepTheirOrder()
    {
        const MeasuredFigures figures{shown("20.000"), shown("90.00"), shown("1.000"), shown("0.0100")};
        const std::vector<LimitVerdict> verdicts =
            judgeLimits({{"gain-min", 10, "10"}, {"gain-max", 30, "30"}, {"thd-max", 0.001, ".001"}}, figures);
        QStringList lines;
        for (const LimitVerdict& verdict : verdicts)
            lines << QString::fromStdString(verdict.line());
        QCOMPARE(lines, QStringList({"PASS gain-min 20.000 >= 10", "PASS gain-max 20.000 <= 30",
                                     "FAIL thd-max 0.0100 <= .001"}));
    }

    // Flatness is taken against the point nearest 1 kHz, not the first point or
    // the loudest, over the plan's points only, with the data file's rounding.
    void summaryFigures()
    {
        MeasurementRecord record;
        record.gain = 19.9786;
        record.snrText = "89.21";
        // 100 Hz, 316 Hz, 1000 Hz, 3162 Hz, 10000 Hz.
        record.sweepPlan = SweepPlan{"10000E-2", "10000E+0", 2, 4, 2};
        const double dB[] = {0.5, -3.0004, 0.1, 0.2, -1, -40};  // index 5 lies past the plan
        const double thd[] = {0.004, 0.00305, 0.003, 0.003, 0.0121, 9};
        for (std::size_t i = 0; i < 6; ++i) {
            SweepPoint& point = record.sweepTable[i];
            point.frequencyHz = record.sweepPlan->frequency(int(i));
            point.level = 2 * std::pow(10.0, dB[i] / 20);
            point.thdPercent = thd[i];
        }
        const BatchSummary summary = summariseRecord(record);
        QCOMPARE(summary.referencePoint, std::size_t(2));  // 1000 Hz, not the first point or the loudest
        QCOMPARE(QString::fromStdString(summaryText(summary)),
                 QStringLiteral("gain 19.979\nsnr 89.21 dB\nflatness 3.100 dB\nthd-max 0.0121 %\n"));
        QCOMPARE(summary.figures.flatness.value, 3.1);

        // After a power sweep, its two powers as the readouts show them.
        PowerSweep& sweep = record.powerSweep.emplace();
        for (const auto& [output, thd] : {std::pair{8.0, 0.1}, std::pair{16.0, 1.0}, std::pair{24.0, 5.0}})
            sweep.steps.push_back(PowerStep{0.1, output, thd});
        const BatchSummary powered = summariseRecord(record);
        QCOMPARE(QString::fromStdString(summaryText(powered)),
                 QStringLiteral("gain 19.979\nsnr 89.21 dB\nflatness 3.100 dB\nthd-max 0.0121 %\n"
                                "power-1pct 32.00 W\npower-10pct not reached\n"));
        QCOMPARE(powered.figures.powerAt1Percent.value, 32.0);
        QVERIFY(powered.figures.powerAt1Percent.present);
        QVERIFY(!powered.figures.powerAt10Percent.present);
    }
};

QTEST_MAIN(TestBatchOptions)
#include "test_batch_options.moc"
