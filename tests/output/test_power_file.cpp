// The power sweep's file: its bytes (one header line, one line per step, the
// values as measured and the power to five digits, empty fields for what was
// not measured), read back through Python's csv module, the name it takes
// beside a data file, and a file that cannot be written.
#include "output/power_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both tests of the file's bytes start from this sweep: an 8-ohm load and two steps, each read by
// the header as source volts, output volts and THD+N percent. The variants in bytes() shorten or
// strip it.
PowerSweep twoSteps()
{
    PowerSweep sweep;
    sweep.loadOhms = 8;
    // Traced into the first data row: .005 and .1 as given, then power 0.1 squared over 8 = .00125
    // W, then .10123. Values print without a leading zero.
    sweep.steps.push_back(PowerStep{0.005, 0.1, 0.10123});
    sweep.steps.push_back(PowerStep{1.4989, 29.998, 10.012});
    return sweep;
}

}  // namespace

class TestPowerFile : public QObject {
    Q_OBJECT

private slots:
    // Each row names a variant that bytes() applies to twoSteps(), and the exact bytes expected.
    // Quoted header fields, CRLF line ends and the number forms are all held fixed.
    void bytes_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray header = "\"Source Vrms\",\"Output Vrms\",\"Power W\",\"THD+N %\"\r\n";
        // 0.1 V into 8 ohms is 1.25 mW; 29.998 V 112.48500... W, to five digits.
        QTest::newRow("two steps") << 0 << header + ".005,.1,.00125,.10123\r\n1.4989,29.998,112.49,10.012\r\n";
        // With no steps only the header line is written, still ending in CRLF.
        QTest::newRow("no steps: the header alone") << 1 << header;
        QTest::newRow("a step without THD+N") << 2 << header + ".005,.1,.00125,\r\n";
        QTest::newRow("no load to work out power") << 3 << header + ".005,.1,,.10123\r\n";
    }
    void bytes()
    {
        QFETCH(int, variant);
        QFETCH(QByteArray, expected);
        PowerSweep sweep = twoSteps();
        switch (variant) {
        case 1:
            sweep.steps.clear();
            break;
        case 2:
            // resize(1) keeps only the first step, so one data row follows the header.
            sweep.steps.resize(1);
            // With THD+N unset the last field is empty but its comma stays, so the row still has
            // four fields.
            sweep.steps[0].thdPercent.reset();
            break;
        case 3:
            sweep.steps.resize(1);
            // A load of 0 gives no power: its field is left empty between the commas.
            sweep.loadOhms = 0;
            break;
        default:
            break;
        }
        QCOMPARE(QByteArray::fromStdString(powerFileText(sweep)), expected);
    }

    // The name is the data file's name up to its last dot, with "-power.csv" appended, in the same
    // folder. Dots in the folder's name never count, and the case of the rest is kept, so RUN.TXT
    // gives RUN-power.csv.
    void pathBesideTheDataFile_data()
    {
        QTest::addColumn<QString>("dataFile");
        QTest::addColumn<QString>("powerFile");
        QTest::newRow("run.csv") << "/bench/run.csv" << "/bench/run-power.csv";
        QTest::newRow("RUN.TXT") << "/bench/RUN.TXT" << "/bench/RUN-power.csv";
        QTest::newRow("no extension") << "/bench/run" << "/bench/run-power.csv";
        QTest::newRow("two dots") << "/bench/pa.100.csv" << "/bench/pa.100-power.csv";
        QTest::newRow("dotted folder") << "/be.nch/run" << "/be.nch/run-power.csv";
        QTest::newRow("relative") << "run.csv" << "run-power.csv";
    }
    void pathBesideTheDataFile()
    {
        QFETCH(QString, dataFile);
        QFETCH(QString, powerFile);
        // Both paths go through cleanPath, so the comparison does not hang on redundant separators
        // or dot parts.
        QCOMPARE(QDir::cleanPath(powerFilePath(dataFile)), QDir::cleanPath(powerFile));
    }

    void readBackByPythonCsv()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is needed to read the file back with its csv module");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("run-power.csv"));
        // The write returns no notice when it succeeds.
        QVERIFY(!writePowerFile(file, twoSteps()));
        QProcess process;
        // The script opens the file with newline='' as the csv module asks, then prints every row
        // as a JSON array of strings for Qt to parse.
        process.start(python, {QStringLiteral("-c"),
                               QStringLiteral("import csv, json, sys\n"
                                              "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                              "    print(json.dumps(list(csv.reader(f))))\n"),
                               file});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
        // The header row plus one row per step makes three rows.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toVariant().toStringList(), QStringList({"Source Vrms", "Output Vrms", "Power W", "THD+N %"}));
        const QStringList last = rows[2].toVariant().toStringList();
        QCOMPARE(last.size(), 4);
        // Power to five digits: 112.485 prints as 112.49.
        QCOMPARE(last[2].toDouble(), 112.49);
    }

    void unwritableFileIsTold()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A folder stands where the file would go.
        const QString path = dir.filePath(QStringLiteral("run-power.csv"));
        // A folder under the file's name makes the write fail and keeps the path occupied.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("run-power.csv")));
        const std::optional<Notice> told = writePowerFile(path, twoSteps());
        QVERIFY(told);
        QCOMPARE(told->id, NoticeId::DataFileNotWritten);
        // The notice names the path in native separators.
        QCOMPARE(QString::fromStdString(told->first), QDir::toNativeSeparators(path));
        // The failed write leaves the folder where it was.
        QVERIFY(QFileInfo(path).isDir());
    }
};

QTEST_MAIN(TestPowerFile)
#include "test_power_file.moc"
