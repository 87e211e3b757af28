#include "batch/batch_host.h"

#include <QString>

#include <cstddef>
#include <variant>

BatchHost::BatchHost(const MeasurementRecord& record, BatchProgress& progress, const BatchConsole& console,
                     bool noPrompts)
    : record_(record), progress_(progress), console_(console), noPrompts_(noPrompts)
{
}

void BatchHost::recorded(const RecordEvent& event)
{
    if (const auto* started = std::get_if<record_event::SweepStarted>(&event))
        sweepPoints_ = int(started->planned.pointCount) + 1;
    else if (const auto* point = std::get_if<record_event::SweepPointTaken>(&event))
        progress_.points(point->index + 1, sweepPoints_);
    else if (const auto* step = std::get_if<record_event::PowerStepTaken>(&event); step && record_.powerSweep)
        progress_.steps(int(record_.powerSweep->steps.size()), step->step.thdPercent);
}

void BatchHost::tell(const Notices& notices)
{
    for (const Notice& notice : notices)
        progress_.message(noticeText(notice).text);
}

std::optional<int> BatchHost::ask(const Question& question)
{
    unanswered_ = question.text;
    if (noPrompts_ || !console_.in)
        return std::nullopt;
    std::string choices;
    for (std::size_t i = 0; i < question.choices.size(); ++i)
        choices += (i == 0 ? " [" : ", [") + std::to_string(i + 1) + "] " + question.choices[i];
    for (;;) {
        progress_.message("tessavox: " + question.text + choices);
        const std::optional<std::string> line = console_.in();
        if (!line)
            return std::nullopt;
        const QString answer = QString::fromStdString(*line).trimmed();
        for (std::size_t i = 0; i < question.choices.size(); ++i) {
            if (answer == QString::number(i + 1)
                || answer.compare(QString::fromStdString(question.choices[i]), Qt::CaseInsensitive) == 0) {
                unanswered_.reset();
                return int(i);
            }
        }
    }
}
