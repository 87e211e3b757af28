// The files of a batch run that must not be one file under two names. Their
// paths are checked before anything is sent to the bench: no two result
// files, nor one of them and a file the run reads or keeps, may be one file.
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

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
