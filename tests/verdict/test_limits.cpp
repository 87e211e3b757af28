// The limits a run is judged by, in the window as in a batch run: the limits
// file read (with its content hash) or refused with its message, each limit's
// verdict on the figures measured, judged on the value as measured rather
// than its rounded text, and the figures of a record that lacks a phase.
#include "dut/content_hash.h"
#include "results/measured_figures.h"
#include "results/power_sweep.h"
#include "file_bytes.h"
#include "verdict/limits.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdlib>

#include <sys/stat.h>

namespace {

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

// A record of every phase but the power sweep: gain 20, S/N 80 dB, three
// points of 1 V (flat) at 0.01 % THD.
MeasurementRecord wholeRecord()
{
    MeasurementRecord record;
    record.gain = 20.0;
    record.snrText = "80.00";
    record.sweepPlan = SweepPlan{"10000E-2", "10000E+0", 2, 2, 1};
    for (std::size_t i = 0; i < 3; ++i)
        record.sweepTable[i] = SweepPoint{record.sweepPlan->frequency(int(i)), 1.0, 0.01};
    return record;
}

}  // namespace

class TestLimits : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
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
        const QString path = dir.filePath(QStringLiteral("limits.ini"));
        QVERIFY(putFile(path, content));
        const LimitsRead read = readLimitsFile(path);
        if (!error.isEmpty()) {
            QVERIFY2(read.error.contains(error), qPrintable(read.error));
            QVERIFY(read.error.contains(path));
            QCOMPARE(read.sha256, std::string());
            return;
        }
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QTEST(limitTexts(read.limits), "limits");
        // The hash of the bytes as they are, byte-order mark and line ends included.
        QCOMPARE(read.sha256, QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().toStdString());
    }

    // A file far too large is refused by its size, unread: a sparse one of
    // 200 MB takes no room on the disk, and no time to refuse.
    void hugeLimitsFileIsNotRead()
    {
        const QString path = dir.filePath(QStringLiteral("huge.ini"));
        QVERIFY(putFile(path, "[limits]\ngain-min=19\n"));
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
        const QStringList parts = limit.split(QLatin1Char('='));
        const std::vector<Limit> limits{Limit{parts[0].toStdString(), parts[1].toDouble(), parts[1].toStdString()}};
        const std::vector<LimitVerdict> verdicts = judgeLimits(limits, measuredFigures(record));
        QCOMPARE(verdicts.size(), std::size_t(1));
        QTEST(QString::fromStdString(verdicts.front().line()), "expected");
        // The run keeps the value it judged, to every digit.
        const std::vector<JudgedLimit> kept = judgedLimits(verdicts);
        QVERIFY(kept.front().measured);
        QCOMPARE(*kept.front().measured, figure == QLatin1String("gain") ? value : *powerFigures(*record.powerSweep).at1PercentW);
        QCOMPARE(kept.front().measuredText, verdicts.front().measured.text);
        // The window's one call gives what the run keeps.
        QCOMPARE(judgeRecord(record, limits), kept);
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

    // The content hash, against the standard's own examples.
    void sha256Hex_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hex");
        QTest::newRow("nothing") << QByteArray()
                                 << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << QByteArray("abc")
                             << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
        QTest::newRow("a NUL") << QByteArray("\0", 1)
                               << "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d";
    }
    void sha256Hex()
    {
        QFETCH(QByteArray, bytes);
        QTEST(QString::fromStdString(::sha256Hex(bytes)), "hex");
    }

    // A file edited since a run was judged by it reads with another hash,
    // however small the change.
    void editedLimitsFileHasAnotherHash()
    {
        const QString path = dir.filePath(QStringLiteral("edited.ini"));
        QVERIFY(putFile(path, "[limits]\ngain-min=19\n"));
        const LimitsRead before = readLimitsFile(path);
        QVERIFY(putFile(path, "[limits]\ngain-min=19 \n"));
        const LimitsRead after = readLimitsFile(path);
        QVERIFY2(before.error.isEmpty() && after.error.isEmpty(), qPrintable(before.error + after.error));
        QCOMPARE(limitTexts(after.limits), limitTexts(before.limits));
        QCOMPARE(before.sha256.size(), std::size_t(64));
        QVERIFY(before.sha256 != after.sha256);
    }

    // A window run may leave a phase out: a limit on a figure it did not
    // measure fails, saying so, rather than judging a 0 that was never read
    // (a missing flatness must not pass flatness-max).
    void limitOnAFigureNotMeasuredFails_data()
    {
        QTest::addColumn<QString>("without");  // what the record lacks
        QTest::addColumn<QString>("limit");    // name=value
        QTest::addColumn<QString>("expected");
        QTest::newRow("no gain, gain-max") << "gain" << "gain-max=30" << "FAIL gain-max not measured <= 30";
        QTest::newRow("no gain, gain-min") << "gain" << "gain-min=0" << "FAIL gain-min not measured >= 0";
        QTest::newRow("no S/N") << "snr" << "snr-min=-100" << "FAIL snr-min not measured >= -100";
        QTest::newRow("no response sweep") << "level" << "flatness-max=1" << "FAIL flatness-max not measured <= 1";
        QTest::newRow("no THD sweep") << "thd" << "thd-max=1" << "FAIL thd-max not measured <= 1";
        QTest::newRow("no power sweep") << "power" << "power-1pct-min=0" << "FAIL power-1pct-min not measured >= 0";
        QTest::newRow("no power sweep, 10 %") << "power" << "power-10pct-min=0"
                                              << "FAIL power-10pct-min not measured >= 0";
        // What was measured is judged as ever beside it.
        QTest::newRow("no S/N, gain judged") << "snr" << "gain-max=30" << "PASS gain-max 20.000 <= 30";
        QTest::newRow("no THD, flatness judged") << "thd" << "flatness-max=1" << "PASS flatness-max 0.000 <= 1";
    }
    void limitOnAFigureNotMeasuredFails()
    {
        QFETCH(QString, without);
        QFETCH(QString, limit);
        MeasurementRecord record = wholeRecord();
        if (without == QLatin1String("gain"))
            record.gain.reset();
        if (without == QLatin1String("snr"))
            record.snrText.clear();
        for (std::size_t i = 0; i < 3; ++i) {
            if (without == QLatin1String("level"))
                record.sweepTable[i].level.reset();
            if (without == QLatin1String("thd"))
                record.sweepTable[i].thdPercent.reset();
        }
        const QStringList parts = limit.split(QLatin1Char('='));
        const std::vector<Limit> limits{Limit{parts[0].toStdString(), parts[1].toDouble(), parts[1].toStdString()}};
        const std::vector<LimitVerdict> verdicts = judgeLimits(limits, measuredFigures(record));
        QCOMPARE(verdicts.size(), std::size_t(1));
        QTEST(QString::fromStdString(verdicts.front().line()), "expected");
        // As the run keeps it: no value, and the outcome is a fail.
        const std::vector<JudgedLimit> kept = judgeRecord(record, limits);
        QCOMPARE(kept.size(), std::size_t(1));
        QCOMPARE(kept.front().passed, verdicts.front().passed);
        QCOMPARE(kept.front().measured.has_value(), verdicts.front().passed);
        QCOMPARE(outcomeOf(kept), verdicts.front().passed ? Outcome::Pass : Outcome::Fail);
    }

    // No limit is no verdict: the run is untested, not passed.
    void noLimitsJudgeNothing()
    {
        QVERIFY(judgeRecord(wholeRecord(), {}).empty());
        QCOMPARE(outcomeOf(judgeRecord(wholeRecord(), {})), Outcome::Untested);
    }
};

QTEST_MAIN(TestLimits)
#include "test_limits.moc"
