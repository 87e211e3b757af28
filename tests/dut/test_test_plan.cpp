// The test plan file: written and read back whole, its limits file found from
// the plan's own folder, a plan that sets only some settings, everything a
// plan file can get wrong refused with its line quoted, the content hash;
// and the phases of TEST AMPLIFIER kept in the settings file.
#include "dut/settings_file.h"
#include "dut/content_hash.h"
#include "dut/test_plan.h"
#include "file_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Builds a plan that gives every setting, with an accented name and an empty power-max, so a round
// trip also covers non-ASCII text and the empty "no maximum" value; the caller picks the limits
// path, and {} leaves it empty.
TestPlan fullPlan(const QString& limits)
{
    TestPlan plan;
    plan.name = "PA-100 production, Rév. 2";
    plan.gainGuard = true;
    plan.signalToNoise = false;
    plan.response = true;
    plan.thd = true;
    plan.powerSweep = true;
    plan.outputLevel = "2.828";
    plan.startFrequency = "50";
    plan.stopFrequency = "15000";
    plan.pointsPerDecade = "20";
    plan.thdScale = "0.5";
    plan.responseMax = "5";
    plan.responseMin = "-20";
    plan.load = "4";
    plan.powerFrequency = "1000";
    plan.powerStopThd = "1";
    plan.powerMax = "";
    plan.limitsPath = limits;
    return plan;
}

}  // namespace

// Each private slot is a test that Qt runs between init and cleanup, so every test and every data
// row starts with a fresh, empty temporary folder held in dir.
class TestTestPlan : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    // Joins a name onto the current temporary folder; it is only usable while dir is set, that is,
    // between init and cleanup.
    QString at(const QString& name) const { return dir->filePath(name); }

