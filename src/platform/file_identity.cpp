// File identities through the system's stat.
#include "platform/file_identity.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace platform {

namespace {

// The name stays empty, so an existing file reached by a path and the same file reached through an
// open descriptor give equal identities.
FileIdentity existing(const struct stat& status)
{
    return FileIdentity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), {}};
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    // An empty path has no identity, rather than being handed to stat.
    if (path.isEmpty())
        return std::nullopt;
    struct stat status {};
    // stat follows symbolic links, so a link and its target give the same device and inode.
    if (::stat(QFile::encodeName(path).constData(), &status) == 0)
        return existing(status);
    // When the path itself cannot be reached, the parent folder's device and inode plus the
    // encoded file name stand for it, so two spellings of a file not yet made in one folder
    // compare equal.
    const QFileInfo info(path);
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino),
                        QFile::encodeName(info.fileName()).toStdString()};
}

std::optional<FileIdentity> descriptorIdentity(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return std::nullopt;
    return existing(status);
}

bool sameFile(const QString& first, const QString& second)
{
    const std::optional<FileIdentity> one = fileIdentity(first);
    // Both paths must have an identity: two paths that both fail compare as different, not as two
    // equal nones.
    return one && one == fileIdentity(second);
}

}  // namespace platform
