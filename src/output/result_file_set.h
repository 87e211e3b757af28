// Result files written as a set: each under a hidden name beside its final
// one, synced to the disk, then all moved into place, with each earlier file
// kept under a hidden name until the last move has succeeded, so that a
// failed move puts the earlier files back. A batch run writes its files so,
// and SAVE DATAFILE its data file with the power sweep's file beside it.
#pragma once

#include "core/notice.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Why no result file can be written at path, or nothing: its folder must exist
// and let this user make files in it, and whatever stands at the path now must
// be a plain file or a link to one (which is then written in its place) that
// this user may write, as the window's SAVE and print want it. What counts is
// the system's own answer for this user (so root may replace a read-only
// file, as it may from the window).
std::optional<QString> outputPathProblem(const QString& path);

// The calls that change names on the disk, each returning 0 or the system's
// error number. The system's own unless a test puts failures in.
struct NameCalls {
    std::function<int(const std::string& from, const std::string& to)> rename;
    std::function<int(const std::string& existing, const std::string& newName)> link;
};
NameCalls systemNameCalls();

// How long a hidden file of a run must have stood unchanged before a later
// run takes it for a leftover, besides finding it unlocked.
inline constexpr int leftoverAgeSeconds = 60;

// The result files of one run. Whatever is left of their hidden files when
// the set is destroyed is removed, but an earlier file that could not be put
// back, which stays under its hidden name and is said to do so.
class ResultFileSet {
public:
    explicit ResultFileSet(NameCalls calls = systemNameCalls());
    ~ResultFileSet();
    ResultFileSet(const ResultFileSet&) = delete;
    ResultFileSet& operator=(const ResultFileSet&) = delete;

    // Removes the hidden files that runs which never finished left beside the
    // file path reaches, under that file's name: a staging file or an earlier
    // file kept aside (".NAME.tessavox-" and up to eight letters and digits).
    // Only a plain file that no live run holds locked and that has not changed
    // for leftoverAgeSeconds by nowSeconds (since the epoch) is removed. One
    // line for each, for the log.
    QStringList removeLeftovers(const QString& path, long long nowSeconds);

    // Writes the bytes under a hidden name beside the file path reaches and
    // syncs them to the disk; false with the system's reason when it cannot.
    // option names the file in messages ("--csv").
    bool stage(const QString& option, const QString& path, QByteArrayView bytes, QString& reason);

    // Moves every staged file into place, in the order staged. When one
    // cannot be moved, those already moved are put back: an earlier file
    // takes its name again, a file that had none before is removed.
    struct Outcome {
        bool placed = false;     // every file is in place
        bool unchanged = false;  // not placed, and every path is as it was before
        // What to say: each failure with its reason, and when a path is no
        // longer as it was, what each path holds now.
        QStringList lines;
        // When not placed: the file that could not be put in place, by the
        // order it was staged in, and why.
        std::optional<std::size_t> failed;
        QString reason;
    };
    Outcome putInPlace();

private:
    struct File;
    void putBack(std::size_t failed, Outcome& outcome);

    NameCalls calls_;
    std::vector<std::unique_ptr<File>> files_;
};

// A file SAVE DATAFILE writes: what it is ("the data file"), its path as
// chosen and its whole content.
struct SavedFile {
    QString name;
    QString path;
    QByteArray bytes;
};

// Writes the files as SAVE DATAFILE does, all of them or none. A path where
// something other than a plain file stands, or a file this user may not
// write, is refused before anything is written. In a folder that takes no
// new file nothing can be staged beside an existing file, so there each file
// is written whole on its own, or over the earlier one in place, as one file
// alone always was. A file not written is told with its path and the reason
// (and, when the earlier files could not all be put back, what each path
// holds now); the files after it are not written.
std::optional<Notice> saveFileSet(const std::vector<SavedFile>& files, NameCalls calls = systemNameCalls());
