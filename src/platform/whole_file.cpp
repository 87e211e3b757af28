// Whole-file writes over QSaveFile, with every write, the sync and the final
// rename checked, and the write in place for folders that take no new file.
#include "platform/whole_file.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every byte, or false. Unbuffered devices report a short write at once.
bool writeAll(QFileDevice& file, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 put = file.write(bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            return false;
        done += qsizetype(put);
    }
    return true;
}

// Some file systems (network ones, quotas) say they are full only here.
bool synced(QFileDevice& file, QString* reason)
{
    if (::fsync(file.handle()) == 0 || errno == EINVAL)
        return true;
    *reason = systemReason(errno);
    return false;
}

WholeFileWrite failed(QString reason, bool damaged = false)
{
    WholeFileWrite result;
    result.reason = std::move(reason);
    result.damaged = damaged;
    return result;
}

// Over the old file itself, without cutting it first: on a full disk the
// blocks it already has take the new content as long as that is no longer.
WholeFileWrite writeInPlace(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    const auto mode = QIODevice::ExistingOnly | QIODevice::Unbuffered;
    // A file the user may write but not read can only be cut and written.
    if (!file.open(QIODevice::ReadWrite | mode) && !file.open(QIODevice::WriteOnly | mode))
        return failed(file.errorString());
    QString reason;
    if (!writeAll(file, bytes) || !file.resize(bytes.size())) {
        reason = file.errorString();
    } else if (synced(file, &reason)) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return WholeFileWrite{true, false, {}};
        reason = file.errorString();
    }
    return failed(reason, true);
}

}  // namespace

QString WholeFileWrite::explanation() const
{
    if (!damaged)
        return reason;
    return reason + QStringLiteral("\nThe file was written over in place; its earlier content may be damaged.");
}

WholeFileWrite writeWholeFile(const QString& path, QByteArrayView bytes)
{
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return failed(QStringLiteral("It is not a plain file; nothing was written to it."));

    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // No new file can be made beside it; an existing one is written in place.
        if (target.exists())
            return writeInPlace(path, bytes);
        return failed(file.errorString());
    }
    QString reason;
    if (!writeAll(file, bytes) || !file.flush()) {
        reason = file.errorString();
        file.cancelWriting();
        return failed(reason);
    }
    if (!synced(file, &reason)) {
        file.cancelWriting();
        return failed(reason);
    }
    // The old file is replaced only here, by renaming the complete new one.
    if (!file.commit())
        return failed(file.errorString());
    return WholeFileWrite{true, false, {}};
}

}  // namespace platform
