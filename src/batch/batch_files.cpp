// Checking result paths, and writing result files under a staging name.
#include "batch/batch_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

// The file a path stands for: a link is followed to the file it names.
QString targetOf(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

std::optional<QString> outputPathProblem(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isDir())
            return QStringLiteral("%1 is a folder").arg(path);
        if (!info.isFile())
            return QStringLiteral("%1 is not a plain file").arg(path);
    } else if (info.isSymLink()) {
        return QStringLiteral("%1 is a link to nothing").arg(path);
    }
    const QFileInfo folder(QFileInfo(targetOf(path)).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("there is no folder %1").arg(QDir::toNativeSeparators(folder.filePath()));
    if (!folder.isWritable())
        return QStringLiteral("no new file can be made in %1").arg(QDir::toNativeSeparators(folder.filePath()));
    return std::nullopt;
}

StagedFile::StagedFile(const QString& finalPath) : finalPath_(targetOf(finalPath)) {}

StagedFile::~StagedFile()
{
    if (!moved_ && !stagingPath_.isEmpty())
        QFile::remove(stagingPath_);
}

bool StagedFile::create(QString& problem)
{
    const QFileInfo target(finalPath_);
    // A hidden name of its own beside the final one, so the move stays on one
    // file system and cannot meet anyone else's file.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = target.absolutePath() + QStringLiteral("/.") + target.fileName()
                                  + QStringLiteral(".tessavox-")
                                  + QString::number(QRandomGenerator::global()->generate(), 36);
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            stagingPath_ = candidate;
            return true;
        }
        if (!QFileInfo::exists(candidate)) {  // not a name taken by chance
            problem = file.errorString();
            return false;
        }
    }
    problem = QStringLiteral("no free name beside it");
    return false;
}

bool StagedFile::holdsData() const
{
    return QFileInfo(stagingPath_).size() > 0;
}

bool StagedFile::moveIntoPlace(QString& problem)
{
    // On the disk before it takes the final name, as QSaveFile does it, so
    // that not even a power cut leaves an empty file under that name.
    QFile written(stagingPath_);
    if (!written.open(QIODevice::ReadWrite)) {
        problem = written.errorString();
        return false;
    }
    if (fsync(written.handle()) != 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    written.close();
    if (QFileInfo::exists(finalPath_))
        QFile::setPermissions(stagingPath_, QFile::permissions(finalPath_));
    std::error_code error;
    std::filesystem::rename(nativePath(stagingPath_), nativePath(finalPath_), error);
    if (error) {
        problem = QString::fromLocal8Bit(error.message().c_str());
        return false;
    }
    moved_ = true;
    return true;
}
