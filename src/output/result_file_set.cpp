// Checking result paths, and writing the result files as a set. The hidden
// files are written and locked through descriptors of their own, so each
// lives on one inode from its making to its move, and a live run's lock
// tells a later run which hidden files are still in use.
#include "output/result_file_set.h"

#include "core/one_line.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int randomLength = 8;  // the letters and digits after ".tessavox-"
const char hiddenMark[] = ".tessavox-";

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString fromNative(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The file a path stands for: a link is followed to the file it names, even
// one not made yet, as the window's whole-file write follows it.
QString targetOf(const QString& path)
{
    QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

// A path inside a message, as given, its control characters spelled out.
QString shown(const QString& path)
{
    return QString::fromStdString(visibleControls(path.toStdString()));
}

QString named(const QString& option, const QString& path)
{
    return option + QLatin1Char(' ') + shown(path);
}

std::string randomName()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    quint64 value = QRandomGenerator::global()->generate64();
    std::string name;
    for (int i = 0; i < randomLength; ++i) {
        name += digits[value % 36];
        value /= 36;
    }
    return name;
}

// The folder and the name of a native path.
std::pair<std::string, std::string> split(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// ".NAME.tessavox-" before the random part, for a file at target.
std::string hiddenPrefix(const std::string& target)
{
    const auto [folder, name] = split(target);
    return "." + name + hiddenMark;
}

std::string hiddenPath(const std::string& target)
{
    const auto [folder, name] = split(target);
    return (folder == "/" ? std::string() : folder) + "/" + hiddenPrefix(target) + randomName();
}

// Whether a name in target's folder is one of this program's hidden files
// for it: the prefix, then one to eight lower-case letters and digits (an
// earlier version made them shorter).
bool isHiddenNameFor(const std::string& entry, const std::string& target)
{
    const std::string prefix = hiddenPrefix(target);
    if (entry.size() <= prefix.size() || entry.size() > prefix.size() + randomLength
        || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// Every byte, or the error that stopped the write.
int writeAll(int descriptor, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(descriptor, bytes.data() + done, std::size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;
        done += qsizetype(put);
    }
    return 0;
}

void closeIfOpen(int& descriptor)
{
    if (descriptor != -1)
        ::close(descriptor);
    descriptor = -1;
}

// Opens the file for its lock alone, and takes the lock if no one holds it;
// -1 when it cannot. Read-only and not following a link, so that nothing is
// written and no other file is touched.
int lockedDescriptor(const std::string& path, int& error)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor == -1) {
        error = errno;
        return -1;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        ::close(descriptor);
        return -1;
    }
    error = 0;
    return descriptor;
}

}  // namespace

std::optional<QString> outputPathProblem(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isDir())
            return QStringLiteral("%1 is a folder").arg(shown(path));
        if (!info.isFile())
            return QStringLiteral("%1 is not a plain file").arg(shown(path));
        // What QSaveFile asks before it replaces a file, so the window's SAVE
        // and print and the batch run agree on which files may be replaced.
        if (!info.isWritable())
            return QStringLiteral("%1 is read-only for this user, so it is not replaced").arg(shown(path));
    } else if (info.isSymLink()) {
        return QStringLiteral("%1 is a link to nothing").arg(shown(path));
    }
    const QFileInfo folder(QFileInfo(targetOf(path)).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("there is no folder %1").arg(shown(QDir::toNativeSeparators(folder.filePath())));
    if (!folder.isWritable())
        return QStringLiteral("no new file can be made in %1")
            .arg(shown(QDir::toNativeSeparators(folder.filePath())));
    return std::nullopt;
}

NameCalls systemNameCalls()
{
    NameCalls calls;
    calls.rename = [](const std::string& from, const std::string& to) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
    calls.link = [](const std::string& existing, const std::string& newName) {
        return ::link(existing.c_str(), newName.c_str()) == 0 ? 0 : errno;
    };
    return calls;
}

