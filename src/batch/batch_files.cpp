// Telling two names of one file apart from two files, among the files a
// batch run names.
#include "batch/batch_files.h"

#include "core/one_line.h"
#include "history/history_place.h"
#include "platform/file_identity.h"

namespace {

// "--csv run.csv": an option with its path, the path's control characters spelled out.
QString named(const QString& option, const QString& path)
{
    return option + QLatin1Char(' ') + QString::fromStdString(visibleControls(path.toStdString()));
}

}  // namespace

std::optional<QString> sameFileProblem(const std::vector<NamedFile>& files)
{
    std::vector<std::optional<platform::FileIdentity>> identities;
    for (const NamedFile& file : files)
        identities.push_back(file.descriptor >= 0 ? platform::descriptorIdentity(file.descriptor)
                                                  : platform::fileIdentity(file.path));
    const auto label = [](const NamedFile& file) {
        const QString text = file.path.isEmpty() ? file.name : named(file.name, file.path);
        return file.descriptor >= 0 && !file.path.isEmpty() ? text + QStringLiteral(" (standard output)") : text;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            // Two names of a file that is only read do no harm.
            if ((files[i].written || files[k].written) && identities[i] && identities[k]
                && *identities[i] == *identities[k])
                return QStringLiteral("%1 and %2 are one file under two names")
                    .arg(label(files[k]), label(files[i]));
        }
    }
    return std::nullopt;
}

std::optional<QString> runFilesProblem(const RunFiles& run)
{
    std::vector<NamedFile> files;
    // The files kept first, so that a message names the kept file before the result.
    for (const QString& path : localStoreFiles(run.historyStore))
        files.push_back({QStringLiteral("the test history's store"), path, false});
    if (!run.limitsPath.isEmpty())
        files.push_back({QStringLiteral("--limits"), run.limitsPath, false});
    if (!run.settingsPath.isEmpty())
        files.push_back({QStringLiteral("the settings file"), run.settingsPath, false});
    bool standardOutputAsked = false;
    for (const auto& [option, path] : run.results) {
        if (path.isEmpty())
            continue;
        if (path == QLatin1String("-")) {
            standardOutputAsked = true;
            if (run.standardOutput >= 0)
                files.push_back({option, path, true, run.standardOutput});
            continue;
        }
        files.push_back({option, path});
    }
    // Without "-" standard output holds the summary, which a result file
    // written over the same file would take the place of.
    if (!standardOutputAsked && run.standardOutput >= 0)
        files.push_back({QStringLiteral("standard output"), {}, true, run.standardOutput});
    return sameFileProblem(files);
}

