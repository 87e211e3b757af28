// The data file and SAVE DATAFILE end to end: the file's bytes for the awkward
// cases, a read back through Python's csv module, saves that fail (a full disk
// among them), paths that are no plain file, a folder the user may not write
// to, and, through the window over the simulated bench, the action with the
// real save-file dialog driven as an operator would. The clock is fixed and the
// "DUT Data" dialog is closed as soon as it shows, which takes nothing from it.
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "core/notice.h"
#include "core/number_text.h"
#include "file_size_limit.h"
#include "link/sim_transport.h"
#include "output/data_file.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "results/measurement_record.h"
#include "scratch_home.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QByteArray firstLine = "\"14:03:07\",\"03-05-2026\",\"1.48\"\r\n";
const QByteArray oldContent = "an older and much longer file that must be replaced whole\r\n"
                              "an older and much longer file that must be replaced whole\r\n";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

QString failureMessage(const QString& file, const QString& reason)
{
    return QStringLiteral("The data file could not be written:\n%1\n%2").arg(QDir::toNativeSeparators(file), reason);
}

// The DUT texts the window loads from its settings file at start-up.
const QByteArray settingsContent = "[8903_TEXT]\r\nHeading=Bench 3\r\nModel=AMP-100\r\nSerial=SN 0042\r\n"
                                   "Comments=Quiet and clean\r\n";

const QString writtenInPlace =
    QStringLiteral("\nThe file was written over in place; its earlier content may be damaged.");

// Takes write permission away from the folder; false when this user may write
// there all the same (root), so the case cannot be played.
bool lockFolder(const QString& folder)
{
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                           | QFileDevice::ExeGroup))
        return false;
    QFile probe(folder + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    probe.remove();
    return false;
}

// A stored sweep plan of these many points after point 0, against this output level.
SweepPlan planOf(int pointCount, double outputLevel)
{
    return SweepPlan{"20000E-3", "20000E+0", 10, std::uint16_t(pointCount), outputLevel};
}

// A plan of 31 points, which makes a file of some 600 bytes.
void fillThirtyPoints(MeasurementRecord& record)
{
    record.settings.outputLevel = 1;
    record.settings.pointCount = 30;
    record.sweepPlan = planOf(30, 1);
    for (std::size_t i = 0; i <= 30; ++i)
        record.sweepTable[i] = SweepPoint{1000.0 + double(i), 1, 0.01};
}

// Fills points from triples of frequency, level and THD; the points after
// them stay unmeasured.
void fillPoints(MeasurementRecord& record, const QList<double>& triples)
{
    for (qsizetype i = 0; i + 2 < triples.size(); i += 3)
        record.sweepTable[std::size_t(i / 3)] = SweepPoint{triples[i], triples[i + 1], triples[i + 2]};
}

// What a write told, in words; empty when it told nothing.
QString toldText(const std::optional<Notice>& notice)
{
    return notice ? QString::fromStdString(noticeText(*notice).text) : QString();
}

}  // namespace

class TestDataFile : public QObject {
    Q_OBJECT

    // The window over the simulated bench, connected, so that SAVE DATAFILE
    // can be clicked; its handler holds the record the action writes.
    std::unique_ptr<platform::DialogWindow> window;
    MainWindowHandler* handler = nullptr;
    std::unique_ptr<QTemporaryDir> dir;
    // The current folder of the test, where the window finds its settings file.
    QTemporaryDir home;
    QString previousFolder;
    // What the file is written from where the test calls the writer itself.
    MeasurementRecord record;
    DutText dut;
    QString answer;  // the hook's answer to the save-file prompt
    std::vector<platform::Prompt> prompts;
    QStringList messages;

    // The "DUT Data" dialogs seen, and what the chosen file held when each showed.
    QTimer dutCloser;
    int dutDialogs = 0;
    QByteArray fileAtDutDialog;

    // Windows that stayed open after what should have closed them. Each is
    // shut as it is found, so a fault fails the test instead of leaving a
    // modal loop waiting for ever.
    QStringList faults;

    QString path(const QString& name) const { return dir->filePath(name); }

    // Clicks a button of the window and waits until the action it started has
    // ended.
    void click(int id)
    {
        auto* button = qobject_cast<QPushButton*>(window->control(id));
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(!handler->busy(), 10000);
    }

    // SAVE DATAFILE with this answer to the save-file prompt.
    void save(const QString& chosen)
    {
        answer = chosen;
        click(1010);
    }

