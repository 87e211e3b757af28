// The power file, in the data file's own form: lines end in CR LF, texts are
// quoted, numbers bare (.0062946) so every CSV reader takes them.
#include "output/power_file.h"

#include "platform/whole_file.h"
#include "results/figure_text.h"

#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>

std::string powerFileText(const PowerSweep& sweep)
{
    std::string text = "\"Source Vrms\",\"Output Vrms\",\"Power W\",\"THD+N %\"\r\n";
    for (const PowerStep& step : sweep.steps) {
        // The power to five significant digits: 112.4850005 W gives 112.49.
        text += fileFigureText(step.sourceVrms) + ',' + fileFigureText(step.outputVrms) + ','
                + fileFigureText(roundedPowerW(stepPowerW(step, sweep.loadOhms))) + ','
                + fileFigureText(step.thdPercent) + "\r\n";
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
