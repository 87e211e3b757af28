// A run's identity.
#include "history/run_identity.h"

#include "core/version.h"

#include <QUuid>

RunRecord beginRun(RunOrigin origin, const HistorySetup& setup, const QDateTime& start)
{
    RunRecord run;
    // Random (version 4): stations make IDs without asking anyone, and two
    // of them never make the same one.
    run.runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    run.version = programVersion;
    run.station = setup.station;
    run.user = operatingSystemUser();
    run.origin = origin;
    run.startUtcMs = start.toMSecsSinceEpoch();
    endRun(run, start);
    return run;
}

void endRun(RunRecord& run, const QDateTime& end)
{
    run.endUtcMs = end.toMSecsSinceEpoch();
    run.utcOffsetSeconds = end.offsetFromUtc();
}

RunLink runLinkOf(const TransportName& transport, std::int32_t gpibAddress)
{
    RunLink link;
    link.driver = transport.driver;
    link.where = transport.where;
    link.gpibAddress = gpibAddress;
    link.simulated = transport.driver == "simulator";
    return link;
}