    // The file written straight from the test's record and DUT texts.
    std::optional<Notice> write(const QString& file) { return writeDataFile(file, record, dut); }

    // A step runs from the window's own event loop, as a click would; started
    // from the timer instead, a modal loop it opens would run inside the timer.
    // It counts as run only once it has returned: until then a question it
    // asks may be gone while its own modal loop has not yet handed back.
    static void queueStep(QWidget* target, std::function<void()> step)
    {
        target->setProperty("stepsQueued", stepsQueued(target) + 1);
        QMetaObject::invokeMethod(
            target,
            [target, step = std::move(step)] {
                const QPointer<QWidget> alive(target);
                step();
                if (alive)
                    target->setProperty("stepsRun", target->property("stepsRun").toInt() + 1);
            },
            Qt::QueuedConnection);
    }
    static int stepsQueued(const QWidget* target) { return target->property("stepsQueued").toInt(); }
    static bool stepPending(const QWidget* target)
    {
        return target->property("stepsRun").toInt() != stepsQueued(target);
    }

    void shut(QWidget* target, const QString& fault)
    {
        faults << QStringLiteral("%1: %2").arg(target->windowTitle(), fault);
        if (auto* dialog = qobject_cast<QDialog*>(target))
            dialog->done(QDialog::Rejected);
        else if (auto* dut = qobject_cast<platform::DialogWindow*>(target))
            dut->endWindow();
        else
            target->close();
    }

    void closeDutDialog()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || widget->windowTitle() != QLatin1String("DUT Data")
                || stepPending(widget))
                continue;
            if (stepsQueued(widget) > 0) {
                shut(widget, QStringLiteral("still open after its close command"));
                continue;
            }
            ++dutDialogs;
            // A named pipe is not opened: that would wait for a writer.
            fileAtDutDialog = QFileInfo(answer).isFile() ? readAll(answer) : QByteArray();
            queueStep(widget, [widget] { widget->close(); });
        }
    }

