// SAVE DATAFILE's files written as a set: the data file and the power file
// both take their places or neither does, a move that fails puts back what
// was there, refusals come before anything is written, and a folder that
// takes no new file still has its files written over in place.
#include "failing_name_calls.h"
#include "file_bytes.h"
#include "output/result_file_set.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <map>
#include <memory>

namespace {

QString told(const std::optional<Notice>& notice)
{
    return notice ? QString::fromStdString(noticeText(*notice).text) : QString();
}

}  // namespace

class TestSaveFileSet : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    QString at(const QString& name) const { return dir->filePath(name); }

    QStringList entries(const QString& folder = {}) const
    {
        return QDir(folder.isEmpty() ? dir->path() : folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The two files of one SAVE, in the folder given or the test's own.
    std::vector<SavedFile> twoFiles(const QString& folder = {}) const
    {
        const QDir in(folder.isEmpty() ? dir->path() : folder);
        return {{QStringLiteral("the data file"), in.filePath(QStringLiteral("run.csv")), "new data"},
                {QStringLiteral("the power file"), in.filePath(QStringLiteral("run-power.csv")), "new power"}};
    }

    static QString failure(const QString& path, const QString& reason)
    {
        return QStringLiteral("The data file could not be written:\n%1\n%2").arg(QDir::toNativeSeparators(path), reason);
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() { dir.reset(); }

    // Both placed, new or over earlier files, whose permissions the new ones keep.
    void placedTogether_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("new files") << false;
        QTest::newRow("over earlier files") << true;
    }
    void placedTogether()
    {
        QFETCH(bool, earlier);
        const QFileDevice::Permissions kept = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther;
        if (earlier) {
            for (const char* name : {"run.csv", "run-power.csv"}) {
                QVERIFY(putFile(at(name), "earlier"));
                QVERIFY(QFile::setPermissions(at(name), kept));
            }
        }
        QCOMPARE(told(saveFileSet(twoFiles())), QString());
        QCOMPARE(readFile(at("run.csv")), QByteArray("new data"));
        QCOMPARE(readFile(at("run-power.csv")), QByteArray("new power"));
        if (earlier)
            QCOMPARE(QFile::permissions(at("run-power.csv")) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), kept);
        QCOMPARE(entries(), QStringList({"run-power.csv", "run.csv"}));
    }

    // The power file cannot be moved into place after the data file was: the
    // data file is put back, and the message names the power file.
    void failedMovePutsTheDataFileBack_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("over earlier files") << true;
        QTest::newRow("new files") << false;
    }
    void failedMovePutsTheDataFileBack()
    {
        QFETCH(bool, earlier);
        if (earlier) {
            QVERIFY(putFile(at("run.csv"), "earlier data"));
            QVERIFY(putFile(at("run-power.csv"), "earlier power"));
        }
        const QStringList before = entries();
        const std::optional<Notice> notice = saveFileSet(twoFiles(), failingNameCalls({{{"run-power.csv", 1}, EISDIR}}));
        QCOMPARE(told(notice), failure(at("run-power.csv"), QStringLiteral("Is a directory")));
        QCOMPARE(entries(), before);
        if (earlier) {
            QCOMPARE(readFile(at("run.csv")), QByteArray("earlier data"));
            QCOMPARE(readFile(at("run-power.csv")), QByteArray("earlier power"));
        }
    }

    // When the data file cannot be put back either, the message says what
    // each path holds now, and the earlier data file outlives the save.
    void dataFileThatCannotGoBack()
    {
        QVERIFY(putFile(at("run.csv"), "earlier data"));
        const std::optional<Notice> notice =
            saveFileSet(twoFiles(), failingNameCalls({{{"run-power.csv", 1}, EISDIR}, {{"run.csv", 2}, EACCES}}));
        const QStringList lines = told(notice).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[1], QDir::toNativeSeparators(at("run-power.csv")));
        QCOMPARE(lines[2], QStringLiteral("Is a directory"));
        QCOMPARE(lines[3], QStringLiteral("the data file %1 could not be put back: Permission denied").arg(at("run.csv")));
        QCOMPARE(lines[4], QStringLiteral("not every result file could be put back as it was:"));
        const QRegularExpression aside(QStringLiteral("^  the data file .*/run\\.csv holds the NEW file; its earlier "
                                                      "file is in (.*/\\.run\\.csv\\.tessavox-[0-9a-z]{8})$"));
        const QRegularExpressionMatch match = aside.match(lines[5]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[5]));
        QCOMPARE(lines[6], QStringLiteral("  the power file %1 is as it was before the run").arg(at("run-power.csv")));
        QCOMPARE(readFile(at("run.csv")), QByteArray("new data"));
        QCOMPARE(readFile(match.captured(1)), QByteArray("earlier data"));
        QVERIFY(!QFile::exists(at("run-power.csv")));
    }

    // Refused before anything is written: whatever stood at either path stays.
    void refusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("blocked");  // the file whose path is refused
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<QString>("reason");
        const QString notPlain = QStringLiteral("It is not a plain file; nothing was written to it.");
        QTest::newRow("a folder at the data file's path") << "run.csv" << "folder" << notPlain;
        QTest::newRow("a folder at the power file's path") << "run-power.csv" << "folder" << notPlain;
        QTest::newRow("a read-only power file") << "run-power.csv" << "read-only" << "Permission denied";
    }
    void refusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, inTheWay);
        QFETCH(QString, reason);
        const QString other = blocked == QLatin1String("run.csv") ? QStringLiteral("run-power.csv")
                                                                  : QStringLiteral("run.csv");
        QVERIFY(putFile(at(other), "earlier"));
        if (inTheWay == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(at(blocked)));
        } else {
            QVERIFY(putFile(at(blocked), "earlier"));
            QVERIFY(QFile::setPermissions(at(blocked), QFileDevice::ReadOwner));
            if (QFileInfo(at(blocked)).isWritable())
                QSKIP("this user writes read-only files anyway (root)");
        }
        const QStringList before = entries();
        QCOMPARE(told(saveFileSet(twoFiles())), failure(at(blocked), reason));
        QCOMPARE(entries(), before);
        QCOMPARE(readFile(at(other)), QByteArray("earlier"));
    }

    // In a folder that takes no new file nothing can be staged, so existing
    // files are written over in place, one after the other.
    void readOnlyFolderWritesInPlace()
    {
        const QString folder = at("locked");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(putFile(folder + "/run.csv", "earlier data"));
        QVERIFY(putFile(folder + "/run-power.csv", "earlier power"));
        const QFileDevice::Permissions writable = QFile::permissions(folder);
        auto restore = qScopeGuard([&] { QFile::setPermissions(folder, writable); });
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        if (QFileInfo(folder).isWritable())
            QSKIP("this user writes into read-only folders anyway (root)");
        QCOMPARE(told(saveFileSet(twoFiles(folder))), QString());
        QCOMPARE(readFile(folder + "/run.csv"), QByteArray("new data"));
        QCOMPARE(readFile(folder + "/run-power.csv"), QByteArray("new power"));
        QCOMPARE(entries(folder), QStringList({"run-power.csv", "run.csv"}));
    }
};

QTEST_GUILESS_MAIN(TestSaveFileSet)
#include "test_save_file_set.moc"
