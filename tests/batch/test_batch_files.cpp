// The batch run's result files on their own: paths that reach one file under
// two names, a read-only file judged as the window's SAVE judges it, the set
// put in place whole, or put back when a move fails (with failures put into
// the renames where the file system would not fail on its own), a full disk
// while staging, and the leftovers of runs that never finished.
#include "batch/batch_files.h"
#include "failing_name_calls.h"
#include "file_bytes.h"
#include "file_size_limit.h"
#include "output/result_file_set.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <ctime>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a Qt path into the bytes the file system uses, for the POSIX calls (::open, ::rename) that
// take a char path.
std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Parallel with resultOptions: index i pairs a name with its option, e.g. 1 gives "run.pdf" and
// "--pdf". stageAll and failedMovePutsBack depend on this pairing.
const QStringList resultNames{"run.csv", "run.pdf", "run.json"};
const QStringList resultOptions{"--csv", "--pdf", "--json"};

}  // namespace

// Each test function runs in a fresh temporary folder that is also the current folder, so relative
// paths in the data rows, like "r.csv" or "d/x.csv", resolve inside it.
class TestBatchFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The current folder from before init, put back in cleanup so the temporary folder is not
    // current when it is removed.
    QString previousFolder;

    // Absolute path of a name inside the test's temporary folder.
    QString at(const QString& name) const { return dir->filePath(name); }

    // Everything in the folder, hidden files too.
    QStringList entries(const QString& folder = {}) const
    {
        // Sorted by name so results compare against literal lists. Hidden is needed because the
        // staging and aside files begin with a dot.
        return QDir(folder.isEmpty() ? dir->path() : folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Each result file staged with content of its own: "new csv", ...
    void stageAll(ResultFileSet& files)
    {
        // Stages csv, pdf and json in that order, each with the content "new " plus its name, e.g.
        // "new run.pdf", so later reads can tell which file ended up where.
        for (int i = 0; i < resultNames.size(); ++i) {
            QString reason;
            // stage fills reason when it refuses, and the reason becomes the failure message.
            QVERIFY2(files.stage(resultOptions[i], resultNames[i], "new " + resultNames[i].toUtf8(), reason),
                     qPrintable(reason));
        }
    }

private slots:
    // Runs before every test function and every data row, so no row sees files left by another.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        previousFolder = QDir::currentPath();
        QDir::setCurrent(dir->path());
    }
    // The current folder is restored before the temporary folder is reset, which removes it with
    // everything in it.
    void cleanup()
    {
        QDir::setCurrent(previousFolder);
        dir.reset();
    }

    // Rows give option and path pairs, plus the layout of links to build first. The expected
    // message is only a prefix, so shorter rows check less of it.
    void sameFile_data()
    {
        QTest::addColumn<QString>("layout");      // what the folder holds, made below
        QTest::addColumn<QStringList>("named");   // name, path, name, path, ...
        QTest::addColumn<QString>("problem");     // the start of the message, or empty
        // In the "link" layout, link.pdf is a symbolic link to r.csv, so the two paths reach one
        // file.
        QTest::newRow("symbolic link") << "link" << QStringList{"--csv", "r.csv", "--pdf", "link.pdf"}
                                       << "--csv r.csv and --pdf link.pdf are one file under two names";
        QTest::newRow("hard link") << "hard" << QStringList{"--csv", "r.csv", "--json", "hard.json"}
                                   << "--csv r.csv and --json hard.json are one file under two names";
        QTest::newRow("limits by symbolic link")
            << "link" << QStringList{"--limits", "r.csv", "--csv", "link.pdf"}
            << "--limits r.csv and --csv link.pdf are one file under two names";
        QTest::newRow("limits by hard link") << "hard" << QStringList{"--limits", "hard.json", "--pdf", "r.csv"}
                                             << "--limits hard.json and --pdf r.csv are one file under two names";
        // The settings file is one the run reads, yet it still clashes with a written result that
        // reaches the same file.
        QTest::newRow("settings file") << "link" << QStringList{"the settings file", "r.csv", "--pdf", "link.pdf"}
                                       << "the settings file r.csv and --pdf link.pdf are one file";
        // dl is a link to the folder d, and x.csv does not exist yet. The clash has to be found
        // for a file not yet made.
        QTest::newRow("linked folder, a new file") << "folder" << QStringList{"--csv", "d/x.csv", "--pdf", "dl/x.csv"}
                                                   << "--csv d/x.csv and --pdf dl/x.csv are one file";
        QTest::newRow("linked folder, an existing file")
            << "folder" << QStringList{"--csv", "d/old.csv", "--json", "dl/old.csv"}
            << "--csv d/old.csv and --json dl/old.csv are one file";
        // The clash is between the first and third pairs; the second pair, r.pdf, sits between
        // them and is not involved.
        QTest::newRow("the third and the first") << "link"
                                                 << QStringList{"--csv", "r.csv", "--pdf", "r.pdf", "--json", "link.pdf"}
                                                 << "--csv r.csv and --json link.pdf are one file";
        // Both names are of files the run only reads, so two names for one file is no problem
        // here.
        QTest::newRow("two names of a file only read") << "link"
                                                       << QStringList{"--limits", "r.csv", "the settings file", "link.pdf"}
                                                       << "";
        QTest::newRow("two files") << "link" << QStringList{"--csv", "r.csv", "--pdf", "r.pdf"} << "";
        QTest::newRow("one name in two folders") << "folder" << QStringList{"--csv", "d/x.csv", "--pdf", "e/x.csv"}
                                                 << "";
        // link.pdf reaches r.csv and other.pdf does not exist, so no two names share a file even
        // though a link is present.
        QTest::newRow("a link beside its own target") << "link" << QStringList{"--csv", "link.pdf", "--pdf", "other.pdf"}
                                                      << "";
    }
    // Builds the row's layout, marks each name as written or only read, and compares
    // sameFileProblem's message with the expected start.
    void sameFile()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, named);
        QFETCH(QString, problem);
        // r.csv is the target of the links in every layout.
        QVERIFY(putFile(at("r.csv"), "old"));
        if (layout == "link")
            QVERIFY(QFile::link("r.csv", at("link.pdf")));
        if (layout == "hard")
            QCOMPARE(::link("r.csv", "hard.json"), 0);
        if (layout == "folder") {
            QVERIFY(QDir(dir->path()).mkpath("d") && QDir(dir->path()).mkpath("e"));
            QVERIFY(putFile(at("d/old.csv"), "old"));
            // The folder link makes "dl/old.csv" another path to the existing "d/old.csv".
            QVERIFY(QFile::link("d", at("dl")));
        }
        std::vector<NamedFile> files;
        // Names that do not begin with "--" and --limits are files the run only reads.
        for (qsizetype i = 0; i + 1 < named.size(); i += 2)
            files.push_back({named[i], named[i + 1], named[i].startsWith("--") && named[i] != "--limits"});
        // nullopt means no clash; otherwise the message names the two options and paths.
        const std::optional<QString> found = sameFileProblem(files);
        if (problem.isEmpty()) {
            // If a clash is reported unexpectedly, its text is shown as the failure message.
            QVERIFY2(!found, qPrintable(found.value_or(QString())));
            return;
        }
        QVERIFY(found);
        // Only the start is compared, so the rows can leave off " under two names".
        QVERIFY2(found->startsWith(problem), qPrintable(*found));
    }

    void runFiles_data()
    {
        QTest::addColumn<QStringList>("results");       // option, path, ...: "@out" is /proc/self/fd/N of standard output
        QTest::addColumn<QString>("standardOutput");    // "file" (out.txt), "pipe", or "none"
        QTest::addColumn<bool>("storeMade");            // the station's store is there
        QTest::addColumn<QString>("problem");           // the message, or empty
        // %1 is replaced with the temporary folder's path in runFiles, because the store's path in
        // the message is absolute.
        const QString store = QStringLiteral("the test history's store %1/data/tessavox/history.sqlite");
        // A file named by path as the store clashes with it. The next row shows the clash is
        // reported even when the store does not exist.
        QTest::newRow("the store") << QStringList{"--csv", "data/tessavox/history.sqlite"} << "none" << true
                                   << store + " and --csv data/tessavox/history.sqlite are one file under two names";
        QTest::newRow("the store, not made yet") << QStringList{"--pdf", "data/tessavox/history.sqlite"} << "none"
                                                 << false
                                                 << store + " and --pdf data/tessavox/history.sqlite are one file";
        // store-link.json is a symbolic link to the store, made only when storeMade is true.
        QTest::newRow("the store by a link") << QStringList{"--json", "store-link.json"} << "none" << true
                                             << store + " and --json store-link.json are one file";
        // The store's companion files, its -wal and -shm, count as part of it too.
        QTest::newRow("its write-ahead log")
            << QStringList{"--power-csv", "data/tessavox/history.sqlite-wal"} << "none" << true
            << "the test history's store %1/data/tessavox/history.sqlite-wal and --power-csv "
               "data/tessavox/history.sqlite-wal are one file";
        // Only a fragment is given, because the check uses contains.
        QTest::newRow("its shared memory") << QStringList{"--csv", "data/tessavox/history.sqlite-shm"} << "none"
                                           << true << "history.sqlite-shm and --csv data/tessavox/history.sqlite-shm";
        QTest::newRow("beside the store") << QStringList{"--csv", "data/tessavox/history.csv"} << "none" << true << "";
        // "@out" becomes /proc/self/fd/N of the descriptor standing for standard output, so the
        // same file is reached through the descriptor's proc entry.
        QTest::newRow("--json - and /proc/self/fd of standard output")
            << QStringList{"--json", "-", "--csv", "@out"} << "file" << false
            << "--json - (standard output) and --csv /proc/self/fd/";
        QTest::newRow("--json - and the file standard output goes to")
            << QStringList{"--csv", "out.txt", "--json", "-"} << "file" << false
            << "--csv out.txt and --json - (standard output) are one file under two names";
        QTest::newRow("--json - and a link to that file") << QStringList{"--json", "-", "--pdf", "out-link.pdf"}
                                                          << "file" << false
                                                          << "--json - (standard output) and --pdf out-link.pdf";
        // With a pipe, standard output has no file name, yet a /proc/self/fd path to it still
        // clashes with "-".
        QTest::newRow("--json - and standard output's pipe") << QStringList{"--json", "-", "--csv", "@out"} << "pipe"
                                                             << false << "--json - (standard output) and --csv";
        // No "-" here, but standard output itself goes to out.txt, so writing --csv out.txt would
        // mix with the run's text.
        QTest::newRow("the summary's file") << QStringList{"--csv", "out.txt"} << "file" << false
                                            << "--csv out.txt and standard output are one file under two names";
        QTest::newRow("standard output elsewhere") << QStringList{"--json", "-", "--csv", "r.csv"} << "file" << false
                                                   << "";
        // With "none", the standard output descriptor is -1, so out.txt is not where standard
        // output goes and the row passes.
        QTest::newRow("a run whose text goes elsewhere") << QStringList{"--json", "-", "--csv", "out.txt"} << "none"
                                                         << false << "";
    }
    // The station's test-history store and its companions, and standard
    // output, by device and inode against each result file.
    void runFiles()
    {
        QFETCH(QStringList, results);
        QFETCH(QString, standardOutput);
        QFETCH(bool, storeMade);
        QFETCH(QString, problem);
        // Absolute path, because the message is expected to show it with the temporary folder's
        // path.
        const QString store = at("data/tessavox/history.sqlite");
        QVERIFY(QDir(dir->path()).mkpath("data/tessavox"));
        // The store and both companions are made with content, so each has a device and inode to
        // compare.
        if (storeMade) {
            for (const QString& file : {store, store + "-wal", store + "-shm"})
                QVERIFY(putFile(file, "runs"));
            QVERIFY(QFile::link(store, at("store-link.json")));
        }
        // ::open below has no O_CREAT, so out.txt must exist first. It is made empty.
        QVERIFY(putFile(at("out.txt"), ""));
        QVERIFY(QFile::link("out.txt", at("out-link.pdf")));
        // [0] holds the file's descriptor or the pipe's read end, and [1] the pipe's write end.
        // The guard closes whichever were opened on every exit, including a failed QVERIFY.
        int descriptors[2] = {-1, -1};
        const auto closeThem = qScopeGuard([&descriptors] {
            for (int descriptor : descriptors)
                if (descriptor >= 0)
                    ::close(descriptor);
        });
        if (standardOutput == "file")
            descriptors[0] = ::open("out.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
        if (standardOutput == "pipe")
            QCOMPARE(::pipe(descriptors), 0);
        // The pipe's write end is what a process writes its output to, so it stands for standard
        // output. For "file" it is [0], and for "none" it stays -1.
        const int out = standardOutput == "pipe" ? descriptors[1] : descriptors[0];
        // Every mode except "none" must have produced a descriptor.
        QVERIFY(standardOutput == "none" || out >= 0);

        RunFiles run;
        for (qsizetype i = 0; i + 1 < results.size(); i += 2)
            run.results.emplace_back(results[i], results[i + 1] == "@out" ? QStringLiteral("/proc/self/fd/%1").arg(out)
                                                                          : results[i + 1]);
        run.historyStore = store;
        run.standardOutput = out;
        // The check receives only the paths, the store and the descriptor; it does not touch the
        // process's real standard output.
        const std::optional<QString> found = runFilesProblem(run);
        if (problem.isEmpty()) {
            QVERIFY2(!found, qPrintable(found.value_or(QString())));
            return;
        }
        QVERIFY(found);
        // e.g. "...store %1/data/tessavox/history.sqlite" becomes "...store
        // /tmp/abc/data/tessavox/history.sqlite". Rows without %1 are used as written.
        const QString expected = problem.contains("%1") ? problem.arg(dir->path()) : problem;
        QVERIFY2(found->contains(expected), qPrintable(*found));
    }

    // An existing file is refused exactly when the window's whole-file write,
    // which SAVE DATAFILE and a report printed to a PDF file use, refuses it:
    // for root, a read-only file is no obstacle there either.
    void readOnlyFileAsTheWindowJudgesIt()
    {
        // Two files with the same content and permissions: one is judged by outputPathProblem, the
        // other is actually written by writeWholeFile, and the two outcomes must agree.
        QVERIFY(putFile(at("batch.csv"), "old"));
        QVERIFY(putFile(at("window.csv"), "old"));
        for (const char* name : {"batch.csv", "window.csv"})
            QVERIFY(QFile::setPermissions(at(name), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const std::optional<QString> problem = outputPathProblem(at("batch.csv"));
        const platform::WholeFileWrite window = platform::writeWholeFile(at("window.csv"), "new");
        // A problem is reported exactly when the whole-file write failed.
        QCOMPARE(problem.has_value(), !window.written);
        if (problem)
            QVERIFY2(problem->endsWith("batch.csv is read-only for this user, so it is not replaced"),
                     qPrintable(*problem));
        else
            QVERIFY2(::geteuid() == 0, "only root writes a read-only file");
    }

    // A linkError other than 0 makes link calls fail with that error, as on a file system without
    // links.
    void placedWhole_data()
    {
        QTest::addColumn<bool>("earlier");     // each file had an earlier one
        QTest::addColumn<int>("linkError");    // 0: the file system makes links
        QTest::newRow("new files") << false << 0;
        QTest::newRow("over earlier files") << true << 0;
        QTest::newRow("over earlier files, without links") << true << EPERM;
    }
    // Results replace earlier files or are new, and must be in place with nothing left over.
    void placedWhole()
    {
        QFETCH(bool, earlier);
        QFETCH(int, linkError);
        if (earlier) {
            for (const QString& name : resultNames) {
                QVERIFY(putFile(at(name), "old"));
                // The earlier files get distinct permissions, so the check below can tell that the
                // new files take them over.
                QVERIFY(QFile::setPermissions(at(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ReadGroup));
            }
        }
        {
            // No rename is set to fail. Only the link error varies by row.
            ResultFileSet files(failingNameCalls({}, linkError));
            stageAll(files);
            const ResultFileSet::Outcome outcome = files.putInPlace();
            // A full success reports placed and no lines at all.
            QVERIFY(outcome.placed);
            QVERIFY2(outcome.lines.isEmpty(), qPrintable(outcome.lines.join('\n')));
        }
        // This runs after the set's scope has closed, so anything it removes or leaves when
        // destroyed is already visible.
        for (const QString& name : resultNames) {
            QCOMPARE(readFile(at(name)), "new " + name.toUtf8());
            if (earlier)
                QCOMPARE(QFile::permissions(at(name)) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        }
        // Exactly the three results: no hidden staging or aside file remains.
        QCOMPARE(entries(), QStringList({"run.csv", "run.json", "run.pdf"}));
    }

    // A later move fails: the files moved before it are put back, earlier
    // ones under their names again, new ones removed, and nothing is left.
    void failedMovePutsBack_data()
    {
        // The file whose first name call fails with EISDIR. Files placed before it must be undone.
        QTest::addColumn<QString>("failing");  // the file whose move fails
        QTest::addColumn<bool>("earlier");     // each file had an earlier one
        QTest::addColumn<int>("linkError");
        QTest::newRow("the last, over earlier files") << "run.json" << true << 0;
        QTest::newRow("the last, new files") << "run.json" << false << 0;
        QTest::newRow("the second, over earlier files") << "run.pdf" << true << 0;
        // When the first move fails, nothing has moved yet, so nothing needs putting back.
        QTest::newRow("the first") << "run.csv" << true << 0;
        QTest::newRow("the last, without links") << "run.json" << true << EPERM;
    }
    void failedMovePutsBack()
    {
        QFETCH(QString, failing);
        QFETCH(bool, earlier);
        QFETCH(int, linkError);
        if (earlier)
            for (const QString& name : resultNames)
                QVERIFY(putFile(at(name), "old " + name.toUtf8()));
        // The listing before the run, compared afterwards to show the folder was restored exactly.
        const QStringList before = entries();
        {
            // The first call for the failing name fails with EISDIR, whose system text "Is a
            // directory" appears in the message.
            ResultFileSet files(failingNameCalls({{{failing, 1}, EISDIR}}, linkError));
            stageAll(files);
            const ResultFileSet::Outcome outcome = files.putInPlace();
            QVERIFY(!outcome.placed);
            // unchanged is true because every file went back, even though placing failed.
            QVERIFY(outcome.unchanged);
            // Maps the file to its option by index, e.g. "run.pdf" is at 1, which gives "--pdf".
            const QString option = resultOptions[resultNames.indexOf(failing)];
            // A full roll-back adds no lines beyond the one failure.
            QCOMPARE(outcome.lines,
                     QStringList{QStringLiteral("%1 %2 could not be put in place: Is a directory").arg(option, failing)});
        }
        // Same listing as before: new files removed, earlier ones back, and no hidden files left.
        QCOMPARE(entries(), before);
        if (earlier)
            for (const QString& name : resultNames)
                QCOMPARE(readFile(at(name)), "old " + name.toUtf8());
    }

    // An earlier file that cannot take its name again stays under its hidden
    // name, and the message says where, and what each path holds.
    void earlierFileThatCannotGoBack()
    {
        for (const QString& name : resultNames)
            QVERIFY(putFile(at(name), "old " + name.toUtf8()));
        QStringList lines;
        {
            // run.json's first call fails, which starts the roll-back. run.csv's second call, its
            // move back, fails with EACCES, so csv cannot be restored.
            ResultFileSet files(failingNameCalls({{{"run.json", 1}, EISDIR}, {{"run.csv", 2}, EACCES}}));
            stageAll(files);
            const ResultFileSet::Outcome outcome = files.putInPlace();
            QVERIFY(!outcome.placed);
            // unchanged is false because run.csv now holds the new file.
            QVERIFY(!outcome.unchanged);
            lines = outcome.lines;
        }
        // Two failure lines and a heading, then one line per file in option order: csv, pdf, json.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QStringLiteral("--json run.json could not be put in place: Is a directory"));
        QCOMPARE(lines[1], QStringLiteral("--csv run.csv could not be put back: Permission denied"));
        QCOMPARE(lines[2], QStringLiteral("not every result file could be put back as it was:"));
        // The aside file is named dot, result name, ".tessavox-", then eight lowercase letters or
        // digits. The path is captured so the earlier content can be read from it.
        const QRegularExpression aside(QStringLiteral("^  --csv run\\.csv holds the NEW file; its earlier file is in (.*/"
                                                      "\\.run\\.csv\\.tessavox-[0-9a-z]{8})$"));
        const QRegularExpressionMatch match = aside.match(lines[3]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[3]));
        QCOMPARE(lines[4], QStringLiteral("  --pdf run.pdf is as it was before the run"));
        QCOMPARE(lines[5], QStringLiteral("  --json run.json is as it was before the run"));
        // Each says the truth, and the earlier file outlives the set.
        QCOMPARE(readFile(at("run.csv")), QByteArray("new run.csv"));
        // The earlier csv survives under its aside name after the set is destroyed.
        QCOMPARE(readFile(match.captured(1)), QByteArray("old run.csv"));
        QCOMPARE(readFile(at("run.pdf")), QByteArray("old run.pdf"));
        QCOMPARE(readFile(at("run.json")), QByteArray("old run.json"));
        // The three results plus the one hidden aside file.
        QCOMPARE(entries().size(), 4);
    }

    // Where links are not made, the earlier file is moved aside; when it
    // cannot be moved back either, the path is empty and the message says
    // where the earlier file is.
    void movedAsideAndNotBack()
    {
        // Only run.json had an earlier file, so csv and pdf are new and are removed on roll-back.
        QVERIFY(putFile(at("run.json"), "old run.json"));
        QStringList lines;
        {
            // EPERM on links makes the set move the earlier file aside. run.json's first call
            // fails, and its second, the move back, fails with EACCES.
            ResultFileSet files(failingNameCalls({{{"run.json", 1}, EISDIR}, {{"run.json", 2}, EACCES}}, EPERM));
            stageAll(files);
            lines = files.putInPlace().lines;
        }
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[1], QStringLiteral("--json run.json could not be put back: Permission denied"));
        // csv and pdf were new, so removing them leaves these paths as they were.
        QCOMPARE(lines[3], QStringLiteral("  --csv run.csv is as it was before the run"));
        QCOMPARE(lines[4], QStringLiteral("  --pdf run.pdf is as it was before the run"));
        QVERIFY2(lines[5].startsWith("  --json run.json is gone; its earlier file is in "), qPrintable(lines[5]));
        // The earlier file's path is the text after " is in ".
        const QString kept = lines[5].section(QStringLiteral(" is in "), 1);
        QCOMPARE(readFile(kept), QByteArray("old run.json"));
        // Nothing stands at run.json now, and the new csv has been removed.
        QVERIFY(!QFile::exists(at("run.csv")) && !QFile::exists(at("run.json")));
        // The aside file is the only entry left in the folder.
        QCOMPARE(entries(), QStringList{QFileInfo(kept).fileName()});
    }

    // A new file that another program replaced meanwhile is not removed.
    void newFileChangedMeanwhile()
    {
        QStringList lines;
        {
            // Runs on each name call. When the call concerns run.json, another file is renamed
            // over run.csv, as if another program replaced the newly placed csv before the
            // roll-back.
            const auto replaceCsv = [this](const std::string& to) {
                if (QFile::decodeName(QByteArray::fromStdString(to)).endsWith("run.json") && putFile(at("theirs"), "theirs"))
                    ::rename(native(at("theirs")).c_str(), native(at("run.csv")).c_str());
            };
            // run.json's first call fails, so the roll-back begins after the hook has swapped
            // run.csv.
            ResultFileSet files(failingNameCalls({{{"run.json", 1}, EISDIR}}, 0, replaceCsv));
            stageAll(files);
            const ResultFileSet::Outcome outcome = files.putInPlace();
            QVERIFY(!outcome.unchanged);
            lines = outcome.lines;
        }
        // run.csv is no longer the file the set placed, so removing it would destroy the other
        // program's file.
        QVERIFY2(lines.contains("  --csv run.csv was changed by another program meanwhile and is left as it is"),
                 qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains("  --pdf run.pdf is as it was before the run"), qPrintable(lines.join('\n')));
        QCOMPARE(readFile(at("run.csv")), QByteArray("theirs"));
        // pdf was removed as new; run.csv stays with the other program's content.
        QCOMPARE(entries(), QStringList{"run.csv"});
    }

    // A full disk while staging: the reason is the system's, and nothing stays.
    void fullDiskWhileStaging()
    {
        QVERIFY(putFile(at("run.csv"), "old"));
        {
            ResultFileSet files;
            QString reason;
            // The size limit applies within this block, and writing 100 bytes past 16 fails with
            // EFBIG, whose system text is "File too large".
            const FileSizeLimit full(16);
            QVERIFY(full.active());
            QVERIFY(!files.stage("--csv", "run.csv", QByteArray(100, 'x'), reason));
            QCOMPARE(reason, QStringLiteral("File too large"));
        }
        // The earlier run.csv is untouched, and the failed staging file is gone too.
        QCOMPARE(entries(), QStringList{"run.csv"});
        QCOMPARE(readFile(at("run.csv")), QByteArray("old"));
    }

    // Hidden files of this program for the result's name, left by runs that
    // never finished, go once they are old and no live run holds them; all
    // else stays.
    void leftovers_data()
    {
        // A name beside "run.csv" and what stands there. removed says whether removeLeftovers
        // deletes it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");  // file, locked (a live run holds it), link, folder
        QTest::addColumn<bool>("old");      // unchanged for longer than a minute
        QTest::addColumn<bool>("removed");
        // Across the rows, eight and six lowercase letters or digits after ".tessavox-" are
        // removed, while nine, none, capitals and a further suffix are kept.
        QTest::newRow("staging file of a killed run") << ".run.csv.tessavox-k1ll3d00" << "file" << true << true;
        QTest::newRow("from an earlier version") << ".run.csv.tessavox-1x2y3z" << "file" << true << true;
        QTest::newRow("young: perhaps a live run's") << ".run.csv.tessavox-k1ll3d00" << "file" << false << false;
        // Locked with flock by this test, standing for a run still in progress.
        QTest::newRow("held by a live run") << ".run.csv.tessavox-k1ll3d00" << "locked" << true << false;
        QTest::newRow("capitals") << ".run.csv.tessavox-K1LL3D00" << "file" << true << false;
        QTest::newRow("too long") << ".run.csv.tessavox-k1ll3d001" << "file" << true << false;
        QTest::newRow("nothing after the mark") << ".run.csv.tessavox-" << "file" << true << false;
        QTest::newRow("more after it") << ".run.csv.tessavox-k1ll3d00.tmp" << "file" << true << false;
        // Named for other.csv, so a cleanup for run.csv leaves it alone.
        QTest::newRow("another file's") << ".other.csv.tessavox-k1ll3d00" << "file" << true << false;
        // A link and a folder are never removed, even with a matching name and age.
        QTest::newRow("a link") << ".run.csv.tessavox-k1ll3d00" << "link" << true << false;
        QTest::newRow("a folder") << ".run.csv.tessavox-k1ll3d00" << "folder" << true << false;
    }
    void leftovers()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, old);
        QFETCH(bool, removed);
        // The link row points here. Its content is checked at the end to show removal never
        // follows a link.
        QVERIFY(putFile(at("elsewhere"), "someone's"));
        if (kind == "file" || kind == "locked")
            QVERIFY(putFile(at(name), "half a file"));
        if (kind == "link")
            QVERIFY(QFile::link("elsewhere", at(name)));
        if (kind == "folder")
            QVERIFY(QDir(dir->path()).mkdir(name));
        // Holds the lock's descriptor, closed by the guard on every exit, so the lock lasts
        // through removeLeftovers.
        int held = -1;
        auto release = qScopeGuard([&held] {
            if (held != -1)
                ::close(held);
        });
        if (kind == "locked") {
            held = ::open(native(at(name)).c_str(), O_RDONLY);
            // LOCK_NB makes the test fail at once rather than wait if the file were already
            // locked.
            QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        // The change time cannot be set back, so the clock is set ahead.
        const long long now = std::time(nullptr) + (old ? 2 * leftoverAgeSeconds : 0);
        // Twice the age threshold ahead of now makes each file count as old.
        ResultFileSet files;
        // Returns one line per removed file.
        const QStringList said = files.removeLeftovers("run.csv", now);
        // exists follows a link to its target, so isSymLink is needed to see that the link itself
        // remains.
        QCOMPARE(QFileInfo::exists(at(name)) || QFileInfo(at(name)).isSymLink(), !removed);
        QCOMPARE(said.size(), removed ? 1 : 0);
        if (removed)
            QCOMPARE(said[0], QStringLiteral("removed %1, left by an earlier run that did not finish").arg(at(name)));
        QCOMPARE(readFile(at("elsewhere")), QByteArray("someone's"));
    }

    // Through a link, the leftovers beside the file it reaches are the ones.
    void leftoversBesideTheLinkedFile()
    {
        QVERIFY(QDir(dir->path()).mkdir("sub"));
        QVERIFY(putFile(at("sub/run.csv"), "old"));
        QVERIFY(putFile(at("sub/.run.csv.tessavox-k1ll3d00"), "half"));
        // out.csv is a link to sub/run.csv, so leftovers are sought in sub rather than in the
        // link's own folder.
        QVERIFY(QFile::link("sub/run.csv", at("out.csv")));
        ResultFileSet files;
        // Only the one leftover in sub is removed.
        QCOMPARE(files.removeLeftovers("out.csv", std::time(nullptr) + 2 * leftoverAgeSeconds).size(), 1);
        // The linked-to result stays, and only its leftover went.
        QCOMPARE(entries(at("sub")), QStringList{"run.csv"});
    }
};

// Qt Test's main runs every private slot, each data row separately, with init and cleanup around
// each.
QTEST_MAIN(TestBatchFiles)
#include "test_batch_files.moc"
