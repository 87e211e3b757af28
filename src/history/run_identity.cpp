// A run's identity.
#include "history/run_identity.h"

#include "core/version.h"
#include "link/d2xx_driver.h"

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

RunLink runLinkOf(const LinkOptions& options, std::int32_t deviceIndex, std::int32_t gpibAddress)
{
    RunLink link;
    link.gpibAddress = gpibAddress;
    switch (options.reach) {
    case LinkOptions::Reach::Simulator:
        link.driver = "simulator";
        link.where = "built-in";
        link.simulated = true;
        break;
    case LinkOptions::Reach::Port:
        link.driver = "port";
        link.where = options.portName.toStdString();
        break;
    case LinkOptions::Reach::Tcp:
        link.driver = "tcp";
        link.where = QStringLiteral("%1:%2").arg(options.tcpHost).arg(options.tcpPort).toStdString();
        break;
    case LinkOptions::Reach::Default:
        link.driver = D2xxDriver().loaded() ? "d2xx" : "serial";
        link.where = "device " + std::to_string(deviceIndex);
        break;
    }
    return link;
}
