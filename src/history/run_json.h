// The JSON document of a run: what a batch run writes with --json, and what
// tessavox --history --run gives for any stored run, in the same form.
#pragma once

#include "results/run_record.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

// The form's version: 2 added the run's identity (formatVersion, runId,
// startUtc, endUtc, station, user, origin, link, simulated) and its outcome.
inline constexpr int runJsonFormatVersion = 2;

// The program and its version, the local time at the run's end (ISO 8601 with
// the offset from UTC) and its start and end in UTC, the run's identity, the
// inputs, the DUT texts, gain, source amplitude, SNR, every sweep point
// (index, frequency, level in dB, THD), the point nearest 1 kHz, flatness and
// THD maximum, the power sweep and the curves (each key only where the run
// has one), each limit's verdict, each limit mask's verdict ("masks": name,
// passed and the failures, each with its x in Hz or W, the value there and
// the mask's "low" and "high" where it sets them; the key only where the run
// had masks), the result ("pass" or "fail", as before outcomes were kept: a
// run without limits passes) and the outcome ("pass",
// "fail" or "untested"); and, each key only where the run has it, the
// operator ("operator"), the limits file ("limitsFile": "path", "sha256") and
// the test plan ("plan": "name", "sha256"), so that a run without them gives
// the same bytes as before they were kept.
QJsonObject runJson(const RunRecord& run);
// The same as indented text.
QByteArray runJsonText(const RunRecord& run);

// "2024-05-06T05:08:09.000Z": a moment as the history and the JSON write it,
// in UTC to the millisecond, so that its texts sort as its moments do.
QString utcText(std::int64_t utcMs);
