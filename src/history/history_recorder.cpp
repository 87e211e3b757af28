// Recording and sending, over a connection opened for the occasion: a run
// is recorded a few times an hour, and no connection is held in between.
#include "history/history_recorder.h"

#include "history/history_database.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Sends the outbox from the station's store to the shared database. Returns
// whether the run of that ID (if one is named, and queued before) is there
// now, sent by this process or by another of the station.
bool sendOutbox(HistoryDatabase& local, HistoryDatabase& shared, SendReport& report, const std::string& runId = {})
{
    bool runSent = false;
    const std::optional<std::vector<std::string>> queued = local.queued();
    if (!queued) {
        report.problem = local.problem();
        return false;
    }
    report.waiting = int(queued->size());
    // Queued by this process, and gone from the outbox already: another
    // process of the station sent it meanwhile.
    if (!runId.empty() && std::find(queued->begin(), queued->end(), runId) == queued->end())
        runSent = true;
    for (const std::string& id : *queued) {
        const std::optional<RunRecord> run = local.read(id);
        if (!run) {
            // Queued but not there: nothing to send, and nothing to wait for.
            if (local.problem().isEmpty() && local.unqueue(id))
                --report.waiting;
            else
                report.problem = local.problem();
            continue;
        }
        if (!shared.store(*run)) {
            report.problem = shared.problem();
            // One that refused a run may take the next; one that went away,
            // did not answer in time or was stopped takes no more now.
            if (shared.unanswered())
                break;
            continue;
        }
        // Held there now; should this fail, the next send finds it stored.
        local.unqueue(id);
        ++report.sent;
        --report.waiting;
        runSent = runSent || id == runId;
    }
    return runSent;
}

}  // namespace

namespace {

Notices recordedRun(const HistorySetup& setup, const RunRecord& run, const std::atomic<bool>* stop)
{
    const std::string localPlace = setup.localStore.toStdString();
    switch (setup.kind) {
    case HistoryKind::None:
        return {};
    case HistoryKind::Local: {
        HistoryDatabase local;
        if (local.openLocal(setup.localStore, setup.limits.statement) && local.prepare() && local.store(run))
            return {};
        return {Notice::about(NoticeId::HistoryNotRecorded, localPlace, local.problem().toStdString())};
    }
    case HistoryKind::Shared:
        break;
    }

    HistoryDatabase local;
    const bool kept =
        local.openLocal(setup.localStore, setup.limits.statement) && local.prepare() && local.store(run, true);
    const QString localProblem = local.problem();
    if (setup.sharedRefused) {
        if (kept)
            return {*setup.sharedRefused};
        return {*setup.sharedRefused,
                Notice::about(NoticeId::HistoryNotRecorded, localPlace, localProblem.toStdString())};
    }

    const std::string sharedPlace = setup.shared.shown().toStdString();
    HistoryDatabase shared;
    SendReport report;
    bool sent = false;
    if (!shared.openShared(setup.shared, setup.limits, stop) || !shared.prepare())
        report.problem = shared.problem();
    else if (kept)
        sent = sendOutbox(local, shared, report, run.runId);
    else if (!(sent = shared.store(run)))
        report.problem = shared.problem();
    if (sent)
        return {};
    if (kept && stop && stop->load())
        return {Notice::about(NoticeId::HistorySendStopped, sharedPlace, {})};
    if (kept)
        return {Notice::about(NoticeId::HistoryKeptLocally, sharedPlace, report.problem.toStdString())};
    return {Notice::about(NoticeId::HistoryNotRecorded, sharedPlace,
                          report.problem.toStdString() + "; on this station, " + localPlace + ": "
                              + localProblem.toStdString())};
}

}  // namespace

Notices recordRun(const HistorySetup& setup, const RunRecord& run, const std::atomic<bool>* stop)
{
    Notices notices;
    if (setup.limitRefused)
        notices.push_back(*setup.limitRefused);
    for (Notice& notice : recordedRun(setup, run, stop))
        notices.push_back(std::move(notice));
    return notices;
}

SendReport sendQueuedRuns(const HistorySetup& setup)
{
    SendReport report;
    if (setup.kind != HistoryKind::Shared || setup.sharedRefused)
        return report;
    // A station that never kept a run has nothing waiting.
    if (!QFileInfo::exists(setup.localStore)) {
        HistoryDatabase shared;
        report.reached = shared.openShared(setup.shared, setup.limits) && shared.prepare();
        report.problem = shared.problem();
        return report;
    }
    HistoryDatabase local;
    if (!local.openLocal(setup.localStore, setup.limits.statement) || !local.prepare()) {
        report.problem = local.problem();
        return report;
    }
    HistoryDatabase shared;
    if (!shared.openShared(setup.shared, setup.limits) || !shared.prepare()) {
        report.problem = shared.problem();
        const std::optional<std::vector<std::string>> queued = local.queued();
        report.waiting = queued ? int(queued->size()) : 0;
        return report;
    }
    report.reached = true;
    sendOutbox(local, shared, report);
    return report;
}
