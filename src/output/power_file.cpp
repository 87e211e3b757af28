// The power file, in the data file's own form: lines end in CR LF, texts are
// quoted, numbers bare (.0062946) so every CSV reader takes them.
#include "output/power_file.h"

#include "core/number_text.h"
#include "platform/whole_file.h"

#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>

namespace {

std::string field(const std::optional<double>& value, int digits)
{
    return value ? bareNumberText(*value, digits) : std::string();
}

}  // namespace

std::string powerFileText(const PowerSweep& sweep)
{
    std::string text = "\"Source Vrms\",\"Output Vrms\",\"Power W\",\"THD+N %\"\r\n";
    for (const PowerStep& step : sweep.steps) {
        text += bareNumberText(step.sourceVrms, 15) + ',' + field(step.outputVrms, 15) + ','
                + field(stepPowerW(step, sweep.loadOhms), 5) + ',' + field(step.thdPercent, 15) + "\r\n";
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
