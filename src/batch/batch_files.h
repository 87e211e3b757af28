// The result files of a batch run. They are checked before anything is sent
// to the bench; at the end each is written beside its final name and moved
// into place only once all of them are complete, so an earlier file of that
// name is replaced by a whole new one or not at all.
#pragma once

#include <QString>

#include <optional>

// Why no result file can be written at path, or nothing: its folder must exist
// and let this user make files in it, and whatever stands at the path now must
// be a plain file or a link to one (which is then written in its place).
std::optional<QString> outputPathProblem(const QString& path);

// A file written under a hidden name beside its final one, which it replaces
// when moved into place. Removed unless it was moved.
class StagedFile {
public:
    explicit StagedFile(const QString& finalPath);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Makes the empty file to write to; false with the reason when it cannot.
    bool create(QString& problem);
    const QString& path() const { return stagingPath_; }
    // Whether anything was written to it.
    bool holdsData() const;
    // Syncs it to the disk and puts it in place of the final file, giving it
    // that file's permissions when there was one; false with the reason when
    // it cannot.
    bool moveIntoPlace(QString& problem);

private:
    QString finalPath_;
    QString stagingPath_;
    bool moved_ = false;
};
