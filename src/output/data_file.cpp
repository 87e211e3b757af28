// The data file. Lines end in CR LF; texts are quoted, with a quote inside
// doubled so any CSV reader reads back what was written; numbers are bare
// (.05, -6.021) and rounded as each column needs.
#include "output/data_file.h"

#include "core/bench_state.h"
#include "core/control_ids.h"
#include "core/number_text.h"
#include "dut/dut_text.h"
#include "platform/dialog_window.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "platform/whole_file.h"

#include <QByteArrayView>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace {


std::string csvText(std::string_view text)
{
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        if (c == '"')
            field += '"';
    }
    return field + '"';
}

std::string number(double value)
{
    return bareNumberText(value, 15);
}

// To the given number of decimals, halfway cases to even: 20.25 gives 20.2.
double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return roundToWhole(value * scale) / scale;
}

std::string line(std::initializer_list<std::string> fields)
{
    std::string text;
    for (const std::string& field : fields) {
        if (!text.empty())
            text += ',';
        text += field;
    }
    return text + "\r\n";
}

std::string dataFileText()
{
    // The time is read first, then the date.
    const QString time = platform::localDateTime().time().toString(QStringLiteral("HH:mm:ss"));
    const QString date = platform::localDateTime().date().toString(QStringLiteral("MM-dd-yyyy"));

    const TestSettings& settings = benchState.testSettings;
    const DutText& dut = benchState.dutText;
    // The table ends at index 255 whatever a refused plan left in pointCount;
    // "points" names the last line written, so the file stays whole in itself.
    const std::size_t lastPoint = std::min<std::size_t>(settings.pointCount, sweepTableSize - 1);

    std::string text;
    text += line({csvText(time.toStdString()), csvText(date.toStdString()), csvText("1.48")});
    text += line({csvText("model"), csvText(dut.model)});
    text += line({csvText("serial"), csvText(dut.serial)});
    text += line({csvText("comments"), csvText(dut.comments)});
    text += line({csvText("gain"), number(benchState.gain)});
    text += line({csvText("s/n ratio"), number(numericValue(benchState.snrText)), csvText("dB")});
    text += line({csvText("points"), bareNumberText(double(lastPoint), 7)});
    text += line({csvText("Freq Hz"), csvText("Amp dB"), csvText("THD %")});
    for (std::size_t i = 0; i <= lastPoint; ++i) {
        const SweepPoint& point = benchState.sweepTable[i];
        const double dB = 20 * log10OrZero(point.level / settings.outputLevel);
        text += line({number(roundedTo(point.frequencyHz, 1)), number(roundedTo(dB, 3)),
                      number(roundedTo(point.thdPercent, 4))});
    }
    return text;
}

void reportFailure(const QString& path, const QString& reason)
{
    const QString text = QStringLiteral("The data file could not be written:\n%1\n%2")
                             .arg(QDir::toNativeSeparators(path), reason);
    platform::showMessage(text.toStdString(), std::nullopt);
}

}  // namespace

void writeDataFile(const QString& path)
{
    const std::string content = dataFileText();
    // Written beside the old file and renamed over it only when complete, so a
    // failed save leaves the previous file as it was.
    const platform::WholeFileWrite written =
        platform::writeWholeFile(path, QByteArrayView(content.data(), qsizetype(content.size())));
    if (!written.written)
        reportFailure(path, written.explanation());
}

void saveDataFile(platform::DialogWindow& window)
{
    platform::Prompt prompt;
    prompt.kind = platform::Prompt::Kind::SaveFile;
    prompt.filters = QStringList{QStringLiteral("CSV files (*.CSV)"), QStringLiteral("Text files (*.TXT)"),
                                 QStringLiteral("All files (*.*)")};
    prompt.defaultExtension = QStringLiteral("csv");
    prompt.owner = &window;
    const QString path = platform::ask(prompt);
    if (path.isEmpty())
        return;
    benchState.snrText = window.text(control::snrReadout);
    editDutData(window);  // its result does not matter: the file is written either way
    writeDataFile(path);
}
