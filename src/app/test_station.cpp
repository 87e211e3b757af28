// The station's setup in the settings file, and the limits of a run read
// with their hash.
#include "app/test_station.h"

#include "dut/settings_file.h"

#include <QDir>
#include <QFileInfo>

StationSetup loadStationSetup(const std::string& settingsPath)
{
    StationSetup setup;
    if (settingsPath.empty())
        return setup;
    const auto read = [&](const char* key) { return readSetting(settingsPath, stationSection, key, ""); };
    setup.operatorName = read("Operator");
    setup.phases = readPhases(settingsPath);
    setup.resultsFolder = read("ResultsFolder");
    setup.limitsPath = read("LimitsFile");
    setup.planPath = read("PlanFile");
    setup.planLocked = read("PlanLocked") == "1" && !setup.planPath.empty();
    return setup;
}

std::optional<std::string> storeStationSetup(const std::string& settingsPath, const StationSetup& setup)
{
    if (settingsPath.empty())
        return std::nullopt;  // no settings file in this run: the setup lives in memory only
    const SettingsWrite phases = writePhases(settingsPath, setup.phases);
    if (!phases.written)
        return phases.problem;
    const SettingsWrite written = writeSettings(settingsPath, stationSection,
                                                {{"Operator", setup.operatorName},
                                                 {"ResultsFolder", setup.resultsFolder},
                                                 {"LimitsFile", setup.limitsPath},
                                                 {"PlanFile", setup.planPath},
                                                 {"PlanLocked", setup.planLocked ? "1" : "0"}});
    if (written.written)
        return std::nullopt;
    return written.problem;
}

QString defaultResultsFolder()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("Tessavox results"));
}

QString resultsFolderOf(const StationSetup& setup)
{
    return setup.resultsFolder.empty() ? defaultResultsFolder() : QString::fromStdString(setup.resultsFolder);
}

LimitsLoad loadLimits(const std::string& path)
{
    LimitsLoad load;
    if (path.empty())
        return load;
    const QString file = QString::fromStdString(path);
    LimitsRead read = readLimitsFile(file);
    if (!read.error.isEmpty()) {
        load.error = read.error;
        return load;
    }
    load.loaded.path = QFileInfo(file).absoluteFilePath().toStdString();
    load.loaded.limits = std::move(read.limits);
    load.loaded.masks = std::move(read.masks);
    load.loaded.sha256 = read.sha256;
    return load;
}
