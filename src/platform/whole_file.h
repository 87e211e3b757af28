// Writing a file whole: the new content replaces the old only once all of it
// has reached the disk, so a full disk, a file size limit or a vanished folder
// leave the earlier file as it was. The data file, the settings file and a
// report printed to a PDF file are all written this way.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace platform {

struct WholeFileWrite {
    bool written = false;
    // The write failed after it had begun on the old file itself (there was no
    // room for a new file beside it), so the earlier content may be damaged.
    bool damaged = false;
    // Why it was not written, in the system's words: "No space left on device".
    QString reason;

    // The reason, and on a line of its own the warning about the old content
    // when it applies: the text a failure message shows below the path.
    QString explanation() const;
};

// Writes bytes as the whole content of the file at path, through a symbolic
// link to its target. Nothing is written where something other than a plain
// file stands at path (a folder, a named pipe, a device). Otherwise the bytes
// go to a new file beside the old one, are synced and then put in its place;
// where no file can be made beside it (a folder the user may not write to)
// an existing file is written over in place, which may damage it if that
// write fails in turn.
WholeFileWrite writeWholeFile(const QString& path, QByteArrayView bytes);

}  // namespace platform