// One result file, from its staging to its place.
struct ResultFileSet::File {
    QString option;
    QString userPath;        // as given, for messages
    std::string target;      // the file written, a link followed
    std::string staging;     // its hidden name while it stands there
    int descriptor = -1;     // the staged file, open and locked until the end
    std::string earlier;     // the earlier file's hidden name while it stands there
    int earlierLock = -1;
    bool earlierMoved = false;  // taken away by a rename, not kept by a second link
    bool hadEarlier = false;
    bool placed = false;        // the new file stands at target

    // Where it stands once the set is given up.
    enum class Now {
        AsBefore,             // the earlier file, or none, as before the run
        NewWithEarlierAside,  // the new file; the earlier one under its hidden name
        NewWithoutEarlier,    // the new file, where there was none
        EarlierAsideOnly,     // nothing; the earlier file under its hidden name
        ChangedMeanwhile,     // not this run's file any more, left alone
    } now = Now::AsBefore;
    QString label() const { return named(option, userPath); }
};

ResultFileSet::ResultFileSet(NameCalls calls) : calls_(std::move(calls)) {}

ResultFileSet::~ResultFileSet()
{
    for (const std::unique_ptr<File>& file : files_) {
        if (!file->staging.empty())
            ::unlink(file->staging.c_str());
        // Only a second name of a file still at its place; an earlier file
        // that could not be put back is the only copy left.
        if (!file->earlier.empty() && file->now == File::Now::AsBefore && !file->earlierMoved && !file->placed)
            ::unlink(file->earlier.c_str());
        closeIfOpen(file->descriptor);
        closeIfOpen(file->earlierLock);
    }
}

