#include "program_process.h"

#include "scratch_home.h"

void startChild(QProcess& process, const QString& program, const QStringList& arguments, const ChildSetup& setup)
{
    QProcessEnvironment environment = scratchEnvironment(setup.folder, setup.data);
    for (const QString& name : setup.unset)
        environment.remove(name);
    environment.insert(setup.extra);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(setup.folder);
    if (setup.prepare)
        setup.prepare(process);
    process.start(program, arguments);
}

Finished finishChild(QProcess& process, int limitMs)
{
    Finished finished;
    finished.started = process.waitForStarted(limitMs);
    if (!process.waitForFinished(limitMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(limitMs);
        return finished;
    }
    finished.exitCode = process.exitCode();
    finished.out = process.readAllStandardOutput();
    finished.err = process.readAllStandardError();
    return finished;
}

Finished runChild(const QString& program, const QStringList& arguments, const ChildSetup& setup)
{
    QProcess process;
    startChild(process, program, arguments, setup);
    return finishChild(process, setup.limitMs);
}
