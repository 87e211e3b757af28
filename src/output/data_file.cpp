// The data file. Lines end in CR LF; texts are quoted, with a quote inside
// doubled so any CSV reader reads back what was written, and a line break
// inside one a blank, so every record stays on its line; numbers are bare
// (.05, -6.021) and rounded as each column needs; a value that was not
// measured is an empty field.
#include "output/data_file.h"

#include "core/number_text.h"
#include "core/one_line.h"
#include "core/version.h"
#include "platform/host.h"
#include "platform/whole_file.h"
#include "results/figure_text.h"

#include <QByteArrayView>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

std::string csvText(std::string_view text)
{
    std::string field = "\"";
    for (const char c : oneLine(text)) {
        field += c;
        if (c == '"')
            field += '"';
    }
    return field + '"';
}

std::string line(std::initializer_list<std::string> fields)
{
    std::string text;
    bool first = true;
    for (const std::string& field : fields) {
        if (!std::exchange(first, false))
            text += ',';
        text += field;
    }
    return text + "\r\n";
}

}  // namespace

std::string dataFileText(const MeasurementRecord& record, const DutText& dut)
{
    // The time is read first, then the date.
    const QString time = platform::localDateTime().time().toString(QStringLiteral("HH:mm:ss"));
    const QString date = platform::localDateTime().date().toString(QStringLiteral("MM-dd-yyyy"));

    std::string text;
    text += line({csvText(time.toStdString()), csvText(date.toStdString()), csvText(programVersion)});
    text += line({csvText("model"), csvText(dut.model)});
    text += line({csvText("serial"), csvText(dut.serial)});
    text += line({csvText("comments"), csvText(dut.comments)});
    text += line({csvText("gain"), fileFigureText(record.gain)});
    const std::optional<double> ratio =
        record.snrText.empty() ? std::nullopt : std::optional<double>(numericValue(record.snrText));
    text += line({csvText("s/n ratio"), fileFigureText(ratio), csvText("dB")});
    // The rows of the stored sweeps' plan, which "points" names by the index
    // of the last, so a reader takes "points" + 1 lines. Without a sweep (a
    // gain or S/N alone) the file keeps that form: "points" 0 and point 0's
    // line, every value in it not measured. The table ends at index 255
    // whatever a refused plan left.
    if (!record.sweepPlan) {
        text += line({csvText("points"), bareNumberText(0, 7)});
        text += line({csvText("Freq Hz"), csvText("Amp dB"), csvText("THD %")});
        text += line({std::string(), std::string(), std::string()});
        return text;
    }
    const std::size_t lastPoint = lastStoredPoint(*record.sweepPlan);
    text += line({csvText("points"), bareNumberText(double(lastPoint), 7)});
    text += line({csvText("Freq Hz"), csvText("Amp dB"), csvText("THD %")});
    for (std::size_t i = 0; i <= lastPoint; ++i) {
        const RoundedPoint point = roundedPoint(record, i);
        text += line(
            {fileFigureText(point.frequencyHz), fileFigureText(point.levelDb), fileFigureText(point.thdPercent)});
    }
    return text;
}

std::optional<Notice> writeDataFile(const QString& path, const MeasurementRecord& record, const DutText& dut)
{
    const std::string content = dataFileText(record, dut);
    // Written beside the old file and renamed over it only when complete, so a
    // failed save leaves the previous file as it was.
    const platform::WholeFileWrite written =
        platform::writeWholeFile(path, QByteArrayView(content.data(), qsizetype(content.size())));
    if (written.written)
        return std::nullopt;
    return Notice::about(NoticeId::DataFileNotWritten, QDir::toNativeSeparators(path).toStdString(),
                         written.explanation().toStdString());
}
