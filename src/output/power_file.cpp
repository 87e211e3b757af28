// The power file, in the data file's own form: lines end in CR LF, texts are
// quoted, numbers bare (.0062946) so every CSV reader takes them.
#include "output/power_file.h"

#include "core/number_text.h"
#include "platform/whole_file.h"
#include "results/measurement_record.h"

#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

// To five significant digits, correctly rounded (halfway cases to even), as
// the data file rounds its columns: 112.4850005 gives 112.49.
std::optional<double> fiveDigits(const std::optional<double>& value)
{
    if (!value || !(*value > 0) || !std::isfinite(*value))
        return value;
    return roundedTo(*value, 4 - int(std::floor(std::log10(*value))));
}

std::string field(const std::optional<double>& value)
{
    return value ? bareNumberText(*value, 15) : std::string();
}

}  // namespace

std::string powerFileText(const PowerSweep& sweep)
{
    std::string text = "\"Source Vrms\",\"Output Vrms\",\"Power W\",\"THD+N %\"\r\n";
    for (const PowerStep& step : sweep.steps) {
        text += field(step.sourceVrms) + ',' + field(step.outputVrms) + ','
                + field(fiveDigits(stepPowerW(step, sweep.loadOhms))) + ',' + field(step.thdPercent) + "\r\n";
    }
    return text;
}

QString powerFilePath(const QString& dataFilePath)
{
    const QFileInfo data(dataFilePath);
    const QString base = data.suffix().isEmpty() ? data.fileName() : data.completeBaseName();
    return QDir(data.path()).filePath(base + QStringLiteral("-power.csv"));
}

std::optional<Notice> writePowerFile(const QString& path, const PowerSweep& sweep)
{
    const std::string content = powerFileText(sweep);
    const platform::WholeFileWrite written =
        platform::writeWholeFile(path, QByteArrayView(content.data(), qsizetype(content.size())));
    if (written.written)
        return std::nullopt;
    return Notice::about(NoticeId::DataFileNotWritten, QDir::toNativeSeparators(path).toStdString(),
                         written.explanation().toStdString());
}
