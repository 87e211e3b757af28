// Reading runs back for a run that draws them.
#include "history/stored_runs.h"

#include "core/one_line.h"
#include "history/history_database.h"

#include <QFileInfo>

#include <optional>

namespace {

QString shown(const std::string& text)
{
    return QString::fromStdString(visibleControls(text));
}

// One place runs are read from: opened on first use.
class Place {
public:
    Place(const HistorySetup& setup, bool shared) : setup_(setup), shared_(shared) {}

    QString name() const
    {
        return shared_ ? setup_.shared.shown() : QString::fromStdString(visibleControls(setup_.localStore.toStdString()));
    }

    // The run, or none with an empty problem when the place has no such run.
    std::optional<RunRecord> read(const std::string& runId, QString& problem)
    {
        // A station that never recorded a run has none, and gets no store made by looking.
        if (!shared_ && (setup_.localStore.isEmpty() || !QFileInfo::exists(setup_.localStore)))
            return std::nullopt;
        if (!opened_) {
            const bool open = shared_ ? database_.openShared(setup_.shared, setup_.limits)
                                      : database_.openLocal(setup_.localStore, setup_.limits.statement);
            if (!open || !database_.prepare()) {
                problem = QStringLiteral("the test history at %1 could not be read: %2").arg(name(), database_.problem());
                return std::nullopt;
            }
            opened_ = true;
        }
        std::optional<RunRecord> run = database_.read(runId);
        if (!run && !database_.problem().isEmpty())
            problem = QStringLiteral("the test history at %1 could not be read: %2").arg(name(), database_.problem());
        return run;
    }

private:
    const HistorySetup& setup_;
    bool shared_;
    bool opened_ = false;
    HistoryDatabase database_;
};

}  // namespace

StoredRunsRead readStoredRuns(const HistorySetup& setup, const std::vector<std::string>& runIds)
{
    StoredRunsRead read;
    if (runIds.empty())
        return read;
    if (setup.kind == HistoryKind::None) {
        read.problem = QStringLiteral("--reference %1: no test history is kept here (results none)")
                           .arg(shown(runIds.front()));
        return read;
    }
    std::optional<Place> shared;
    if (setup.kind == HistoryKind::Shared && !setup.sharedRefused)
        shared.emplace(setup, true);
    Place local(setup, false);
    for (const std::string& id : runIds) {
        QString problem;
        std::optional<RunRecord> run = shared ? shared->read(id, problem) : std::nullopt;
        // Not sent yet, it still waits in the station's outbox.
        if (!run && problem.isEmpty())
            run = local.read(id, problem);
        if (!problem.isEmpty()) {
            read.problem = QStringLiteral("--reference %1: %2").arg(shown(id), problem);
            read.runs.clear();
            return read;
        }
        if (!run) {
            read.problem = QStringLiteral("--reference %1: no such run in the test history at %2")
                               .arg(shown(id), shared ? shared->name() : local.name());
            read.runs.clear();
            return read;
        }
        read.runs.push_back(std::move(*run));
    }
    return read;
}
