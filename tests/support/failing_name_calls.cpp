/*
 * Wraps the system's name calls so that chosen renames fail. Each rename is counted by the file
 * name it renames to, and when that name and count appear in the failures map, the mapped value is
 * returned instead of renaming.
 */
#include "failing_name_calls.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

NameCalls failingNameCalls(std::map<std::pair<QString, int>, int> failures, int linkError,
                           std::function<void(const std::string& to)> before)
{
    NameCalls calls = systemNameCalls();
    auto counts = std::make_shared<std::map<QString, int>>();
    calls.rename = [failures = std::move(failures), before = std::move(before), counts,
                    system = systemNameCalls()](const std::string& from, const std::string& to) {
        if (before)
            before(to);
        const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(to))).fileName();
        // counts is shared, so every copy of the returned calls keeps one tally; a second rename
        // to run.json gives count 2.
        const int count = ++(*counts)[name];
        if (const auto failure = failures.find({name, count}); failure != failures.end())
            return failure->second;
        return system.rename(from, to);
    };
    if (linkError != 0)
        calls.link = [linkError](const std::string&, const std::string&) { return linkError; };
    return calls;
}
