// SAVE DATAFILE: the results of the last tests as a comma-separated text file,
// eight header lines and then one line per sweep point.
#pragma once

#include <QString>

namespace platform {
class DialogWindow;
}

// The whole action: the save-file dialog (cancelling it ends everything), the
// signal-to-noise readout into snrText, the "DUT Data" dialog, then the file.
void saveDataFile(platform::DialogWindow& window);

// Writes the file from the bench state as it is now. An existing file is
// replaced only once the new content is complete, or, in a folder that takes
// no new file, written over in place. A path where something other than a
// plain file stands (a folder, a named pipe, a device) is left alone. A file
// that cannot be written is reported in a message that names the path and the
// reason, and says when the earlier content may have been damaged.
void writeDataFile(const QString& path);
