// A unit's files named from its serial and start: the serial, outside input,
// never leads the name out of the folder or makes a hidden or odd one; two
// units of one serial in one second keep both their files; a folder that
// cannot be made is told; and the set is written all or none.
#include "failing_name_calls.h"
#include "file_bytes.h"
#include "output/power_file.h"
#include "output/unit_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>

namespace {

// 04:30:12 at UTC+1 is 03:30:12 UTC.
const QDateTime start(QDate(2026, 12, 15), QTime(4, 30, 12), Qt::OffsetFromUTC, 3600);

QString told(const std::optional<Notice>& notice)
{
    return notice ? QString::fromStdString(noticeText(*notice).text) : QString();
}

MeasurementRecord withPowerSteps()
{
    MeasurementRecord record;
    PowerSweep sweep;
    sweep.steps.push_back({0.05, 1.0, 0.01});
    sweep.steps.push_back({0.0631, 1.26, 0.012});
    record.powerSweep = sweep;
    return record;
}

}  // namespace

class TestUnitFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    const DutText dut{"Test Bench Results", "PA-100", "SN42", "line 3"};

    QString at(const QString& name) const { return dir->filePath(name); }

    QStringList entries(const QString& folder = {}) const
    {
        return QDir(folder.isEmpty() ? dir->path() : folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() { dir.reset(); }

    // Whatever was typed or scanned, the stem is one plain name: no folder
    // above or below, no hidden file, nothing a command takes for an option.
    void stems_data()
    {
        QTest::addColumn<QByteArray>("serial");  // as the field gives it, UTF-8
        QTest::addColumn<QString>("stem");
        const QString time = QStringLiteral("_20261215T033012Z");
        QTest::newRow("plain") << QByteArray("SN42") << "SN42" + time;
        QTest::newRow("dots, dashes and underscores stay") << QByteArray("PA-100_r2.1") << "PA-100_r2.1" + time;
        QTest::newRow("blanks around are dropped") << QByteArray("  SN42\t\r\n") << "SN42" + time;
        QTest::newRow("blank inside") << QByteArray("SN 42") << "SN_42" + time;
        QTest::newRow("slashes") << QByteArray("a/b\\c") << "a_b_c" + time;
        QTest::newRow("up and out") << QByteArray("../../etc/passwd") << "_._.._etc_passwd" + time;
        QTest::newRow("two dots alone") << QByteArray("..") << "_." + time;
        QTest::newRow("hidden") << QByteArray(".profile") << "_profile" + time;
        QTest::newRow("an option") << QByteArray("-rf") << "_rf" + time;
        QTest::newRow("escape sequence") << QByteArray("SN\x1b[31m42") << "SN__31m42" + time;
        QTest::newRow("NUL inside") << QByteArray("A\0B", 3) << "A_B" + time;
        QTest::newRow("a line break inside") << QByteArray("SN\n42") << "SN_42" + time;
        QTest::newRow("accented letter, one character") << QByteArray("S\xC3\xA9rie-5") << "S_rie-5" + time;
        QTest::newRow("characters of three bytes") << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC-7") << "__-7" + time;
        QTest::newRow("a Latin-1 byte") << QByteArray("S\xE9rie") << "S_rie" + time;
        QTest::newRow("empty") << QByteArray() << "no-serial" + time;
        QTest::newRow("blanks alone") << QByteArray("   ") << "no-serial" + time;
        QTest::newRow("very long") << QByteArray(300, 'A') << QString(64, QLatin1Char('A')) + time;
        QTest::newRow("very long, beyond ASCII")
            << QByteArray("\xC3\xA9").repeated(100) << QString(64, QLatin1Char('_')) + time;
    }
    void stems()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QString, stem);
        const QString made = unitFileStem(std::string_view(serial.constData(), std::size_t(serial.size())), start);
        QCOMPARE(made, stem);
        // And the files made from it stand in the folder, under that name.
        const SavedUnitFiles saved = saveUnitFiles(dir->path(), std::string_view(serial.constData(), std::size_t(serial.size())),
                                                   start, MeasurementRecord{}, dut, "{}");
        QCOMPARE(told(saved.failure), QString());
        QCOMPARE(saved.stem, stem);
        QCOMPARE(entries(), QStringList({stem + ".csv", stem + ".json", stem + ".pdf"}));
    }

    // The four files of a unit, their content as the writers make it; the
    // power file only with steps to tell, the JSON only when given.
    void theUnitsFiles()
    {
        const MeasurementRecord record = withPowerSteps();
        const SavedUnitFiles saved = saveUnitFiles(dir->path(), "SN42", start, record, dut, "{\"run\":1}");
        QCOMPARE(told(saved.failure), QString());
        const QString stem = QStringLiteral("SN42_20261215T033012Z");
        const std::vector<QString> paths{at(stem + ".csv"), at(stem + "-power.csv"), at(stem + ".pdf"),
                                         at(stem + ".json")};
        QCOMPARE(saved.paths, paths);
        QCOMPARE(powerFilePath(at(stem + ".csv")), at(stem + "-power.csv"));
        QVERIFY(readFile(paths[0]).contains("\"PA-100\""));
        QVERIFY(readFile(paths[0]).contains("\"SN42\""));
        QCOMPARE(readFile(paths[1]), QByteArray::fromStdString(powerFileText(*record.powerSweep)));
        QVERIFY(readFile(paths[2]).startsWith("%PDF-"));
        QCOMPARE(readFile(paths[3]), QByteArray("{\"run\":1}"));

        const std::vector<SavedFile> set = unitFileSet(at("other"), stem, MeasurementRecord{}, dut, {});
        QCOMPARE(set.size(), std::size_t(2));
        QCOMPARE(set[0].path, at("other/" + stem + ".csv"));
        QCOMPARE(set[1].path, at("other/" + stem + ".pdf"));
    }

    // Two units of one serial started in one second: the second takes
    // "_2", then "_3"; a name taken by any one of a unit's four files, or
    // by a link to nothing, is passed over; no file of an earlier unit changes.
    void sameSecondKeepsBoth()
    {
        const SavedUnitFiles first = saveUnitFiles(dir->path(), "SN42", start, MeasurementRecord{}, dut, "{\"unit\":1}");
        const SavedUnitFiles second = saveUnitFiles(dir->path(), "SN42", start, MeasurementRecord{}, dut, "{\"unit\":2}");
        QCOMPARE(told(first.failure), QString());
        QCOMPARE(told(second.failure), QString());
        QCOMPARE(first.stem, QStringLiteral("SN42_20261215T033012Z"));
        QCOMPARE(second.stem, QStringLiteral("SN42_20261215T033012Z_2"));
        QCOMPARE(readFile(at("SN42_20261215T033012Z.json")), QByteArray("{\"unit\":1}"));
        QCOMPARE(readFile(at("SN42_20261215T033012Z_2.json")), QByteArray("{\"unit\":2}"));

        QVERIFY(putFile(at("SN42_20261215T033012Z_3-power.csv"), "someone's"));
        QVERIFY(QFile::link(at("nowhere"), at("SN42_20261215T033012Z_4.pdf")));
        const SavedUnitFiles third = saveUnitFiles(dir->path(), "SN42", start, MeasurementRecord{}, dut, "{}");
        QCOMPARE(third.stem, QStringLiteral("SN42_20261215T033012Z_5"));
        QCOMPARE(readFile(at("SN42_20261215T033012Z_3-power.csv")), QByteArray("someone's"));
        QVERIFY(QFileInfo(at("SN42_20261215T033012Z_4.pdf")).isSymLink());

        // A path the run writes already is taken too.
        const ClaimedStem claimed = claimUnitStem(dir->path(), QStringLiteral("X"), {at("X.pdf")});
        QCOMPARE(claimed.stem, QStringLiteral("X_2"));
        QCOMPARE(readFile(at("X_2.csv")), QByteArray());
        releaseUnitStem(dir->path(), claimed.stem);
        QVERIFY(!QFile::exists(at("X_2.csv")));
        // A data file written meanwhile is no claim to give back.
        QVERIFY(putFile(at("X_2.csv"), "data"));
        releaseUnitStem(dir->path(), claimed.stem);
        QCOMPARE(readFile(at("X_2.csv")), QByteArray("data"));
    }

    // The folder is made where missing, the folders above it too; where it
    // cannot be, the message says which folder and why, and nothing is written.
    void folders_data()
    {
        QTest::addColumn<QString>("folder");  // under the test's folder
        QTest::addColumn<QString>("reason");  // the message's last line; empty: made
        QTest::newRow("there") << "." << "";
        QTest::newRow("missing, two deep") << "results/today" << "";
        QTest::newRow("a file in its place") << "file"
                                             << "The results folder %1/file is a file, not a folder.";
        QTest::newRow("a link to nothing") << "link" << "The results folder %1/link is a link to nothing.";
        QTest::newRow("under a file") << "file/results/today"
                                      << "The results folder %1/file/results/today could not be made: %1/file "
                                         "is a file, not a folder.";
    }
    void folders()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QVERIFY(putFile(at("file"), "a file"));
        QVERIFY(QFile::link(at("nowhere"), at("link")));
        const QString path = QDir::cleanPath(at(folder));
        const SavedUnitFiles saved = saveUnitFiles(path, "SN42", start, MeasurementRecord{}, dut, "{}");
        if (reason.isEmpty()) {
            QCOMPARE(told(saved.failure), QString());
            QCOMPARE(QDir(path).entryList({QStringLiteral("SN42_*")}, QDir::Files).size(), 3);
            return;
        }
        QCOMPARE(told(saved.failure), QStringLiteral("The data file could not be written:\n%1/SN42_20261215T033012Z.csv\n")
                                          .arg(path)
                                          + reason.arg(dir->path()));
        QVERIFY(saved.paths.empty());
        QCOMPARE(entries(), QStringList({"file", "link"}));
        QCOMPARE(readFile(at("file")), QByteArray("a file"));
    }

    // A folder this user may not make files in: the system's reason.
    void folderThatTakesNoFile()
    {
        const QString locked = at("locked");
        QVERIFY(QDir().mkpath(locked));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        if (QFileInfo(locked).isWritable())
            QSKIP("this user writes into read-only folders anyway (root)");
        const SavedUnitFiles saved = saveUnitFiles(locked + "/new", "SN42", start, MeasurementRecord{}, dut, "{}");
        QVERIFY(told(saved.failure).endsWith(QStringLiteral("could not be made: Permission denied.")));
        const SavedUnitFiles inLocked = saveUnitFiles(locked, "SN42", start, MeasurementRecord{}, dut, "{}");
        QVERIFY(told(inLocked.failure).endsWith(QStringLiteral("SN42_20261215T033012Z.csv could not be made: "
                                                               "Permission denied")));
        QVERIFY(entries(locked).isEmpty());
    }

    // A file that cannot be put in place takes the others with it: no file
    // of the unit stays, not even the claim's empty data file, and the same
    // stem is free for the next try.
    void allOrNone_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("the data file, first") << "SN42_20261215T033012Z.csv";
        QTest::newRow("the power file") << "SN42_20261215T033012Z-power.csv";
        QTest::newRow("the JSON, last") << "SN42_20261215T033012Z.json";
    }
    void allOrNone()
    {
        QFETCH(QString, failing);
        const MeasurementRecord record = withPowerSteps();
        const SavedUnitFiles saved =
            saveUnitFiles(dir->path(), "SN42", start, record, dut, "{}", nullptr, failingNameCalls({{{failing, 1}, EIO}}));
        QCOMPARE(told(saved.failure),
                 QStringLiteral("The data file could not be written:\n%1\nInput/output error").arg(at(failing)));
        QVERIFY(saved.paths.empty());
        QCOMPARE(entries(), QStringList());
        const SavedUnitFiles again = saveUnitFiles(dir->path(), "SN42", start, record, dut, "{}");
        QCOMPARE(again.stem, QStringLiteral("SN42_20261215T033012Z"));
        QCOMPARE(entries().size(), 4);
    }
};

QTEST_MAIN(TestUnitFiles)
#include "test_unit_files.moc"
