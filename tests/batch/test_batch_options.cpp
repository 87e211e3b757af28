// The batch run's pure parts: its command line (with the command tail and "--"
// as the window has them), and the summary figures worked out from a bench
// state with the verdicts on them. The limits file and the verdicts
// themselves are the window's as well (tests/verdict).
#include "app/main_window.h"
#include "batch/batch_options.h"
#include "batch/batch_results.h"
#include "core/control_ids.h"
#include "verdict/limits.h"

#include <QtTest>

#include <cmath>

// Tests the batch run's command-line parsing and its summary figures without starting the program
// or reaching a bench. Most slots come in pairs: a _data slot fills rows and its partner fetches
// each row, passes the argument list to parseBatchOptions, and checks either a fragment of the
// error text or the exact tail words left over. values() checks the parsed fields themselves,
// batchRequested is checked on its own, the defaults are compared with a freshly created window's
// controls, and the help text is checked for content and width. The last two slots build
// MeasurementRecord values by hand and run summariseRecord, summaryText and judgeLimits on them.
Q_DECLARE_METATYPE(LinkOptions::Reach)

class TestBatchOptions : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        // Each row gives the words after the program name, an expected error fragment, and the
        // words expected in tailWords when no error is expected.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // a part of the message, or empty
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("defaults") << QStringList{"--batch"} << "" << QStringList{};
        // "-3" is expected in the tail, not refused as an unknown option, even though it comes
        // before --batch. Tail words keep their order around the options.
        QTest::newRow("tail words, a negative one too") << QStringList{"-3", "--batch", "7"} << "" << QStringList{"-3", "7"};
        // After "--" every word goes to the tail untouched, so "--csv" here names no file and
        // raises no error.
        QTest::newRow("after --") << QStringList{"--batch", "--", "--csv", "x.csv"} << "" << QStringList{"--csv", "x.csv"};
        // The "--name=value" form is accepted as well as a value in the next word.
        QTest::newRow("value with =") << QStringList{"--batch", "--start=50"} << "" << QStringList{};
        // A word starting with a dash is still taken as the value when the option needs one, so
        // "-60" is not treated as an option.
        QTest::newRow("negative value") << QStringList{"--batch", "--response-min", "-60"} << "" << QStringList{};
        QTest::newRow("json to standard output") << QStringList{"--batch", "--json", "-"} << "" << QStringList{};
        // --sim-gain consumes "5", leaving only "2" as a tail word.
        QTest::newRow("simulator") << QStringList{"--batch", "--simulate", "--sim-gain", "5", "2"} << ""
                                   << QStringList{"2"};
        QTest::newRow("not a number") << QStringList{"--batch", "--output-level", "2V"}
                                      << "--output-level needs a number above 0, not \"2V\"" << QStringList{};
        // Zero is refused: the check is strictly above 0, and "=0" is handled the same way as a
        // separate value.
        QTest::newRow("zero level") << QStringList{"--batch", "--output-level=0"} << "--output-level needs a number above 0"
                                    << QStringList{};
        QTest::newRow("negative stop") << QStringList{"--batch", "--stop", "-20000"} << "--stop needs a number above 0"
                                       << QStringList{};
        // Only --response-max is given, so it is checked against the default minimum shown in the
        // message: -50 is not above -40.
        QTest::newRow("scale upside down") << QStringList{"--batch", "--response-max", "-50"}
                                           << "--response-max -50 must lie above --response-min -40" << QStringList{};
        // "run.out" and "./run.out" differ as text yet are reported as the same file. The
        // comparison is on the file each names, not on the spelling.
        QTest::newRow("one file twice") << QStringList{"--batch", "--csv", "run.out", "--json", "./run.out"}
                                        << "--csv and --json name the same file" << QStringList{};
        // The limits file is compared with the output files too, so a report cannot be written
        // over the limits it is judged by.
        QTest::newRow("limits overwritten") << QStringList{"--batch", "--limits", "l.ini", "--pdf", "l.ini"}
                                            << "--pdf and --limits name the same file" << QStringList{};
        // Only --json may take "-" for standard output. --csv, and --power-csv further down, are
        // refused with it.
        QTest::newRow("csv to standard output") << QStringList{"--batch", "--csv", "-"} << "only the JSON" << QStringList{};
        // An empty value after "=" gets its own message, not the missing-value one in the row
        // below.
        QTest::newRow("empty file name") << QStringList{"--batch", "--pdf="} << "--pdf needs a file name" << QStringList{};
        QTest::newRow("empty results folder") << QStringList{"--batch", "--save-to", ""} << "--save-to needs a folder"
                                              << QStringList{};
        // --model is the last word, so there is nothing left for it to take.
        QTest::newRow("missing value") << QStringList{"--batch", "--model"} << "option --model needs a value"
                                       << QStringList{};
        QTest::newRow("unknown") << QStringList{"--batch", "--frob"} << "unknown option --frob" << QStringList{};
        // A flag given a value with "=" is refused here, although batchRequested still reports a
        // batch for it (see batchRequested_data).
        QTest::newRow("flag with value") << QStringList{"--batch=yes"} << "option --batch takes no value" << QStringList{};
        // --simulate and --port both choose how the bench is reached, and only one may be given.
        QTest::newRow("two reaches") << QStringList{"--batch", "--simulate", "--port", "/dev/null"} << "choose one way"
                                     << QStringList{};
        // A simulator option without --simulate is refused rather than silently ignored.
        QTest::newRow("sim option alone") << QStringList{"--batch", "--sim-fault", "dead"}
                                          << "only applies with --simulate" << QStringList{};
        // The power sweep's options, which go unused without it.
        QTest::newRow("power sweep") << QStringList{"--batch", "--power-sweep", "--power-frequency", "20",
                                                    "--power-stop-thd", "100", "--power-max", "0.5"}
                                     << "" << QStringList{};
        // Each power-sweep option without --power-sweep is refused, as in the next two rows.
        QTest::newRow("power frequency alone") << QStringList{"--batch", "--power-frequency", "1000"}
                                               << "--power-frequency needs --power-sweep" << QStringList{};
        QTest::newRow("power maximum alone") << QStringList{"--batch", "--power-max", "100"}
                                             << "--power-max needs --power-sweep" << QStringList{};
        QTest::newRow("power file alone") << QStringList{"--batch", "--power-csv", "p.csv"}
                                          << "--power-csv needs --power-sweep" << QStringList{};
        // The range is 20 to 100000 Hz inclusive. 19.9 lies just below it and 100100 (next row)
        // just above.
        QTest::newRow("power frequency 19.9 Hz") << QStringList{"--batch", "--power-sweep", "--power-frequency", "19.9"}
                                                 << "--power-frequency needs a number from 20 to 100000, not \"19.9\""
                                                 << QStringList{};
        QTest::newRow("power frequency 100.1 kHz")
            << QStringList{"--batch", "--power-sweep", "--power-frequency", "100100"}
            << "--power-frequency needs a number from 20 to 100000" << QStringList{};
        // The stop THD+N must lie in (0, 100]: 0 and 101 fail, while 100 passes in the "power
        // sweep" row above.
        QTest::newRow("stop THD+N 0") << QStringList{"--batch", "--power-sweep", "--power-stop-thd", "0"}
                                      << "--power-stop-thd needs a number above 0 and at most 100" << QStringList{};
        QTest::newRow("stop THD+N 101") << QStringList{"--batch", "--power-sweep", "--power-stop-thd", "101"}
                                        << "--power-stop-thd needs a number above 0 and at most 100" << QStringList{};
        // A unit sign makes the text no number, so "10%" fails with the same message as an
        // out-of-range value.
        QTest::newRow("stop THD+N with a unit") << QStringList{"--batch", "--power-sweep", "--power-stop-thd", "10%"}
                                                << "--power-stop-thd needs a number above 0" << QStringList{};
        // The maximum power must be above 0; the message quotes the text as given.
        QTest::newRow("maximum power 0") << QStringList{"--batch", "--power-sweep", "--power-max", "0"}
                                         << "--power-max needs a number above 0, not \"0\"" << QStringList{};
        QTest::newRow("power file to standard output") << QStringList{"--batch", "--power-sweep", "--power-csv", "-"}
                                                       << "only the JSON" << QStringList{};
        // The power data file is checked for clashes with the other output files in the same way.
        QTest::newRow("power file as the data file")
            << QStringList{"--batch", "--power-sweep", "--power-csv", "run.csv", "--csv", "run.csv"}
            << "--csv and --power-csv name the same file" << QStringList{};
        // The plot file, SVG or PNG by its name, and the runs it draws beside this one.
        QTest::newRow("plot as SVG, with references")
            << QStringList{"--batch", "--plot", "g.svg", "--reference", "A1", "--reference", "b2"} << ""
            << QStringList{};
        // The ending is matched without regard to case, so ".PNG" is accepted.
        QTest::newRow("plot as PNG in capitals") << QStringList{"--batch", "--plot", "G.PNG"} << "" << QStringList{};
        QTest::newRow("plot of another ending") << QStringList{"--batch", "--plot", "g.pdf"}
                                                << "--plot needs a file name ending in .svg or .png, not \"g.pdf\""
                                                << QStringList{};
        // The plot file takes part in the same-file check.
        QTest::newRow("plot as the data file") << QStringList{"--batch", "--plot", "g.svg", "--csv", "g.svg"}
                                               << "--csv and --plot name the same file" << QStringList{};
        // --reference without --plot is refused, since references are only drawn in the plot.
        QTest::newRow("a reference without a plot") << QStringList{"--batch", "--reference", "a1"}
                                                    << "--reference is drawn in the plot file" << QStringList{};
        // A reference of only spaces counts as empty. Values are trimmed first, as values() shows
        // with " 0F0E-AB ".
        QTest::newRow("an empty reference") << QStringList{"--batch", "--plot", "g.svg", "--reference", " "}
                                            << "--reference needs a run's ID" << QStringList{};
        // Two faults: the one checked first is told, wherever each stands on the line.
        QTest::newRow("a bad place for the runs and a bad start")
            << QStringList{"--batch", "--results", "x", "--start", "y"} << "--start needs a number above 0"
            << QStringList{};
        // The message names --port although the bad --start comes first on the line. The order of
        // the checks decides, not the order of the words.
        QTest::newRow("a bad start and an empty port") << QStringList{"--batch", "--start", "y", "--port="}
                                                       << "--port needs the name" << QStringList{};
        // An unknown option is reported ahead of a bad value given earlier.
        QTest::newRow("a bad option and a bad start") << QStringList{"--batch", "--start", "y", "--frob"}
                                                      << "unknown option --frob" << QStringList{};
    }
    // A non-empty error column only requires that fragment in options.error and skips the tail
    // check. An empty one requires no error at all and an exact tail.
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
        // QTEST compares with the current row's "tail" column.
        QTEST(options.tailWords, "tail");
    }

    void values()
    {
        // --sim-gain and --model are each given twice to check that the later one wins. --comments
        // is given as an empty string.
        const BatchOptions options = parseBatchOptions(
            {"--batch", "--simulate", "--sim-gain", "5", "--sim-gain=7", "--output-level", "2.828", "--load", "4",
             "--start", "50", "--stop", "15000", "--points-per-decade", "20", "--thd-scale", "1.0",
             "--response-max", "20", "--response-min", "-30", "--model", "PA-1", "--model", "PA-100",
             "--comments", "", "--csv", "a.csv", "--pdf", "a.pdf", "--json", "-", "--limits", "l.ini",
             "--read-timeout", "2"});
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        QCOMPARE(options.link.reach, LinkOptions::Reach::Simulator);
        QCOMPARE(options.link.simulator.amp.gain, 7.0);  // the later value wins
        // --read-timeout is read in seconds: "2" becomes 2000 ms.
        QCOMPARE(options.link.readTimeout, std::chrono::milliseconds(2000));
        const TestInputTexts& in = options.inputs;
        // The inputs are kept as the text typed, so "1.0" stays "1.0" and "-30" stays "-30". The
        // load is held apart from TestInputTexts.
        QCOMPARE(QStringList({QString::fromStdString(in.outputLevel), QString::fromStdString(in.startFrequency),
                              QString::fromStdString(in.stopFrequency), QString::fromStdString(in.pointsPerDecade),
                              QString::fromStdString(in.thdScale), QString::fromStdString(in.responseMax),
                              QString::fromStdString(in.responseMin), QString::fromStdString(options.load)}),
                 QStringList({"2.828", "50", "15000", "20", "1.0", "20", "-30", "4"}));
        QCOMPARE(options.dut.model, std::optional<std::string>("PA-100"));
        QCOMPARE(options.dut.comments, std::optional<std::string>(""));  // given empty: overrides the file's
        // Options not given stay unset optionals, unlike --comments, which was given empty.
        QVERIFY(!options.dut.serial && !options.dut.heading);
        QCOMPARE(options.csvPath, QStringLiteral("a.csv"));
        QCOMPARE(options.pdfPath, QStringLiteral("a.pdf"));
        QCOMPARE(options.jsonPath, QStringLiteral("-"));
        QCOMPARE(options.limitsPath, QStringLiteral("l.ini"));
        QVERIFY(options.saveTo.isEmpty());
        // The folder name is taken whole after "=", including its inner space.
        QCOMPARE(parseBatchOptions({"--batch", "--save-to=units/line 3"}).saveTo, QStringLiteral("units/line 3"));
        // No power sweep unless asked for; its inputs are the window's.
        QVERIFY(!options.powerSweep);
        // These power inputs hold their defaults although no sweep was asked for: "1000", "10" and
        // an empty maximum.
        QCOMPARE(options.power.frequency, std::string("1000"));
        QCOMPARE(options.power.stopThd, std::string("10"));
        QCOMPARE(options.power.maxPower, std::string());
        QVERIFY(options.powerCsvPath.isEmpty());

        // "2e4" passes the 20 to 100000 Hz range check as 20000 but is kept as the text "2e4".
        const BatchOptions power = parseBatchOptions({"--batch", "--power-sweep", "--power-frequency", "2e4",
                                                      "--power-stop-thd", "1", "--power-max", "150",
                                                      "--power-csv", "p.csv"});
        QVERIFY2(power.error.isEmpty(), qPrintable(power.error));
        QVERIFY(power.powerSweep);
        QCOMPARE(power.power.frequency, std::string("2e4"));
        QCOMPARE(power.power.stopThd, std::string("1"));
        QCOMPARE(power.power.maxPower, std::string("150"));
        QCOMPARE(power.powerCsvPath, QStringLiteral("p.csv"));

        // The references in the order given, as the history keeps their IDs.
        const BatchOptions plot = parseBatchOptions(
            {"--batch", "--plot", "g.svg", "--reference", " 0F0E-AB ", "--reference", "cd12"});
        QVERIFY2(plot.error.isEmpty(), qPrintable(plot.error));
        QCOMPARE(plot.plotPath, QStringLiteral("g.svg"));
        // Reference IDs are trimmed and lowercased, and they keep the order given.
        QCOMPARE(plot.referenceIds, (std::vector<std::string>{"0f0e-ab", "cd12"}));
    }

    // -h and -V mean the help and the version in a batch run too.
    void shortForms_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        // -h is recognised after --batch. -V, in the next row, is recognised even before it.
        QTest::newRow("-h") << QStringList{"--batch", "-h"} << true << false;
        QTest::newRow("-V before --batch") << QStringList{"-V", "--batch"} << false << true;
        // After "--", "-h" is only a tail word, so neither help nor version is set.
        QTest::newRow("after --") << QStringList{"--batch", "--", "-h"} << false << false;
    }
    void shortForms()
    {
        QFETCH(QStringList, arguments);
        const BatchOptions options = parseBatchOptions(arguments);
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        QTEST(options.help, "help");
        QTEST(options.version, "version");
        // Every row still counts as a batch, since --batch comes before any "--".
        QVERIFY(::batchRequested(arguments));
    }

    void batchRequested_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("batch");
        // A tail word before --batch does not hide it.
        QTest::newRow("option") << QStringList{"0", "--batch"} << true;
        // This is true although parseBatchOptions refuses "--batch=1" (row "flag with value"), so
        // the batch path is chosen and the error is reported there.
        QTest::newRow("with a value, refused later") << QStringList{"--batch=1"} << true;
        QTest::newRow("none") << QStringList{"--simulate"} << false;
        QTest::newRow("after --") << QStringList{"--", "--batch"} << false;
        // --port takes the next word as its value, so "--batch" here is a port name and not the
        // option.
        QTest::newRow("the value of --port") << QStringList{"--port", "--batch"} << false;
        // Only the double-dash form is the option; "-batch" is a tail word.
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
        // Only the combo controls are filled before reading. The two frequency boxes are read as
        // created.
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
        // The load is compared through windowDefaultLoad because it is not part of TestInputTexts.
        QCOMPARE(std::string(windowDefaultLoad), window->text(control::loadCombo));
    }

    void helpNamesEveryOptionAndExitCode()
    {
        const QString help = batchOptionsHelp();
        // Each option is listed with its value placeholder, and the limit keys (gain-min,
        // power-1pct-min and others) must appear too.
        for (const char* word : {"--batch", "--output-level VRMS", "--load OHMS", "--start HZ", "--stop HZ",
                                 "--points-per-decade N", "--thd-scale PERCENT", "--response-max DB",
                                 "--response-min DB", "--model TEXT", "--serial TEXT", "--comments TEXT",
                                 "--heading TEXT", "--csv FILE", "--pdf FILE", "--json FILE", "--limits FILE",
                                 "gain-min", "gain-max", "snr-min", "flatness-max", "thd-max", "--power-sweep",
                                 "--power-frequency HZ", "--power-stop-thd PERCENT", "--power-max WATTS",
                                 "--power-csv FILE", "--save-to DIR", "power-1pct-min", "power-10pct-min",
                                 "--plot FILE", "--reference RUN-ID"})
            QVERIFY2(help.contains(QLatin1String(word)), word);
        // Exit codes 0 through 4 must each open a line of their own in the form "\n  N  ".
        for (int code = 0; code <= 4; ++code)
            QVERIFY(help.contains(QStringLiteral("\n  %1  ").arg(code)));
        // Every line is held to at most 79 characters, so the help fits an 80-column terminal.
        for (const QString& line : help.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 79, qPrintable(line));
    }

    // A power sweep that ended on an output it could not believe: the summary
    // says where, the figures of the steps before it are printed, and no
    // power limit passes on it, each line saying why.
    void implausibleSweepPassesNoLimit()
    {
        MeasurementRecord record;
        record.gain = 20.0;
        record.snrText = "80.00";
        // Only the first three table entries are filled below, all at level 1.0 and THD 0.01,
        // which gives flatness 0.000 and thd-max 0.0100.
        record.sweepPlan = SweepPlan{"10000E-2", "10000E+0", 2, 2, 1};
        for (std::size_t i = 0; i < 3; ++i)
            record.sweepTable[i] = SweepPoint{record.sweepPlan->frequency(int(i)), 1.0, 0.01};
        PowerSweep& sweep = record.powerSweep.emplace();
        // The three steps reach 0.1, 1.0 and 2.0 % THD+N; none reaches 10 %.
        for (const auto& [output, thd] : {std::pair{8.0, 0.1}, std::pair{16.0, 1.0}, std::pair{18.0, 2.0}})
            sweep.steps.push_back(PowerStep{0.1, output, thd});
        // The fourth step's output doubled: kept with its level alone.
        sweep.steps.push_back(PowerStep{0.1, 40.0, std::nullopt});
        // With this end the summary adds a line naming the step. Steps count from 1, so the fourth
        // one pushed is "step 4".
        sweep.end = PowerSweepEnd::ImplausibleOutput;
        // power-1pct is 32.00 W, from the step at exactly 1.0 % (output 16, and 16 × 16 / 8 = 32).
        // power-10pct is not reached, since the fourth step has no THD+N.
        const BatchSummary summary = summariseRecord(record);
        QCOMPARE(QString::fromStdString(summaryText(summary)),
                 QStringLiteral("gain 20.000\nsnr 80.00 dB\nflatness 0.000 dB\nthd-max 0.0100 %\n"
                                "power-1pct 32.00 W\npower-10pct not reached\n"
                                "power-sweep implausible at step 4\n"));
        // Each limit is {key, value, the text printed}. gain-min 20 passes 19, but both power
        // limits fail: 32 >= 30 would hold, yet an implausible end fails every power limit with
        // the reason in brackets.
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
        // With a believed end the same 32 W passes the 30 W limit, so the failure above came from
        // the end alone.
        QVERIFY(judgeLimits({{"power-1pct-min", 30, "30"}}, summariseRecord(record).figures).front().passed);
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
            // The level is 2·10^(dB/20), so each dB entry is the level in dB against 2. For
            // example, 0.1 dB gives about 2.0233.
            point.level = 2 * std::pow(10.0, dB[i] / 20);
            point.thdPercent = thd[i];
        }
        const BatchSummary summary = summariseRecord(record);
        // The reference is index 2, 1000 Hz at 0.1 dB. Index 0 is first and also loudest at 0.5
        // dB, yet it is not chosen.
        QCOMPARE(summary.referencePoint, std::size_t(2));  // 1000 Hz, not the first point or the loudest
        // Flatness is the widest gap from the reference: |-3.0004 - 0.1| = 3.1004, rounded to
        // 3.100. Index 5 at -40 dB lies past the plan and is ignored, and thd-max is 0.0121 from
        // index 4, not 9 from index 5.
        QCOMPARE(QString::fromStdString(summaryText(summary)),
                 QStringLiteral("gain 19.979\nsnr 89.21 dB\nflatness 3.100 dB\nthd-max 0.0121 %\n"));
        // The figure itself holds the rounded 3.1, not 3.1004, so limits are judged on what the
        // data file shows.
        QCOMPARE(summary.figures.flatness.value, 3.1);

        // After a power sweep, its two powers as the readouts show them.
        PowerSweep& sweep = record.powerSweep.emplace();
        // THD+N runs 0.1, 1.0, 5.0: the 1 % step gives 32 W as above, and 5 % stays under 10 %.
        for (const auto& [output, thd] : {std::pair{8.0, 0.1}, std::pair{16.0, 1.0}, std::pair{24.0, 5.0}})
            sweep.steps.push_back(PowerStep{0.1, output, thd});
        const BatchSummary powered = summariseRecord(record);
        QCOMPARE(QString::fromStdString(summaryText(powered)),
                 QStringLiteral("gain 19.979\nsnr 89.21 dB\nflatness 3.100 dB\nthd-max 0.0121 %\n"
                                "power-1pct 32.00 W\npower-10pct not reached\n"));
        QCOMPARE(powered.figures.powerAt1Percent.value, 32.0);
        QVERIFY(powered.figures.powerAt1Percent.present);
        // The present flag tells a power that was not reached apart from a value of zero.
        QVERIFY(!powered.figures.powerAt10Percent.present);
    }
};

// Runs every private slot in order, with each _data slot filling the rows its partner fetches.
QTEST_MAIN(TestBatchOptions)
#include "test_batch_options.moc"
