#include "scratch_home.h"

#include <QFile>

namespace {

QString configHome(const QString& folder)
{
    return folder + QStringLiteral("/config");
}

QString configDirs(const QString& folder)
{
    return folder + QStringLiteral("/xdg");
}

}  // namespace

void useScratchXdgHome(const QString& folder, const QString& data)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome(folder)));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configDirs(folder)));
    if (!data.isEmpty())
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
}

QProcessEnvironment scratchEnvironment(const QString& folder, const QString& data)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), folder);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome(folder));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), configDirs(folder));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.isEmpty() ? folder + QStringLiteral("/data") : data);
    return environment;
}
