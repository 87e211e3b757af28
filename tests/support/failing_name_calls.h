// Failures put into the renames of a set of result files, where the file
// system would not fail on its own.
#pragma once

#include "output/result_file_set.h"

#include <QString>

#include <functional>
#include <map>
#include <string>
#include <utility>

// The system's name calls, but that the renames to a file fail on the calls
// named: {"run.json", 1} -> EISDIR fails the first rename to run.json (which
// moves the new file in), {"run.json", 2} the second (which puts the earlier
// one back). Links fail with linkError unless it is 0. before runs ahead of
// every rename, with the name renamed to.
NameCalls failingNameCalls(std::map<std::pair<QString, int>, int> failures, int linkError = 0,
                           std::function<void(const std::string& to)> before = {});
