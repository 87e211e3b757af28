// The result files of a batch run. Their paths are checked before anything is
// sent to the bench: each must be a file this user may write, and no two of
// them, nor one of them and a file the run reads, may be one file under two
// names. At the end the files are written as a set: each under a hidden name
// beside its final one, synced to the disk, then all moved into place, with
// each earlier file kept under a hidden name until the last move has
// succeeded, so that a failed move puts the earlier files back.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Why no result file can be written at path, or nothing: its folder must exist
// and let this user make files in it, and whatever stands at the path now must
// be a plain file or a link to one (which is then written in its place) that
// this user may write, as the window's SAVE and print want it. What counts is
// the system's own answer for this user (so root may replace a read-only
// file, as it may from the window).
std::optional<QString> outputPathProblem(const QString& path);

// A file a run names, by what names it ("--csv", "--limits", "the settings
// file") and the path as given; and whether the run writes it or only reads it.
// A descriptor, when one is given, stands for the path: standard output is
// the file, pipe or terminal it reaches, and "-" or nothing names it.
struct NamedFile {
    QString name;
    QString path;
    bool written = true;
    int descriptor = -1;
};

// The first two files of the list that are one file under two names (a
// symbolic or hard link, a linked folder, /dev/stdout or /proc/self/fd/1 and
// standard output), at least one of them written, as a message naming both;
// or nothing. Existing files are one when they are the same file on the same
// device; a file not there yet is one with another when both are to be made
// under the same name in the same folder.
std::optional<QString> sameFileProblem(const std::vector<NamedFile>& files);

// The files of a run that no result file may be but itself: each result file
// by its option and path as given ("-" for standard output), the files the
// run reads, the station's test-history store with its companions (its
// write-ahead log, shared memory and journal), whatever the run records
// into, and standard output, which holds the JSON of "-" or else the summary.
struct RunFiles {
    std::vector<std::pair<QString, QString>> results;  // option, path; empty paths are not asked for
    QString limitsPath;
    QString settingsPath;
    QString historyStore;
    int standardOutput = -1;  // its descriptor; -1: the run's text goes elsewhere
};
// The first two of them that are one file under two names, as sameFileProblem says it.
std::optional<QString> runFilesProblem(const RunFiles& files);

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
    };
    Outcome putInPlace();

private:
    struct File;
    void putBack(std::size_t failed, Outcome& outcome);

    NameCalls calls_;
    std::vector<std::unique_ptr<File>> files_;
};
