// A unit's file names from its serial and start, the claim on a stem, and the
// unit's files written as one set.
#include "output/unit_files.h"

#include "core/one_line.h"
#include "output/data_file.h"
#include "output/power_file.h"
#include "output/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most stems tried in one second for one serial before a claim gives up:
// far beyond any bench, short of looping on a folder that fails oddly.
constexpr int maxClaims = 999;

// The characters a serial keeps as they are in a file name; serialNamePart turns every other byte
// that starts a character into '_'.
bool nameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
           || c == '-';
}

// True for a UTF-8 continuation byte (10xxxxxx): 0xA9 & 0xC0 is 0x80, so the second byte of "é"
// (0xC3 0xA9) counts, while an ASCII byte or a lead byte such as 0xC3 does not.
bool continuationByte(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A path inside a message, as the system writes it, its control characters spelled out.
QString shown(const QString& path)
{
    return QString::fromStdString(visibleControls(QDir::toNativeSeparators(path).toStdString()));
}

// Whether anything stands at the path, a link to nothing included.
bool standing(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

QString absoluteClean(const QString& path)
{
    // Makes a relative path absolute against the current folder and removes "." and ".." parts, so
    // two spellings of one path compare equal in claimUnitStem; links are not resolved.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

Notice notWritten(const QString& path, const QString& reason)
{
    return Notice::about(NoticeId::DataFileNotWritten, QDir::toNativeSeparators(path).toStdString(),
                         reason.toStdString());
}

}  // namespace

QString serialNamePart(std::string_view serial)
{
    while (!serial.empty() && blank(serial.front()))
        serial.remove_prefix(1);
    while (!serial.empty() && blank(serial.back()))
        serial.remove_suffix(1);
    std::string name;
    std::size_t characters = 0;
    // The limit counts characters written to the name, after a multibyte character has become one
    // '_', so a trimmed serial of 70 ASCII characters keeps its first 64.
    for (std::size_t i = 0; i < serial.size() && characters < maxSerialNameLength; ++i) {
        const char c = serial[i];
        // A character beyond ASCII is one '_', however many bytes it takes.
        if (continuationByte(static_cast<unsigned char>(c)) && i > 0
            && static_cast<unsigned char>(serial[i - 1]) >= 0x80)
            continue;
        // Only the first character written can be leading, so "..." becomes "_..": the later dots
        // are kept.
        const bool leading = name.empty() && (c == '.' || c == '-');
        name += nameCharacter(c) && !leading ? c : '_';
        ++characters;
    }
    // Reached only when the serial was empty or held nothing but blanks, since any other byte
    // writes something.
    if (name.empty())
        return QStringLiteral("no-serial");
    // The name holds only ASCII by now, so Latin-1 reads it exactly.
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString unitFileStem(std::string_view serial, const QDateTime& start)
{
    // Converting to UTC makes the stem the same whatever the computer's time zone, and the
    // fixed-width digits sort in time order.
    return serialNamePart(serial) + QLatin1Char('_')
           + start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

UnitFilePaths unitFilePaths(const QString& folder, const QString& stem)
{
    const QDir in(folder);
    UnitFilePaths paths;
    // The power file's name comes from the data file's path, so it follows whatever rule
    // powerFilePath applies.
    paths.dataFile = in.filePath(stem + QStringLiteral(".csv"));
    paths.powerFile = powerFilePath(paths.dataFile);
    paths.reportFile = in.filePath(stem + QStringLiteral(".pdf"));
    paths.jsonFile = in.filePath(stem + QStringLiteral(".json"));
    return paths;
}

std::optional<QString> resultsFolderProblem(const QString& folder)
{
    if (folder.isEmpty())
        return QStringLiteral("no results folder is chosen");
    const QFileInfo info(folder);
    // isDir follows a link, so a link to a folder is accepted as the folder.
    if (info.isDir())
        return std::nullopt;
    if (info.exists())
        return QStringLiteral("%1 is a file, not a folder").arg(shown(folder));
    // exists() is false for a link whose target is gone, so such a link reaches this test rather
    // than the one above.
    if (info.isSymLink())
        return QStringLiteral("%1 is a link to nothing").arg(shown(folder));
    if (QDir().mkpath(folder))
        return std::nullopt;
    // Qt gives no reason; the first folder that could not be made, asked
    // again, gives the system's.
    QString missing = absoluteClean(folder);
    QString above = QFileInfo(missing).path();
    // Climbs to the highest missing folder: for /srv/results/a with only /srv standing, missing
    // ends as /srv/results and above as /srv. The test above != missing stops at the root, whose
    // parent is itself.
    while (above != missing && !standing(above)) {
        missing = above;
        above = QFileInfo(missing).path();
    }
    if (!QFileInfo(above).isDir())
        return QStringLiteral("%1 could not be made: %2 is a file, not a folder").arg(shown(folder), shown(above));
    // Making that one folder again gives errno, the system's reason that mkpath does not report;
    // the mode is reduced by the umask.
    const int made = ::mkdir(QFile::encodeName(missing).constData(), 0777);
    const int error = made == 0 ? 0 : errno;
    // If mkdir now succeeds, for instance because the folder appeared meanwhile, mkpath gets a
    // second try at the rest of the path.
    if (made == 0 && QDir().mkpath(folder))
        return std::nullopt;
    // error is 0 only when mkdir succeeded but mkpath still failed; EIO is then given so the
    // message still has a reason.
    return QStringLiteral("%1 could not be made: %2").arg(shown(folder), systemReason(error == 0 ? EIO : error));
}

ClaimedStem claimUnitStem(const QString& folder, const QString& stem, const QStringList& taken)
{
    QStringList avoided;
    for (const QString& path : taken)
        if (!path.isEmpty())
            avoided << absoluteClean(path);
    for (int n = 1; n <= maxClaims; ++n) {
        // Candidates run "STEM", "STEM_2", up to "STEM_999"; the first whose four paths are all
        // free is tried.
        const QString candidate = n == 1 ? stem : stem + QLatin1Char('_') + QString::number(n);
        const UnitFilePaths paths = unitFilePaths(folder, candidate);
        bool free = true;
        for (const QString& path : {paths.dataFile, paths.powerFile, paths.reportFile, paths.jsonFile})
            free = free && !standing(path) && !avoided.contains(absoluteClean(path));
        if (!free)
            continue;
        // Made, not merely looked for, so two runs cannot both take it.
        const int descriptor = ::open(QFile::encodeName(paths.dataFile).constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        // O_EXCL makes the create fail with EEXIST when something took the name after the checks
        // above, and O_NOFOLLOW stops a link there from being followed; that case moves on to the
        // next candidate, while any other error ends the claim.
        if (descriptor == -1) {
            if (errno == EEXIST)
                continue;
            return {{}, QStringLiteral("%1 could not be made: %2").arg(shown(paths.dataFile), systemReason(errno))};
        }
        ::close(descriptor);
        return {candidate, {}};
    }
    // With maxClaims at 999 this names the stem and 998 more.
    return {{}, QStringLiteral("%1 and %2 more names after it are all taken").arg(shown(stem)).arg(maxClaims - 1)};
}

void releaseUnitStem(const QString& folder, const QString& stem)
{
    const QString data = unitFilePaths(folder, stem).dataFile;
    struct stat status {};
    // Only the empty file of the claim: a data file written by now is kept.
    if (::lstat(QFile::encodeName(data).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && status.st_size == 0)
        ::unlink(QFile::encodeName(data).constData());
}

std::vector<SavedFile> unitFileSet(const QString& folder, const QString& stem, const MeasurementRecord& record,
                                   const DutText& dut, const QByteArray& json, const RunRecord* run)
{
    const UnitFilePaths paths = unitFilePaths(folder, stem);
    // The order here is the order saveFileSet writes and places them in: data, power, report,
    // JSON.
    std::vector<SavedFile> files{
        {QStringLiteral("the data file"), paths.dataFile, QByteArray::fromStdString(dataFileText(record, dut))}};
    if (record.powerSweep && !record.powerSweep->steps.empty())
        files.push_back({QStringLiteral("the power file"), paths.powerFile,
                         QByteArray::fromStdString(powerFileText(*record.powerSweep))});
    files.push_back({QStringLiteral("the report"), paths.reportFile, reportPdf(record, dut, paths.reportFile, run)});
    if (!json.isEmpty())
        files.push_back({QStringLiteral("the JSON"), paths.jsonFile, json});
    return files;
}

SavedUnitFiles saveUnitFiles(const QString& folder, std::string_view serial, const QDateTime& start,
                             const MeasurementRecord& record, const DutText& dut, const QByteArray& json,
                             const RunRecord* run, NameCalls calls)
{
    SavedUnitFiles saved;
    const QString wanted = unitFileStem(serial, start);
    if (const std::optional<QString> problem = resultsFolderProblem(folder)) {
        // Nothing is claimed yet, so the notice names the data file the wanted stem would have
        // had.
        saved.failure = notWritten(unitFilePaths(folder, wanted).dataFile,
                                   folder.isEmpty() ? QStringLiteral("No results folder is chosen.")
                                                    : QStringLiteral("The results folder %1.").arg(*problem));
        return saved;
    }
    // No taken paths are passed, so only what stands on the disk decides the stem.
    const ClaimedStem claimed = claimUnitStem(folder, wanted);
    if (claimed.stem.isEmpty()) {
        saved.failure = notWritten(unitFilePaths(folder, wanted).dataFile, claimed.problem);
        return saved;
    }
    saved.stem = claimed.stem;
    const std::vector<SavedFile> files = unitFileSet(folder, claimed.stem, record, dut, json, run);
    for (const SavedFile& file : files) {
        // Checked before anything is written, so an empty report leaves the folder as it was apart
        // from the claim, which is given back here.
        if (file.bytes.isEmpty()) {
            releaseUnitStem(folder, claimed.stem);
            saved.failure = notWritten(file.path, QStringLiteral("Its content could not be made, so none of the "
                                                                 "unit's files was written."));
            return saved;
        }
    }
    saved.failure = saveFileSet(files, std::move(calls));
    if (saved.failure) {
        // After a failed set the claim file may already be replaced by written content;
        // releaseUnitStem removes it only while it is still empty.
        releaseUnitStem(folder, claimed.stem);
        return saved;
    }
    for (const SavedFile& file : files)
        saved.paths.push_back(file.path);
    return saved;
}