private slots:
    void init()
    {
        // A new folder for each slot keeps files such as bad.plan or a.plan from one data row from
        // being seen by the next.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    // Resetting destroys the QTemporaryDir, which by default removes the folder along with
    // everything the test wrote into it.
    void cleanup() { dir.reset(); }

    void sha256OfKnownBytes()
    {
        // The expected digests are fixed literals, for a three-byte input and for no input at all,
        // so sha256Hex is checked against values it did not produce before the later tests rely on
        // it.
        QCOMPARE(QString::fromStdString(sha256Hex("abc")), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(QString::fromStdString(sha256Hex("")), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    // Written as the file's form says, read back as it was written; the
    // hash is that of the file's bytes, the same for the write and the read.
    void roundTrip()
    {
        // Creating plans/limits also creates plans, which the plan file is written into, and puts
        // the limits file under the plan's folder.
        QVERIFY(QDir().mkpath(at("plans/limits")));
        const TestPlan plan = fullPlan(at("plans/limits/pa-100.ini"));
        const TestPlanWrite written = writeTestPlan(at("plans/pa-100.plan"), plan);
        QCOMPARE(written.error, QString());
        const QByteArray bytes = readFile(at("plans/pa-100.plan"));
        // In the expected bytes, the header comment comes first, lines end in CRLF, the keys
        // follow one fixed order, phases are on or off, numbers keep their text as given, the name
        // is stored as its UTF-8 bytes and the limits path is stored relative to the plan's
        // folder.
        QCOMPARE(bytes, QByteArray("; Tessavox test plan\r\n"
                                   "[plan]\r\n"
                                   "name=PA-100 production, R\xC3\xA9v. 2\r\n"
                                   "gain-guard=on\r\n"
                                   "signal-to-noise=off\r\n"
                                   "response=on\r\n"
                                   "thd=on\r\n"
                                   "power-sweep=on\r\n"
                                   "output-level=2.828\r\n"
                                   "start=50\r\n"
                                   "stop=15000\r\n"
                                   "points-per-decade=20\r\n"
                                   "thd-scale=0.5\r\n"
                                   "response-max=5\r\n"
                                   "response-min=-20\r\n"
                                   "load=4\r\n"
                                   "power-frequency=1000\r\n"
                                   "power-stop-thd=1\r\n"
                                   "power-max=\r\n"
                                   "limits=limits/pa-100.ini\r\n"));
        // The hash returned by the write must match the hash of the bytes actually on disk.
        QCOMPARE(written.sha256, QString::fromStdString(sha256Hex(bytes)));

        // Read from another current folder: the limits file is found from the plan's.
        const QString previous = QDir::currentPath();
        // QCOMPARE returns from the test on failure, so the old current folder is restored before
        // any check; otherwise a failure would leave later tests running in the wrong folder.
        QDir::setCurrent(QDir::tempPath());
        const TestPlanRead read = readTestPlan(at("plans/pa-100.plan"));
        QDir::setCurrent(previous);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.sha256, written.sha256);
        QVERIFY(read.plan == plan);
        // The stored "limits/pa-100.ini" is joined onto the plan's folder "plans" and gives back
        // the full path the plan was built with.
        QCOMPARE(*read.plan.limitsPath, at("plans/limits/pa-100.ini"));

        // A limits file outside the plan's folder keeps its whole path; none is none.
        TestPlan outside = plan;
        // limits.ini lies one level above the plans folder, so it has no path relative to the
        // plan's folder and is written in full.
        outside.limitsPath = at("limits.ini");
        QCOMPARE(writeTestPlan(at("plans/b.plan"), outside).error, QString());
        QVERIFY(readFile(at("plans/b.plan")).contains("\r\nlimits=" + at("limits.ini").toUtf8() + "\r\n"));
        QVERIFY(readTestPlan(at("plans/b.plan")).plan == outside);
        // An empty limits path is written as "limits=" with nothing after it and reads back as
        // empty.
        outside.limitsPath = QString();
        QCOMPARE(writeTestPlan(at("plans/b.plan"), outside).error, QString());
        QVERIFY(readFile(at("plans/b.plan")).endsWith("\r\nlimits=\r\n"));
        QVERIFY(readTestPlan(at("plans/b.plan")).plan == outside);
    }

    // A plan sets what it gives, and nothing else; one without a name is
    // named after its file. As an editor leaves it: a byte-order mark, keys
    // in capitals, blanks around values, other sections, yes and no.
    void partialPlanByHand()
    {
        // The file starts with a byte-order mark and uses LF line ends, and a [notes] section with
        // a non-plan key comes before [plan]; the keys are in mixed case, blanks surround the
        // values, and yes and no stand for on and off.
        QVERIFY(putFile(at("quick.plan"), "\xEF\xBB\xBF; quick check\n[notes]\nwho=eng\n[plan]\n"
                                          "POWER-SWEEP = yes\nThd=No\n  stop = 10000  \nlimits=../l.ini\n"));
        const TestPlanRead read = readTestPlan(at("quick.plan"));
        QCOMPARE(read.error, QString());
        // The expected plan starts from the defaults and sets only the four given values, while
        // the name "quick" is taken from the file's base name.
        TestPlan expected;
        expected.name = "quick";
        expected.powerSweep = true;
        expected.thd = false;
        expected.stopFrequency = "10000";
        // "../l.ini" is resolved against the plan's folder and cleaned, so it names l.ini in the
        // parent of the temporary folder.
        expected.limitsPath = QDir::cleanPath(at("../l.ini"));
        QVERIFY(read.plan == expected);
        // The hash covers the raw bytes, byte-order mark and LF endings included, not a tidied
        // form of the file.
        QCOMPARE(read.sha256, QString::fromStdString(sha256Hex(readFile(at("quick.plan")))));

        // phasesOver keeps the station's phases except where the plan gives one. Here the station
        // has signal-to-noise off, and the plan turns power-sweep on and thd off, so the result is
        // the station's phases with those two changed.
        TestPhases station;
        station.signalToNoise = false;
        TestPhases planned = station;
        planned.powerSweep = true;
        planned.thd = false;
        QVERIFY(read.plan.phasesOver(station) == planned);
    }

    // Everything a plan file can get wrong is refused, with the file and the
    // line it is in, quoted on one line.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");  // after "test plan PATH: "
        // The key list names all 18 keys in the same order the writer uses in roundTrip.
        QTest::newRow("unknown key") << QByteArray("[plan]\nfrob=1\n")
                                     << "the line \"frob=1\" is no setting of a plan (its keys are name, gain-guard, "
                                        "signal-to-noise, response, thd, power-sweep, output-level, start, stop, "
                                        "points-per-decade, thd-scale, response-max, response-min, load, "
                                        "power-frequency, power-stop-thd, power-max, limits)";
        // A line with no '=' gets the same opening text; refusals only checks the start of the
        // message, so the key list may follow it.
        QTest::newRow("a line that is no entry") << QByteArray("[plan]\noutput level 1\n")
                                                 << "the line \"output level 1\" is no setting of a plan";
        // Keys are matched without regard to case, so STOP repeats stop, and the line is quoted as
        // written.
        QTest::newRow("a key twice") << QByteArray("[plan]\nstop=1000\nSTOP=2000\n")
                                     << "the line \"STOP=2000\" gives stop a second time";
        QTest::newRow("no number") << QByteArray("[plan]\noutput-level=abc\n")
                                   << "the line \"output-level=abc\": output-level needs a number above 0";
        // A unit suffix such as "k" is not read as a multiplier, so "20k" is no number.
        QTest::newRow("a number with a unit") << QByteArray("[plan]\nstop=20k\n")
                                              << "the line \"stop=20k\": stop needs a number above 0";
        QTest::newRow("zero load") << QByteArray("[plan]\nload=0\n") << "the line \"load=0\": load needs a number above 0";
        // "inf" can be parsed as a double, but it is still refused, so the number must be finite
        // as well as above 0.
        QTest::newRow("not finite") << QByteArray("[plan]\nthd-scale=inf\n") << "the line \"thd-scale=inf\": thd-scale needs a number above 0";
        QTest::newRow("an empty input") << QByteArray("[plan]\nstart=\n") << "the line \"start=\": start needs a number above 0";
        // power-frequency has its own range of 20 to 100000, and 10 falls below it.
        QTest::newRow("power frequency out of range") << QByteArray("[plan]\npower-frequency=10\n")
                                                      << "the line \"power-frequency=10\": power-frequency needs a number from 20 to 100000";
        // Both ends of the range are tested: 0 is excluded and 101 is over the limit, so the range
        // is above 0 and at most 100.
        QTest::newRow("stop THD+N of 0") << QByteArray("[plan]\npower-stop-thd=0\n")
                                         << "the line \"power-stop-thd=0\": power-stop-thd needs a number above 0 and at most 100";
        QTest::newRow("stop THD+N above 100") << QByteArray("[plan]\npower-stop-thd=101\n")
                                              << "the line \"power-stop-thd=101\": power-stop-thd needs a number above 0 and at most 100";
        // Only power-max takes an empty value, which stands for no maximum; a negative number is
        // still refused.
        QTest::newRow("negative maximum power") << QByteArray("[plan]\npower-max=-1\n")
                                                << "the line \"power-max=-1\": power-max needs a number above 0, or nothing for no maximum";
        QTest::newRow("a phase neither on nor off") << QByteArray("[plan]\nthd=maybe\n")
                                                    << "the line \"thd=maybe\": thd needs on or off";
        // Checks across settings run after every line is read, so these messages quote no line.
        QTest::newRow("response scale upside down") << QByteArray("[plan]\nresponse-max=-50\nresponse-min=-40\n")
                                                    << "response-max -50 must lie above response-min -40";
        QTest::newRow("stop below start") << QByteArray("[plan]\nstart=200\nstop=100\n") << "stop 100 lies below start 200";
        QTest::newRow("no plan section") << QByteArray("[limits]\ngain-min=1\n") << "has no [plan] section";
        // Two [plan] sections are counted and refused, rather than having the second one merge
        // into or replace the first.
        QTest::newRow("two plan sections") << QByteArray("[plan]\nstop=100\n[plan]\nstop=200\n")
                                           << "the [plan] section is given 2 times";
        // The length of 17 is required because the literal holds a NUL (octal \000 followed by
        // '0'); without it QByteArray would stop at the NUL, and the message shows that byte as
        // \x00.
        QTest::newRow("NUL in a value") << QByteArray("[plan]\nstart=1\0000\n", 17)
                                        << "the line \"start=1\\x000\": start needs a number above 0";
        // The escape and bell bytes are shown as \xNN in the quote, so the message holds only
        // printable text.
        QTest::newRow("escape sequence in a key") << QByteArray("[plan]\n\x1b]0;x\x07=1\n")
                                                  << "the line \"\\x1b]0;x\\x07=1\" is no setting of a plan";
        QTest::newRow("control character in the name") << QByteArray("[plan]\nname=a\x01z\n")
                                                       << "the line \"name=a\\x01z\": name needs a name without "
                                                          "control characters";
        // This is 7 bytes of header plus 65536 fill bytes, 65543 in all, just over the limit.
        QTest::newRow("more than 64 KiB") << QByteArray("[plan]\n").append(QByteArray(64 * 1024, ';'))
                                          << "it holds more than 65536 bytes (64 KiB), more than any test plan needs";
    }
    void refusals()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QVERIFY(putFile(at("bad.plan"), content));
        const TestPlanRead read = readTestPlan(at("bad.plan"));
        QVERIFY2(read.error.startsWith(QStringLiteral("test plan %1: %2").arg(at("bad.plan"), error)),
                 qPrintable(read.error));
        // Every refusal must fit on one line, even when the file's line held control characters.
        QVERIFY(!read.error.contains(QLatin1Char('\n')));
        // A refused file yields the default plan, so no partly read settings leak out.
        QVERIFY(read.plan == TestPlan{});
    }

    void filesThatAreNoPlan_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << "missing" << "there is no such file";
        QTest::newRow("a folder") << "folder" << "it is not a plain file";
        QTest::newRow("a named pipe") << "pipe" << "it is not a plain file";
    }
    void filesThatAreNoPlan()
    {
        QFETCH(QString, what);
        QFETCH(QString, error);
        const QString path = at("x.plan");
        // For "missing" nothing is created; the other two rows put a non-file at the plan's path.
        if (what == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        // mkfifo is POSIX, so this row needs a POSIX system; the 0600 mode allows only the owner
        // to read and write.
        if (what == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Unlike refusals, this compares the whole message, so nothing may follow the reason.
        QCOMPARE(readTestPlan(path).error, QStringLiteral("test plan %1: %2").arg(path, error));
    }

    // A plan that could not be read back is not written, and a failed write
    // says why; the earlier plan stays either way.
    void writesRefused()
    {
        // Existing content that is not a plan lets the test see whether a refused write touched
        // the file.
        QVERIFY(putFile(at("a.plan"), "earlier"));
        TestPlan plan = fullPlan({});
        plan.outputLevel = "abc";
        TestPlanWrite written = writeTestPlan(at("a.plan"), plan);
        // A write is refused before anything reaches disk, and its message quotes the value, not a
        // file line, since there is none yet.
        QCOMPARE(written.error, QStringLiteral("test plan %1: output-level needs a number above 0, not \"abc\"")
                                    .arg(at("a.plan")));
        QCOMPARE(written.sha256, QString());
        plan = fullPlan({});
        plan.responseMin = "10";
        QCOMPARE(writeTestPlan(at("a.plan"), plan).error,
                 QStringLiteral("test plan %1: response-max 5 must lie above response-min 10").arg(at("a.plan")));
        plan = fullPlan({});
        plan.name = "line\nbreak";
        // A newline in the name would split the written line, so a name with any control character
        // is refused.
        QVERIFY(writeTestPlan(at("a.plan"), plan).error.endsWith(QStringLiteral("holds a control character")));
        // After three refused writes, the earlier bytes are still there unchanged.
        QCOMPARE(readFile(at("a.plan")), QByteArray("earlier"));

        // When the folder is missing, the write fails and the error gives the path followed by the
        // system's reason.
        written = writeTestPlan(at("no/such/folder/a.plan"), fullPlan({}));
        QVERIFY2(written.error.startsWith(QStringLiteral("test plan %1 could not be written: ")
                                              .arg(at("no/such/folder/a.plan"))),
                 qPrintable(written.error));

        // A plan without a name is named after its file.
        plan = fullPlan({});
        plan.name.clear();
        QCOMPARE(writeTestPlan(at("line 3.plan"), plan).error, QString());
        // The plan's name was empty, so reading it back gives the file's base name, space included
        // and ".plan" dropped.
        QCOMPARE(readTestPlan(at("line 3.plan")).plan.name, std::string("line 3"));
    }

    // The phases in the settings file: the defaults where nothing (or
    // nothing sensible) is kept, the five keys written in one go, and every
    // other line of the file left as it was.
    void phasesInTheSettingsFile()
    {
        const std::string path = at("tessavox.ini").toStdString();
        // A settings file that does not exist yields the default phases.
        QVERIFY(readPhases(path) == TestPhases{});
        // Only thd is kept, and "maybe" is not sensible, so the defaults still apply; the other
        // section and the hand-written comment must survive a write.
        const QByteArray before = "[8903_TEXT]\r\nModel=PA-100\r\n[station]\r\n; kept by hand\r\nthd=maybe\r\n";
        QVERIFY(putFile(at("tessavox.ini"), before));
        QVERIFY(readPhases(path) == TestPhases{});

        TestPhases phases;
        phases.gainGuard = false;
        phases.response = false;
        phases.powerSweep = true;
        QVERIFY(writePhases(path, phases).written);
        QVERIFY(readPhases(path) == phases);
        // thd is rewritten in place as on, and the four missing keys are added after it in a fixed
        // order, while the other lines stay byte for byte.
        QCOMPARE(readFile(at("tessavox.ini")),
                 QByteArray("[8903_TEXT]\r\nModel=PA-100\r\n[station]\r\n; kept by hand\r\nthd=on\r\n"
                            "gain-guard=off\r\nsignal-to-noise=on\r\nresponse=off\r\npower-sweep=on\r\n"));
        // A folder can't be written as a settings file, so written comes back false.
        QVERIFY(!writePhases(dir->path().toStdString(), phases).written);
    }
};

// The test runs under QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestTestPlan)
#include "test_test_plan.moc"