QStringList ResultFileSet::removeLeftovers(const QString& path, long long nowSeconds)
{
    QStringList removed;
    const std::string target = nativePath(targetOf(path));
    const std::string folder = split(target).first;
    // Read by the system's own listing, so that a name is compared byte for
    // byte and nothing in it is taken for a pattern.
    std::vector<std::string> candidates;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing))
            if (isHiddenNameFor(entry->d_name, target))
                candidates.push_back((folder == "/" ? std::string() : folder) + "/" + entry->d_name);
        ::closedir(listing);
    }
    for (const std::string& leftover : candidates) {
        struct stat status {};
        if (::lstat(leftover.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // The change time, which no one can set back: a live run's files are
        // younger, even an earlier file it keeps under a second name.
        if (static_cast<long long>(status.st_ctime) > nowSeconds - leftoverAgeSeconds)
            continue;
        int error = 0;
        int lock = lockedDescriptor(leftover, error);
        // Held by a run that is still alive (stopped, perhaps), or not ours to
        // open: left alone. A file system without locks has only the age to go by.
        if (lock == -1 && (error == EWOULDBLOCK || error == EACCES || error == ELOOP || error == ENOENT))
            continue;
        if (::unlink(leftover.c_str()) == 0)
            removed << QStringLiteral("removed %1, left by an earlier run that did not finish")
                           .arg(shown(fromNative(leftover)));
        closeIfOpen(lock);
    }
    return removed;
}

bool ResultFileSet::stage(const QString& option, const QString& path, QByteArrayView bytes, QString& reason)
{
    auto file = std::make_unique<File>();
    file->option = option;
    file->userPath = path;
    file->target = nativePath(targetOf(path));
    File& staged = *files_.emplace_back(std::move(file));

    // A hidden name of its own beside the final one, so the move stays on one
    // file system and cannot meet anyone else's file.
    for (int attempt = 0; attempt < 16 && staged.descriptor == -1; ++attempt) {
        const std::string candidate = hiddenPath(staged.target);
        staged.descriptor =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (staged.descriptor != -1) {
            staged.staging = candidate;
        } else if (errno != EEXIST) {
            reason = systemReason(errno);
            return false;
        }
    }
    if (staged.descriptor == -1) {
        reason = QStringLiteral("no free hidden name beside it");
        return false;
    }
    // Marks it as in use for any later run that looks for leftovers; a file
    // system without locks leaves that to the file's age.
    ::flock(staged.descriptor, LOCK_EX | LOCK_NB);
    if (const int error = writeAll(staged.descriptor, bytes); error != 0) {
        reason = systemReason(error);
        return false;
    }
    // On the disk before it takes the final name, so that not even a power
    // cut leaves an empty file under that name. Some file systems say only
    // here that they are full.
    if (::fsync(staged.descriptor) != 0 && errno != EINVAL) {
        reason = systemReason(errno);
        return false;
    }
    return true;
}

ResultFileSet::Outcome ResultFileSet::putInPlace()
{
    Outcome outcome;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        File& file = *files_[i];
        struct stat status {};
        file.hadEarlier = ::stat(file.target.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        int error = 0;
        if (file.hadEarlier) {
            // The new file keeps the earlier one's permissions, as the window's does.
            ::fchmod(file.descriptor, status.st_mode & 0777);
            // Kept by a second name, so the path is never without a file; where
            // the file system has no links, moved aside for the moment of the move.
            for (int attempt = 0; attempt < 16 && file.earlier.empty(); ++attempt) {
                const std::string candidate = hiddenPath(file.target);
                error = calls_.link(file.target, candidate);
                if (error == 0) {
                    file.earlier = candidate;
                } else if (error != EEXIST) {
                    struct stat taken {};
                    if (::lstat(candidate.c_str(), &taken) == 0)
                        continue;
                    error = calls_.rename(file.target, candidate);
                    if (error != 0)
                        break;
                    file.earlier = candidate;
                    file.earlierMoved = true;
                }
            }
            if (file.earlier.empty()) {
                outcome.failed = i;
                outcome.reason = QStringLiteral("its earlier file could not be kept aside: %1")
                                     .arg(systemReason(error == 0 ? EEXIST : error));
                outcome.lines << QStringLiteral("%1 could not be put in place: %2").arg(file.label(), outcome.reason);
                putBack(i, outcome);
                return outcome;
            }
            int lockError = 0;
            file.earlierLock = lockedDescriptor(file.earlier, lockError);
        }
        error = calls_.rename(file.staging, file.target);
        if (error != 0) {
            outcome.failed = i;
            outcome.reason = systemReason(error);
            outcome.lines << QStringLiteral("%1 could not be put in place: %2").arg(file.label(), outcome.reason);
            if (file.earlierMoved) {
                const int back = calls_.rename(file.earlier, file.target);
                if (back == 0) {
                    file.earlier.clear();
                } else {
                    file.now = File::Now::EarlierAsideOnly;
                    outcome.lines << QStringLiteral("%1 could not be put back: %2").arg(file.label(), systemReason(back));
                }
            } else if (!file.earlier.empty()) {
                ::unlink(file.earlier.c_str());
                file.earlier.clear();
            }
            putBack(i, outcome);
            return outcome;
        }
        file.staging.clear();
        file.placed = true;
    }
    for (const std::unique_ptr<File>& file : files_) {
        if (file->earlier.empty())
            continue;
        if (::unlink(file->earlier.c_str()) != 0)
            outcome.lines << QStringLiteral("%1 was replaced, but its earlier file is left in %2: %3")
                                 .arg(file->label(), shown(fromNative(file->earlier)), systemReason(errno));
        file->earlier.clear();
    }
    outcome.placed = true;
    return outcome;
}

void ResultFileSet::putBack(std::size_t failed, Outcome& outcome)
{
    for (std::size_t i = failed; i-- > 0;) {
        File& file = *files_[i];
        if (!file.earlier.empty()) {
            // The earlier file takes its name again, over the new one.
            const int error = calls_.rename(file.earlier, file.target);
            if (error == 0) {
                file.earlier.clear();
                file.placed = false;
            } else {
                file.now = File::Now::NewWithEarlierAside;
                outcome.lines << QStringLiteral("%1 could not be put back: %2").arg(file.label(), systemReason(error));
            }
            continue;
        }
        // Removed only while it is still the file this run put there.
        struct stat placed {};
        struct stat written {};
        const bool ours = ::lstat(file.target.c_str(), &placed) == 0 && ::fstat(file.descriptor, &written) == 0
                          && placed.st_dev == written.st_dev && placed.st_ino == written.st_ino;
        if (!ours) {
            file.now = File::Now::ChangedMeanwhile;
        } else if (::unlink(file.target.c_str()) == 0) {
            file.placed = false;
        } else {
            file.now = File::Now::NewWithoutEarlier;
            outcome.lines << QStringLiteral("%1 could not be removed again: %2").arg(file.label(), systemReason(errno));
        }
    }

    const bool asBefore = std::all_of(files_.begin(), files_.end(), [](const std::unique_ptr<File>& file) {
        return file->now == File::Now::AsBefore;
    });
    if (asBefore) {
        outcome.unchanged = true;
        return;
    }
    // Exactly what stands where now, path by path.
    outcome.lines << QStringLiteral("not every result file could be put back as it was:");
    for (const std::unique_ptr<File>& file : files_) {
        switch (file->now) {
        case File::Now::AsBefore:
            outcome.lines << QStringLiteral("  %1 is as it was before the run").arg(file->label());
            break;
        case File::Now::NewWithEarlierAside:
            outcome.lines << QStringLiteral("  %1 holds the NEW file; its earlier file is in %2")
                                 .arg(file->label(), shown(fromNative(file->earlier)));
            break;
        case File::Now::NewWithoutEarlier:
            outcome.lines << QStringLiteral("  %1 holds the NEW file; there was none before").arg(file->label());
            break;
        case File::Now::ChangedMeanwhile:
            outcome.lines << QStringLiteral("  %1 was changed by another program meanwhile and is left as it is")
                                 .arg(file->label());
            break;
        case File::Now::EarlierAsideOnly:
            outcome.lines << QStringLiteral("  %1 is gone; its earlier file is in %2")
                                 .arg(file->label(), shown(fromNative(file->earlier)));
            break;
        }
    }
}

namespace {

Notice notWritten(const QString& path, const QString& reason)
{
    return Notice::about(NoticeId::DataFileNotWritten, QDir::toNativeSeparators(path).toStdString(),
                         reason.toStdString());
}

}  // namespace

std::optional<Notice> saveFileSet(const std::vector<SavedFile>& files, NameCalls calls)
{
    bool inPlace = false;
    for (const SavedFile& file : files) {
        const QFileInfo info(file.path);
        if (!info.exists())
            continue;
        // The refusals of a whole-file write, made for every file before any is written.
        if (!info.isFile())
            return notWritten(file.path, QStringLiteral("It is not a plain file; nothing was written to it."));
        if (!info.isWritable())
            return notWritten(file.path, systemReason(EACCES));
        if (!QFileInfo(QFileInfo(targetOf(file.path)).absolutePath()).isWritable())
            inPlace = true;
    }
    if (inPlace) {
        for (const SavedFile& file : files)
            if (const platform::WholeFileWrite written = platform::writeWholeFile(file.path, file.bytes);
                !written.written)
                return notWritten(file.path, written.explanation());
        return std::nullopt;
    }

    ResultFileSet set(std::move(calls));
    for (const SavedFile& file : files) {
        QString reason;
        if (!set.stage(file.name, file.path, file.bytes, reason))
            return notWritten(file.path, reason);
    }
    ResultFileSet::Outcome outcome = set.putInPlace();
    if (outcome.placed)
        return std::nullopt;
    QString told = outcome.reason;
    // Where an earlier file could not be put back, what each path holds now,
    // after the failure's own line.
    if (!outcome.unchanged)
        told += QLatin1Char('\n') + outcome.lines.mid(1).join(QLatin1Char('\n'));
    return notWritten(files[outcome.failed.value_or(0)].path, told);
}