private slots:
    void initTestCase()
    {
        connect(&dutCloser, &QTimer::timeout, this, &TestDataFile::closeDutDialog);
        QVERIFY(home.isValid());
        // The window's settings file is looked for in folders of this test's
        // own, and found in its current folder.
        QVERIFY2(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/tessavox.ini")),
                 "a settings file beside the test program would be found first");
        useScratchXdgHome(home.path());
        writeAll(home.filePath(QStringLiteral("tessavox.ini")), settingsContent);
        previousFolder = QDir::currentPath();
        QDir::setCurrent(home.path());
    }
    void cleanupTestCase() { QDir::setCurrent(previousFolder); }

    void init()
    {
        record = MeasurementRecord{};
        dut = DutText{};
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        platform::setClockHook([] { return QDateTime(QDate(2026, 3, 5), QTime(14, 3, 7)); });
        platform::setSleepHook([](int) {});  // the gain's settling wait is the bench's
        prompts.clear();
        messages.clear();
        answer.clear();
        dutDialogs = 0;
        fileAtDutDialog.clear();
        faults.clear();
        platform::setPromptHook([this](const platform::Prompt& prompt) {
            prompts.push_back(prompt);
            if (prompt.kind == platform::Prompt::Kind::Message)
                messages << prompt.text;
            return prompt.kind == platform::Prompt::Kind::SaveFile ? answer : QString();
        });
        dutCloser.start(20);
        window = createMainWindow();
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        handler = &installMainWindowHandler(*window, std::make_unique<SimTransport>(bench));
        click(1005);  // GPIB CONNECT
        QVERIFY(handler->connected());
        // Something measured, so SAVE DATAFILE has a data set to save: the gain
        // and the signal-to-noise ratio of the simulated amplifier.
        click(1003);
        QVERIFY(handler->record().gain);
        QCOMPARE(messages, QStringList{});
        prompts.clear();
    }

    void cleanup()
    {
        dutCloser.stop();
        window.reset();
        handler = nullptr;
        platform::setPromptHook({});
        platform::setClockHook({});
        platform::setSleepHook({});
        dir.reset();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    void wholeFile_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QByteArray>("comments");
        QTest::addColumn<QVariant>("gain");     // none: not measured
        QTest::addColumn<QString>("snrText");   // as the readout showed it
        QTest::addColumn<double>("outputLevel");
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<QList<double>>("points");  // frequency, level, THD of point 0, 1, ...
        QTest::addColumn<QByteArray>("rest");       // the file after its first line

        QTest::newRow("nothing measured: empty fields, point 0 not measured")
            << QByteArray() << QByteArray() << QByteArray() << QVariant() << QString() << 0.0 << -1
            << QList<double>{}
            << QByteArray("\"model\",\"\"\r\n"
                          "\"serial\",\"\"\r\n"
                          "\"comments\",\"\"\r\n"
                          "\"gain\",\r\n"
                          "\"s/n ratio\",,\"dB\"\r\n"
                          "\"points\",0\r\n"
                          "\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n"
                          ",,\r\n");
        // SIG/NOISE alone: the gain and ratio, and the form a reader takes
        // "points" + 1 lines from, its one line not measured.
        QTest::newRow("S/N alone: points 0, point 0 not measured")
            << QByteArray("AMP-100") << QByteArray("SN 0042") << QByteArray() << QVariant(19.9786)
            << QStringLiteral("80.00") << 1.0 << -1 << QList<double>{}
            << QByteArray("\"model\",\"AMP-100\"\r\n"
                          "\"serial\",\"SN 0042\"\r\n"
                          "\"comments\",\"\"\r\n"
                          "\"gain\",19.9786\r\n"
                          "\"s/n ratio\",80,\"dB\"\r\n"
                          "\"points\",0\r\n"
                          "\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n"
                          ",,\r\n");
        QTest::newRow("pointCount 0 writes point 0 only")
            << QByteArray("AMP-100") << QByteArray("SN 0042") << QByteArray("Quiet and clean") << QVariant(20.5)
            << QStringLiteral("85.46") << 1.0 << 0 << QList<double>{1000, 1, 0.001, 2000, 1, 0.002}
            << QByteArray("\"model\",\"AMP-100\"\r\n"
                          "\"serial\",\"SN 0042\"\r\n"
                          "\"comments\",\"Quiet and clean\"\r\n"
                          "\"gain\",20.5\r\n"
                          "\"s/n ratio\",85.46,\"dB\"\r\n"
                          "\"points\",0\r\n"
                          "\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n"
                          "1000,0,.001\r\n");
        QTest::newRow("each column rounded its own way")
            << QByteArray("M") << QByteArray("S") << QByteArray("C") << QVariant(0.05) << QStringLiteral("-3.20")
            << 1.0 << 5
            << QList<double>{31.6227766, 0.5, 0.00234,  // -6.021 dB
                             20.25, 1, 0,               // halfway goes to even: 20.2
                             20.75, 0, 1.5,             // 20.8; a level of 0 gives 0 dB
                             20000, 2, 0.1,             // +6.021 dB
                             1e6, 1e-3, 100,            // -60 dB
                             12.3456789, -1, 0.123456}  // a negative level gives 0 dB
            << QByteArray("\"model\",\"M\"\r\n"
                          "\"serial\",\"S\"\r\n"
                          "\"comments\",\"C\"\r\n"
                          "\"gain\",.05\r\n"
                          "\"s/n ratio\",-3.2,\"dB\"\r\n"
                          "\"points\",5\r\n"
                          "\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n"
                          "31.6,-6.021,.0023\r\n"
                          "20.2,0,0\r\n"
                          "20.8,0,1.5\r\n"
                          "20000,6.021,.1\r\n"
                          "1000000,-60,100\r\n"
                          "12.3,0,.1235\r\n");
        QTest::newRow("output level 0: every dB value 0")
            << QByteArray("M") << QByteArray("S") << QByteArray("C") << QVariant(1.0) << QStringLiteral("60.00")
            << 0.0 << 1
            << QList<double>{20, 0.5, 0, 200, 2, 0}
            << QByteArray("\"model\",\"M\"\r\n"
                          "\"serial\",\"S\"\r\n"
                          "\"comments\",\"C\"\r\n"
                          "\"gain\",1\r\n"
                          "\"s/n ratio\",60,\"dB\"\r\n"
                          "\"points\",1\r\n"
                          "\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n"
                          "20,0,0\r\n"
                          "200,0,0\r\n");
        QTest::newRow("a quote is doubled; commas and UTF-8 stay; a line break is a blank")
            << QByteArray("Verst\xC3\xA4rker \xE2\x84\xA6") << QByteArray("A,B") << QByteArray("He said \"fine\", then\r\nleft")
            << QVariant(12.345678901234567) << QStringLiteral("85.46 dB") << 1.0 << -1 << QList<double>{}
            << QByteArray("\"model\",\"Verst\xC3\xA4rker \xE2\x84\xA6\"\r\n"
                          "\"serial\",\"A,B\"\r\n"
                          "\"comments\",\"He said \"\"fine\"\", then left\"\r\n"
                          "\"gain\",12.3456789012346\r\n"
                          "\"s/n ratio\",85.46,\"dB\"\r\n"
                          "\"points\",0\r\n"
                          "\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n"
                          ",,\r\n");
        QTest::newRow("every kind of line break in every text")
            << QByteArray("PA\r\n\"gain\",99") << QByteArray("A\rB") << QByteArray("one\ntwo\r\n\r\nthree")
            << QVariant(2.0) << QString() << 1.0 << -1 << QList<double>{}
            << QByteArray("\"model\",\"PA \"\"gain\"\",99\"\r\n"
                          "\"serial\",\"A B\"\r\n"
                          "\"comments\",\"one two  three\"\r\n"
                          "\"gain\",2\r\n"
                          "\"s/n ratio\",,\"dB\"\r\n"
                          "\"points\",0\r\n"
                          "\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n"
                          ",,\r\n");
        QTest::newRow("a readout beyond every double: inf")
            << QByteArray() << QByteArray() << QByteArray() << QVariant() << QStringLiteral("1E999") << 1.0 << -1
            << QList<double>{}
            << QByteArray("\"model\",\"\"\r\n"
                          "\"serial\",\"\"\r\n"
                          "\"comments\",\"\"\r\n"
                          "\"gain\",\r\n"
                          "\"s/n ratio\",inf,\"dB\"\r\n"
                          "\"points\",0\r\n"
                          "\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n"
                          ",,\r\n");
        QTest::newRow("a THD sweep alone: the level column empty")
            << QByteArray("M") << QByteArray("S") << QByteArray("C") << QVariant() << QString() << 1.0 << 2
            << QList<double>{}
            << QByteArray("\"model\",\"M\"\r\n"
                          "\"serial\",\"S\"\r\n"
                          "\"comments\",\"C\"\r\n"
                          "\"gain\",\r\n"
                          "\"s/n ratio\",,\"dB\"\r\n"
                          "\"points\",2\r\n"
                          "\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n"
                          "20,,.01\r\n"
                          "25.2,,.02\r\n"
                          "31.7,,\r\n");
    }
    void wholeFile()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, serial);
        QFETCH(QByteArray, comments);
        QFETCH(QVariant, gain);
        QFETCH(QString, snrText);
        QFETCH(double, outputLevel);
        QFETCH(int, pointCount);
        QFETCH(QList<double>, points);
        QFETCH(QByteArray, rest);
        dut = DutText{"Heading", model.toStdString(), serial.toStdString(), comments.toStdString()};
        if (gain.isValid())
            record.gain = gain.toDouble();
        record.snrText = snrText.toStdString();
        record.settings.outputLevel = outputLevel;
        // A point count of -1: no sweep stored.
        if (pointCount >= 0) {
            record.settings.pointCount = std::uint16_t(pointCount);
            record.sweepPlan = planOf(pointCount, outputLevel);
        }
        fillPoints(record, points);
        if (QTest::currentDataTag() == QLatin1String("a THD sweep alone: the level column empty")) {
            // Two THD points of three measured; the third failed.
            record.sweepTable[0].frequencyHz = 20;
            record.sweepTable[0].thdPercent = 0.01;
            record.sweepTable[1].frequencyHz = record.sweepPlan->frequency(1);
            record.sweepTable[1].thdPercent = 0.02;
        }
        const QString file = path(QStringLiteral("data.csv"));
        writeAll(file, oldContent);

        QCOMPARE(toldText(write(file)), QString());

        QCOMPARE(readAll(file), firstLine + rest);
        QCOMPARE(messages, QStringList{});
        QCOMPARE(entries(dir->path()), QStringList{QStringLiteral("data.csv")});
        // Whatever was measured, a number after "points" and 9 + that many lines.
        const QList<QByteArray> lines = readAll(file).split('\n');
        QCOMPARE(lines.last(), QByteArray());
        QVERIFY(lines[6].startsWith("\"points\","));
        bool isNumber = false;
        const int written = lines[6].mid(9).trimmed().toInt(&isNumber);
        QVERIFY2(isNumber, lines[6].constData());
        QCOMPARE(lines.size() - 1, 9 + written);
    }

    // The action: the file is chosen, the signal-to-noise readout is taken
    // into the record, the "DUT Data" dialog shows while the old file is still
    // there, then the file is written from the window's record and DUT texts
    // (here the gain and ratio just measured, no sweep, the texts from the
    // settings file).
    void saveFromTheWindow_data()
    {
        QTest::addColumn<QString>("snrReadout");
        QTest::addColumn<QByteArray>("snrLine");
        QTest::newRow("a ratio") << QStringLiteral("85.46") << QByteArray("\"s/n ratio\",85.46,\"dB\"\r\n");
        QTest::newRow("a negative ratio")
            << QStringLiteral("-3.20") << QByteArray("\"s/n ratio\",-3.2,\"dB\"\r\n");
        QTest::newRow("a ratio with its unit")
            << QStringLiteral("85.46 dB") << QByteArray("\"s/n ratio\",85.46,\"dB\"\r\n");
        QTest::newRow("an empty readout: no ratio") << QString() << QByteArray("\"s/n ratio\",,\"dB\"\r\n");
        QTest::newRow("a readout beyond every double")
            << QStringLiteral("1E999") << QByteArray("\"s/n ratio\",inf,\"dB\"\r\n");
    }
    void saveFromTheWindow()
    {
        QFETCH(QString, snrReadout);
        QFETCH(QByteArray, snrLine);
        window->setText(1042, snrReadout.toStdString());
        const QString file = path(QStringLiteral("data.csv"));
        writeAll(file, oldContent);

        save(file);

        const QByteArray gainLine =
            "\"gain\"," + QByteArray::fromStdString(bareNumberText(*handler->record().gain, 15)) + "\r\n";
        QCOMPARE(readAll(file), firstLine
                                    + "\"model\",\"AMP-100\"\r\n"
                                      "\"serial\",\"SN 0042\"\r\n"
                                      "\"comments\",\"Quiet and clean\"\r\n"
                                    + gainLine + snrLine
                                    + "\"points\",0\r\n"
                                      "\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n"
                                      ",,\r\n");
        QCOMPARE(messages, QStringList{});
        QCOMPARE(QString::fromStdString(handler->record().snrText), snrReadout);
        QCOMPARE(dutDialogs, 1);
        QCOMPARE(fileAtDutDialog, oldContent);  // the dialog comes before the file
        QCOMPARE(entries(dir->path()), QStringList{QStringLiteral("data.csv")});
    }

    void thirtyPoints()
    {
        record.settings.outputLevel = 1;
        record.settings.pointCount = 30;
        record.sweepPlan = planOf(30, 1);
        for (std::size_t i = 0; i < sweepTableSize; ++i)
            record.sweepTable[i] = SweepPoint{double(i), 1, 0};
        const QString file = path(QStringLiteral("thirty.csv"));
        QCOMPARE(toldText(write(file)), QString());
        const QList<QByteArray> lines = readAll(file).split('\n');
        QCOMPARE(lines.size(), 39 + 1);  // the last line ends in CR LF too
        QCOMPARE(lines.last(), QByteArray());
        QCOMPARE(lines[6], QByteArray("\"points\",30\r"));
        QCOMPARE(lines[8], QByteArray("0,0,0\r"));
        QCOMPARE(lines[38], QByteArray("30,0,0\r"));
    }

    void refusedPlanReadsOnlyTheTable()
    {
        // A plan the sweeps refused leaves its pointCount; the table still ends at 255.
        record.settings.outputLevel = 1;
        record.settings.pointCount = 300;
        record.sweepPlan = planOf(300, 1);
        for (std::size_t i = 0; i < sweepTableSize; ++i)
            record.sweepTable[i] = SweepPoint{double(i), 1, 0};
        const QString file = path(QStringLiteral("refused.csv"));
        QCOMPARE(toldText(write(file)), QString());
        const QList<QByteArray> lines = readAll(file).split('\n');
        QCOMPARE(lines.size(), 9 + 255 + 1);
        QCOMPARE(lines[6], QByteArray("\"points\",255\r"));
        QCOMPARE(lines[8 + 255], QByteArray("255,0,0\r"));
    }

    void readBackByPythonCsv()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is needed to read the file back with its csv module");
        const QByteArray comment = "Said \"ok, fine\"\r\nthen \"left\", again\nand \"\"twice\"\"";
        const QByteArray model = "Model \"8903\", rev. \xE2\x84\xA6";
        dut = DutText{"", model.toStdString(), "1,2", comment.toStdString()};
        record.settings.outputLevel = 1;
        record.settings.pointCount = 1;
        record.sweepPlan = planOf(1, 1);
        fillPoints(record, {31.6227766, 0.5, 0.00234, 20000, 1, 0});
        record.snrText = "85.46";
        const QString file = path(QStringLiteral("round trip.csv"));
        QCOMPARE(toldText(write(file)), QString());

        QProcess process;
        process.start(python, {QStringLiteral("-c"),
                               QStringLiteral("import csv, json, sys\n"
                                              "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                              "    print(json.dumps(list(csv.reader(f))))\n"),
                               file});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
        QCOMPARE(rows.size(), 10);
        const auto row = [&](int i) { return rows[i].toVariant().toStringList(); };
        QCOMPARE(row(0), QStringList({"14:03:07", "03-05-2026", "1.48"}));
        QCOMPARE(row(1), QStringList({"model", QString::fromUtf8(model)}));
        QCOMPARE(row(2), QStringList({"serial", "1,2"}));
        // Each record on its line: the line breaks came back as blanks.
        QCOMPARE(row(3), QStringList({"comments", QStringLiteral("Said \"ok, fine\" then \"left\", again and "
                                                                 "\"\"twice\"\"")}));
        QCOMPARE(row(5), QStringList({"s/n ratio", "85.46", "dB"}));
        QCOMPARE(row(7), QStringList({"Freq Hz", "Amp dB", "THD %"}));
        QCOMPARE(row(8), QStringList({"31.6", "-6.021", ".0023"}));
        QCOMPARE(row(9), QStringList({"20000", "0", "0"}));
    }

    void cancelledDialog()
    {
        // An earlier save took its readout into the record.
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        window->setText(1042, "12.34");
        save(elsewhere.filePath(QStringLiteral("earlier.csv")));
        QCOMPARE(handler->record().snrText, std::string("12.34"));
        prompts.clear();
        dutDialogs = 0;

        window->setText(1042, "99.00");
        save(QString());
        QCOMPARE(int(prompts.size()), 1);
        const platform::Prompt& asked = prompts.front();
        QCOMPARE(asked.kind, platform::Prompt::Kind::SaveFile);
        QCOMPARE(asked.filters,
                 QStringList({"CSV files (*.CSV)", "Text files (*.TXT)", "All files (*.*)"}));
        QCOMPARE(asked.defaultExtension, QStringLiteral("csv"));
        QCOMPARE(asked.owner, static_cast<QWidget*>(window.get()));
        QCOMPARE(dutDialogs, 0);
        QCOMPARE(handler->record().snrText, std::string("12.34"));
        QCOMPARE(entries(dir->path()), QStringList{});
    }

    void failedSave_data()
    {
        QTest::addColumn<QString>("name");      // the chosen path inside the test folder
        QTest::addColumn<QString>("existing");  // what stands there before: "", "file" or "folder"
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::addColumn<bool>("readOnlyFile");
        QTest::newRow("a folder that does not exist") << "missing/data.csv" << "" << false << false;
        QTest::newRow("a read-only folder, no file yet") << "locked/data.csv" << "" << true << false;
        QTest::newRow("a read-only file in a read-only folder") << "locked/data.csv" << "file" << true << true;
        QTest::newRow("a folder in the file's place") << "taken/data.csv" << "folder" << false << false;
    }
    void failedSave()
    {
        QFETCH(QString, name);
        QFETCH(QString, existing);
        QFETCH(bool, readOnlyFolder);
        QFETCH(bool, readOnlyFile);
        const QString file = path(name);
        const QString folder = QFileInfo(file).absolutePath();
        if (!existing.isEmpty() || readOnlyFolder)
            QVERIFY(QDir().mkpath(folder));
        if (existing == QLatin1String("file"))
            writeAll(file, oldContent);
        if (readOnlyFile)
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        if (existing == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file));
            writeAll(file + QStringLiteral("/inside.txt"), oldContent);
        }
        const QFileDevice::Permissions writable = QFile::permissions(folder);
        auto restore = qScopeGuard([&] {
            if (readOnlyFolder)
                QFile::setPermissions(folder, writable);
        });
        if (readOnlyFolder && !lockFolder(folder))
            QSKIP("this user writes into read-only folders anyway (root)");
        const QStringList before = QFileInfo(folder).exists() ? entries(folder) : QStringList{};

        save(file);

        QCOMPARE(dutDialogs, 1);
        QCOMPARE(messages.size(), 1);
        const QStringList message = messages.front().split(QLatin1Char('\n'));
        QCOMPARE(message.size(), 3);
        QCOMPARE(message[1], QDir::toNativeSeparators(file));
        QVERIFY2(!message[2].trimmed().isEmpty(), "the reason is missing");
        const platform::Prompt& shown = prompts.back();
        QCOMPARE(shown.kind, platform::Prompt::Kind::Message);
        QVERIFY(!shown.caption);
        QVERIFY(!shown.exclamation);
        // Whatever stood there before is as it was, with nothing left beside it.
        if (existing == QLatin1String("file"))
            QCOMPARE(readAll(file), oldContent);
        if (existing == QLatin1String("folder"))
            QCOMPARE(readAll(file + QStringLiteral("/inside.txt")), oldContent);
        if (QFileInfo(folder).exists())
            QCOMPARE(entries(folder), before);
        else
            QVERIFY(!QFileInfo::exists(file));
    }

    // A full disk: the write fails part way through, and whatever stood at the
    // path before is as it was, with nothing left beside it.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("over an earlier file") << true;
        QTest::newRow("a new file") << false;
    }
    void fullDisk()
    {
        QFETCH(bool, existing);
        const QString file = path(QStringLiteral("data.csv"));
        if (existing)
            writeAll(file, oldContent);
        {
            // Less than the window's file, even with nothing measured.
            const FileSizeLimit full(64);
            QVERIFY(full.active());
            save(file);
        }
        QCOMPARE(dutDialogs, 1);
        QCOMPARE(messages, QStringList{failureMessage(file, QStringLiteral("File too large"))});
        if (existing) {
            QCOMPARE(readAll(file), oldContent);
            QCOMPARE(entries(dir->path()), QStringList{QStringLiteral("data.csv")});
        } else {
            QCOMPARE(entries(dir->path()), QStringList{});
        }
    }

    // A named pipe chosen as the data file, or a link to one: a reader waits on
    // it, so a write would go through rather than hang. Nothing may reach it,
    // and it must stay a pipe.
    void notAPlainFile_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("a named pipe") << false;
        QTest::newRow("a link to a named pipe") << true;
    }
    void notAPlainFile()
    {
        QFETCH(bool, throughLink);
        const QString pipe = path(QStringLiteral("pipe.csv"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader != -1);
        auto closeReader = qScopeGuard([reader] { ::close(reader); });
        const QString chosen = throughLink ? path(QStringLiteral("link.csv")) : pipe;
        if (throughLink)
            QVERIFY(QFile::link(pipe, chosen));

        save(chosen);

        QCOMPARE(messages, QStringList{failureMessage(
                               chosen, QStringLiteral("It is not a plain file; nothing was written to it."))});
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
        char byte = 0;
        QVERIFY2(::read(reader, &byte, 1) <= 0, "bytes were written into the pipe");
        QCOMPARE(entries(dir->path()),
                 throughLink ? QStringList({"link.csv", "pipe.csv"}) : QStringList{"pipe.csv"});
    }

    // A writable file in a folder that takes no new file is written in place;
    // when that write fails too, the message says the old content is at stake.
    void readOnlyFolderWritesInPlace_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("written in place") << false;
        QTest::newRow("in place on a full disk") << true;
    }
    void readOnlyFolderWritesInPlace()
    {
        QFETCH(bool, full);
        const QString folder = path(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/data.csv");
        writeAll(file, oldContent);
        const QFileDevice::Permissions writable = QFile::permissions(folder);
        auto restore = qScopeGuard([&] { QFile::setPermissions(folder, writable); });
        if (!lockFolder(folder))
            QSKIP("this user writes into read-only folders anyway (root)");
        fillThirtyPoints(record);
        std::optional<Notice> failure;
        {
            // Room for the old content and a little more, not for the new.
            std::optional<FileSizeLimit> limit;
            if (full)
                QVERIFY(limit.emplace(200).active());
            failure = write(file);
        }
        const QByteArray written = readAll(file);
        if (full) {
            QCOMPARE(toldText(failure), failureMessage(file, QStringLiteral("File too large") + writtenInPlace));
            QVERIFY(!noticeText(*failure).caption);
            QVERIFY(!noticeText(*failure).exclamation);
            QCOMPARE(written.size(), 200);
        } else {
            QCOMPARE(toldText(failure), QString());
            QVERIFY(written.startsWith(firstLine));
            QVERIFY(written.endsWith("1030,0,.01\r\n"));
        }
        QCOMPARE(messages, QStringList{});  // told, not shown: the window shows it
        QCOMPARE(entries(folder), QStringList{QStringLiteral("data.csv")});
    }

    // The real dialog, as the operator meets it: typed name, the question, the answer.
    void realSaveDialog_data()
    {
        QTest::addColumn<QString>("existing");  // a file in the folder beforehand, or none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("yes");          // the answer to the question
        QTest::addColumn<QString>("question");  // a part of its text
        QTest::addColumn<QString>("written");   // the file written, or none
        QTest::newRow("a name without extension gets .csv; creating is asked")
            << "" << "run1" << true << "run1.csv does not exist" << "run1.csv";
        QTest::newRow("an existing file is replaced after a yes")
            << "old.csv" << "old" << true << "old.csv already exists" << "old.csv";
        QTest::newRow("a no keeps the old file; then cancel") << "old.csv" << "old.csv" << false
                                                              << "old.csv already exists" << "";
        QTest::newRow("creating declined; then cancel") << "" << "new.txt" << false << "new.txt does not exist"
                                                        << "";
    }
    void realSaveDialog()
    {
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        QFETCH(QString, written);
        platform::setPromptHook({});
        if (!existing.isEmpty())
            writeAll(path(existing), oldContent);
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir->path());
        auto back = qScopeGuard([&] { QDir::setCurrent(previous); });

        QStringList questions;
        QString openedIn;
        QStringList filters;
        QString selectedFilter;
        // The operator answers whatever modal window is in front, one step at
        // a time: the name and Save, the answer to the question, then Cancel
        // after a no. A window still there once its last step has run is a fault.
        QTimer operatorHand;
        connect(&operatorHand, &QTimer::timeout, this, [&] {
            QWidget* front = QApplication::activeModalWidget();
            if (!front || stepPending(front))
                return;
            if (auto* box = qobject_cast<QMessageBox*>(front)) {
                if (stepsQueued(box) > 0)
                    return shut(box, QStringLiteral("the question stayed after its answer"));
                questions << box->text();
                QAbstractButton* button = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
                if (!button)
                    return shut(box, QStringLiteral("the question has no Yes or No button"));
                queueStep(box, [button] { button->click(); });
            } else if (auto* dialog = qobject_cast<QFileDialog*>(front)) {
                if (stepsQueued(dialog) == 0) {
                    openedIn = dialog->directory().absolutePath();
                    filters = dialog->nameFilters();
                    selectedFilter = dialog->selectedNameFilter();
                    // Typed into the name box, as the operator would.
                    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    if (!nameBox)
                        return shut(dialog, QStringLiteral("no name box"));
                    nameBox->setText(typed);
                    queueStep(dialog, [dialog] { QMetaObject::invokeMethod(dialog, "accept"); });
                } else if (stepsQueued(dialog) == 1 && !yes && questions.size() == 1) {
                    queueStep(dialog, [dialog] { dialog->reject(); });  // still open after a no
                } else {
                    shut(dialog, QStringLiteral("still open after %1 step(s) and %2 question(s)")
                                     .arg(stepsQueued(dialog))
                                     .arg(questions.size()));
                }
            }
        });
        operatorHand.start(20);
        click(1010);  // SAVE DATAFILE
        operatorHand.stop();

        const QStringList found = std::exchange(faults, {});  // reported here, not again at cleanup
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        QCOMPARE(QDir::currentPath(), dir->path());
        QCOMPARE(openedIn, dir->path());
        QCOMPARE(filters, QStringList({"CSV files (*.CSV)", "Text files (*.TXT)", "All files (*.*)"}));
        QCOMPARE(selectedFilter, filters.value(0));
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions.front().contains(question), qPrintable(questions.front()));
        if (written.isEmpty()) {
            QCOMPARE(dutDialogs, 0);
            QCOMPARE(entries(dir->path()), existing.isEmpty() ? QStringList{} : QStringList{existing});
            if (!existing.isEmpty())
                QCOMPARE(readAll(path(existing)), oldContent);
        } else {
            QCOMPARE(dutDialogs, 1);
            QCOMPARE(entries(dir->path()), QStringList{written});
            QVERIFY(readAll(path(written)).startsWith(firstLine));
        }
    }
};

QTEST_MAIN(TestDataFile)
#include "test_data_file.moc"
