// The files of one unit, named from its serial number and the time its test
// started: "SN42_20261215T033012Z.csv" with the power file, the report and
// the JSON beside it, written into a results folder as one set. The serial is
// whatever the operator typed or a scanner sent, so the name made from it
// stays a plain name inside the folder, and a unit never takes the place of
// an earlier one.
#pragma once

#include "core/notice.h"
#include "output/result_file_set.h"
#include "results/measurement_record.h"
#include "results/run_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Longest part of a file name taken from the serial, in characters; a
// serial longer than any real one is cut there.
inline constexpr std::size_t maxSerialNameLength = 64;

// The serial as a part of a file name: blanks around it removed, every
// character but A-Z, a-z, 0-9, '.', '_' and '-' (a slash, a control
// character, a letter beyond ASCII) one '_', a leading '.' or '-' an '_' too
// (no hidden file, nothing a command takes for an option), cut to
// maxSerialNameLength. "no-serial" for a serial with nothing in it.
QString serialNamePart(std::string_view serial);

// The unit's stem: the serial's name part, '_', and the start in UTC to the
// second, "SN42_20261215T033012Z", so names sort by serial, then by time.
QString unitFileStem(std::string_view serial, const QDateTime& start);

// The paths of a unit's files under a stem in a folder.
struct UnitFilePaths {
    QString dataFile;    // STEM.csv
    QString powerFile;   // STEM-power.csv, as powerFilePath gives it for the data file
    QString reportFile;  // STEM.pdf
    QString jsonFile;    // STEM.json
};
UnitFilePaths unitFilePaths(const QString& folder, const QString& stem);

// Makes the folder, and the folders above it, where it is missing. Nothing
// when it is there; otherwise why it cannot be: "/srv/results could not be
// made: Permission denied", "/srv/results is a file, not a folder", "...
// is a link to nothing".
std::optional<QString> resultsFolderProblem(const QString& folder);

// A stem none of whose four files stands in the folder (a dangling link
// counts), nor is among taken (paths a run already writes): the stem itself,
// or else "STEM_2", "STEM_3" and so on, which list after it, in the order
// the units started. Its data file is made at once, empty,
// so that another run starting in the same second with the same serial finds
// it taken; the unit's set then replaces it. An empty stem and the reason
// when no file can be made there.
struct ClaimedStem {
    QString stem;
    QString problem;
};
ClaimedStem claimUnitStem(const QString& folder, const QString& stem, const QStringList& taken = {});

// Gives back a claim whose files were not written: its data file is removed
// while it is still the empty file the claim made.
void releaseUnitStem(const QString& folder, const QString& stem);

// The unit's files, in the order they are written: the data file as
// dataFileText writes it, the power file when the record holds a power
// sweep with steps, the report as a PDF file (empty bytes when its page could
// not be drawn, which a message has then said) and the JSON when json is not
// empty. run, when given, is the run the record was recorded as, which the
// report certifies.
std::vector<SavedFile> unitFileSet(const QString& folder, const QString& stem, const MeasurementRecord& record,
                                   const DutText& dut, const QByteArray& json, const RunRecord* run = nullptr);

// What became of a unit's files.
struct SavedUnitFiles {
    QString stem;                // the stem claimed; empty when none was
    std::vector<QString> paths;  // the files written, in order; empty when not
    std::optional<Notice> failure;
};

// Everything TEST AMPLIFIER does with a unit's files: the folder made where
// missing, the stem from the serial and the start claimed, and the set
// written with saveFileSet, all or none. A failure is a DataFileNotWritten
// notice naming the file and why (its folder that could not be made, a
// report page that could not be drawn, the system's reason), and leaves no
// file of the unit behind.
SavedUnitFiles saveUnitFiles(const QString& folder, std::string_view serial, const QDateTime& start,
                             const MeasurementRecord& record, const DutText& dut, const QByteArray& json,
                             const RunRecord* run = nullptr, NameCalls calls = systemNameCalls());
