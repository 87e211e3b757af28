// Starting, reading and ending tessavox-sim for the tests.
#include "sim_process.h"

#include <utility>

SimProcess::SimProcess(QString program) : program_(std::move(program)) {}

SimProcess::~SimProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(limitMs);
    }
}

QString SimProcess::start(SimServes serves, QStringList arguments)
{
    arguments.prepend(serves == SimServes::Pty ? QStringLiteral("--pty") : QStringLiteral("--tcp"));
    if (serves == SimServes::Tcp)
        arguments.insert(1, QStringLiteral("0"));
    process_.setProcessChannelMode(captureErrors_ ? QProcess::SeparateChannels
                                                  : QProcess::ForwardedErrorChannel);
    process_.start(program_, arguments);
    if (!process_.waitForStarted(limitMs))
        return {};
    while (!process_.canReadLine())
        if (!process_.waitForReadyRead(limitMs))
            return {};
    const QString line = QString::fromLocal8Bit(process_.readLine()).trimmed();
    const QString prefix = serves == SimServes::Pty ? QStringLiteral("PTY ") : QStringLiteral("TCP ");
    return line.startsWith(prefix) ? line.mid(prefix.size()) : QString();
}

bool SimProcess::endedCleanly()
{
    return process_.waitForFinished(limitMs) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
}

bool SimProcess::terminate()
{
    process_.terminate();
    return endedCleanly();
}
