// The data file: the results of the last tests as a comma-separated text file,
// eight header lines and then one line per sweep point (without a sweep, one
// line whose values were not measured), from the record.
#pragma once

#include "core/notice.h"
#include "results/measurement_record.h"

#include <QString>

#include <optional>
#include <string>

// The file's text for the record and the DUT texts, stamped with the local
// time and date now.
std::string dataFileText(const MeasurementRecord& record, const DutText& dut);

// Writes the file. An existing file is replaced only once the new content is
// complete, or, in a folder that takes no new file, written over in place. A
// path where something other than a plain file stands (a folder, a named pipe,
// a device) is left alone. A file that cannot be written is told, with the
// path and the reason, and whether the earlier content may have been damaged.
std::optional<Notice> writeDataFile(const QString& path, const MeasurementRecord& record, const DutText& dut);
