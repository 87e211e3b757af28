// The history's rows: a run written in one transaction with the rows of its
// points, limits, power sweep, curves and masks, read back whole, and listed; and the
// station's outbox. Times are ISO 8601 texts in UTC to the millisecond
// ("2024-05-06T05:08:09.000Z"), which sort as the moments they name, in
// either database and in a person's query.
#include "history/history_database.h"

#include "core/number_text.h"
#include "history/run_json.h"
#include "results/figure_text.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <map>
#include <utility>

namespace {

// The schema's steps that made the tables a run's read looks in beyond its
// first: a store of an older version is read without them.
constexpr int powerSweepVersion = 3;
constexpr int curvesVersion = 4;
// The step that gave the runs table the run's operator and the files it was
// set by.
constexpr int traceVersion = 5;
// The step that made the masks' tables.
constexpr int masksVersion = 6;

// The most values one statement to a shared database carries. Qt's driver
// writes them into the statement's text today, but PostgreSQL binds no more
// than 65535 parameters where a driver sends them apart, and a curve of any
// length must be kept.
constexpr qsizetype maxParameters = 30000;

// A text as stored. PostgreSQL's text holds no NUL, which a DUT text read
// from a file might: it is stored as U+FFFD, so the run is never refused.
QVariant textValue(const std::string& utf8)
{
    QString text = QString::fromStdString(utf8);
    text.replace(QChar(0), QChar(0xFFFD));
    return text;
}

QVariant optionalValue(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant();
}

std::optional<double> optionalDouble(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

std::string utf8(const QVariant& value)
{
    return value.toString().toStdString();
}

std::int64_t utcMsOf(const QVariant& value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// The runs table's columns in a schema of the version, in the order runValues
// gives and runFrom reads them.
QStringList runColumns(int version)
{
    static const QStringList firstColumns = {
        "run_id", "started_utc", "ended_utc", "utc_offset_s", "program_version", "station", "os_user",
        "origin", "link_driver", "link_where", "gpib_address", "simulated",
        "heading", "model", "serial", "comments",
        "output_level_vrms", "load_ohms", "start_frequency", "stop_frequency", "points_per_decade",
        "point_count", "thd_scale_percent", "response_max_db", "response_min_db",
        "gain", "source_amplitude", "snr_text", "snr_db",
        "sweep_start_frequency", "sweep_stop_frequency", "sweep_points_per_decade", "sweep_point_count",
        "sweep_output_level_vrms", "response_sweeps", "thd_sweeps",
        "reference_point", "flatness_db", "thd_max_percent", "outcome"};
    static const QStringList traceColumns = {"operator_name", "limits_path", "limits_sha256", "plan_name",
                                             "plan_sha256"};
    return version >= traceVersion ? firstColumns + traceColumns : firstColumns;
}

// Whether the run holds what only the runs table of traceVersion has room for.
bool traced(const RunRecord& run)
{
    return !run.operatorName.empty() || !run.limitsPath.empty() || !run.limitsSha256.empty()
           || !run.planName.empty() || !run.planSha256.empty();
}

QList<QVariant> runValues(const RunRecord& run, int version)
{
    const MeasurementRecord& record = run.record;
    const TestSettings& settings = record.settings;
    const std::optional<SweepPlan>& plan = record.sweepPlan;
    const SweepFigures figures = sweepFigures(record);
    QList<QVariant> values = {
        textValue(run.runId), utcText(run.startUtcMs), utcText(run.endUtcMs), run.utcOffsetSeconds,
        textValue(run.version), textValue(run.station), textValue(run.user),
        textValue(std::string(originName(run.origin))), textValue(run.link.driver), textValue(run.link.where),
        run.link.gpibAddress, int(run.link.simulated),
        textValue(run.dut.heading), textValue(run.dut.model), textValue(run.dut.serial),
        textValue(run.dut.comments),
        settings.outputLevel, textValue(settings.loadResistanceText), textValue(settings.startFrequencyText),
        textValue(settings.stopFrequencyText), int(settings.pointsPerDecade), int(settings.pointCount),
        settings.thdScaleMax, settings.responseMaxScale, settings.responseMinScale,
        optionalValue(record.gain), textValue(record.sourceAmplitudeText), textValue(record.snrText),
        record.snrText.empty() ? QVariant() : QVariant(numericValue(record.snrText)),
        plan ? textValue(plan->startFrequencyText) : QVariant(),
        plan ? textValue(plan->stopFrequencyText) : QVariant(),
        plan ? QVariant(int(plan->pointsPerDecade)) : QVariant(),
        plan ? QVariant(int(plan->pointCount)) : QVariant(),
        plan ? QVariant(plan->outputLevel) : QVariant(),
        record.responseSweepCount, record.thdSweepCount,
        plan ? QVariant(qint64(figures.referencePoint)) : QVariant(),
        optionalValue(shownValue(figures.flatnessDb, levelFigureText)),
        optionalValue(shownValue(figures.thdMaxPercent, thdFigureText)),
        textValue(std::string(outcomeName(run.outcome()))),
    };
    if (version >= traceVersion)
        values << textValue(run.operatorName) << textValue(run.limitsPath) << textValue(run.limitsSha256)
               << textValue(run.planName) << textValue(run.planSha256);
    return values;
}

RunRecord runFrom(const QSqlQuery& query, int version)
{
    int column = 0;
    const auto next = [&query, &column] { return query.value(column++); };
    RunRecord run;
    run.runId = utf8(next());
    run.startUtcMs = utcMsOf(next());
    run.endUtcMs = utcMsOf(next());
    run.utcOffsetSeconds = next().toInt();
    run.version = utf8(next());
    run.station = utf8(next());
    run.user = utf8(next());
    run.origin = originNamed(utf8(next())).value_or(RunOrigin::Batch);
    run.link.driver = utf8(next());
    run.link.where = utf8(next());
    run.link.gpibAddress = next().toInt();
    run.link.simulated = next().toInt() != 0;
    run.dut.heading = utf8(next());
    run.dut.model = utf8(next());
    run.dut.serial = utf8(next());
    run.dut.comments = utf8(next());
    MeasurementRecord& record = run.record;
    TestSettings& settings = record.settings;
    settings.outputLevel = next().toDouble();
    settings.loadResistanceText = utf8(next());
    settings.startFrequencyText = utf8(next());
    settings.stopFrequencyText = utf8(next());
    settings.pointsPerDecade = std::uint16_t(next().toInt());
    settings.pointCount = std::uint16_t(next().toInt());
    settings.thdScaleMax = next().toDouble();
    settings.responseMaxScale = next().toDouble();
    settings.responseMinScale = next().toDouble();
    record.gain = optionalDouble(next());
    record.sourceAmplitudeText = utf8(next());
    record.snrText = utf8(next());
    next();  // snr_db: the text's value, for a person's query
    const QVariant planStart = next();
    const QVariant planStop = next();
    const QVariant planPerDecade = next();
    const QVariant planCount = next();
    const QVariant planLevel = next();
    if (!planStart.isNull()) {
        SweepPlan plan;
        plan.startFrequencyText = utf8(planStart);
        plan.stopFrequencyText = utf8(planStop);
        plan.pointsPerDecade = std::uint16_t(planPerDecade.toInt());
        plan.pointCount = std::uint16_t(planCount.toInt());
        plan.outputLevel = planLevel.toDouble();
        record.sweepPlan = plan;
    }
    record.responseSweepCount = next().toInt();
    record.thdSweepCount = next().toInt();
    // The figures and the outcome derive from what was read.
    next();  // reference_point
    next();  // flatness_db
    next();  // thd_max_percent
    next();  // outcome
    if (version >= traceVersion) {
        run.operatorName = utf8(next());
        run.limitsPath = utf8(next());
        run.limitsSha256 = utf8(next());
        run.planName = utf8(next());
        run.planSha256 = utf8(next());
    }
    return run;
}

// The list's columns, in the order summaryFrom reads them; a store made
// before operators were kept lists none.
QString summaryColumns(int version)
{
    return QStringLiteral("run_id, started_utc, ended_utc, utc_offset_s, station, os_user, origin, model, serial, "
                          "outcome, simulated, gain, snr_text, flatness_db, thd_max_percent, %1")
        .arg(version >= traceVersion ? QStringLiteral("operator_name") : QStringLiteral("''"));
}

RunSummary summaryFrom(const QSqlQuery& query)
{
    RunSummary summary;
    summary.runId = utf8(query.value(0));
    summary.startUtcMs = utcMsOf(query.value(1));
    summary.endUtcMs = utcMsOf(query.value(2));
    summary.utcOffsetSeconds = query.value(3).toInt();
    summary.station = utf8(query.value(4));
    summary.user = utf8(query.value(5));
    summary.origin = utf8(query.value(6));
    summary.model = utf8(query.value(7));
    summary.serial = utf8(query.value(8));
    summary.outcome = utf8(query.value(9));
    summary.simulated = query.value(10).toInt() != 0;
    summary.gain = optionalDouble(query.value(11));
    summary.snrText = utf8(query.value(12));
    summary.flatnessDb = optionalDouble(query.value(13));
    summary.thdMaxPercent = optionalDouble(query.value(14));
    summary.operatorName = utf8(query.value(15));
    return summary;
}

}  // namespace

bool HistoryDatabase::storeRows(const QString& table, const QStringList& columns, const QList<QList<QVariant>>& rows)
{
    if (rows.isEmpty())
        return true;
    const QString row = QLatin1Char('(') + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','))
                        + QLatin1Char(')');
    if (dialect_ == Dialect::Sqlite) {
        // One statement prepared once and run per row: SQLite has no round
        // trips to save, and Qt's driver looks up each of a statement's
        // parameters by a walk over all of them, which over a whole sweep's
        // rows in one statement costs more than the commit's sync.
        QSqlQuery insert(QSqlDatabase::database(connection_, false));
        if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                .arg(table, columns.join(QStringLiteral(", ")), row)))
            return failWith(insert.lastError());
        for (const QList<QVariant>& each : rows) {
            for (int i = 0; i < each.size(); ++i)
                insert.bindValue(i, each[i]);
            if (!insert.exec())
                return failWith(insert.lastError());
        }
        return true;
    }
    // Many rows in one statement: one round trip to a shared database for
    // all of a run's points, and a few for a long curve.
    const qsizetype perStatement = std::max<qsizetype>(1, maxParameters / columns.size());
    for (qsizetype first = 0; first < rows.size(); first += perStatement) {
        const qsizetype count = std::min(perStatement, rows.size() - first);
        QList<QVariant> values;
        for (qsizetype i = first; i < first + count; ++i)
            values += rows[i];
        if (!exec(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                      .arg(table, columns.join(QStringLiteral(", ")), QStringList(count, row).join(QLatin1Char(','))),
                  values))
            return false;
    }
    return true;
}

bool HistoryDatabase::storeCurves(const RunRecord& run)
{
    QList<QList<QVariant>> curves;
    QList<QList<QVariant>> points;
    const QVariant runId = textValue(run.runId);
    for (std::size_t i = 0; i < run.record.curves.size(); ++i) {
        const Curve& curve = run.record.curves[i];
        const QVariant channel = textValue(curve.channel);
        curves.append({runId, channel, qint64(i), textValue(curve.name), textValue(curve.xUnit), textValue(curve.yUnit)});
        for (std::size_t j = 0; j < curve.points.size(); ++j)
            points.append({runId, channel, qint64(i), qint64(j), curve.points[j].x, optionalValue(curve.points[j].y)});
    }
    return storeRows(QStringLiteral("curves"), {"run_id", "channel", "curve", "name", "x_unit", "y_unit"}, curves)
           && storeRows(QStringLiteral("curve_points"), {"run_id", "channel", "curve", "point_index", "x", "y"},
                        points);
}

bool HistoryDatabase::storeMasks(const RunRecord& run)
{
    QList<QList<QVariant>> masks;
    QList<QList<QVariant>> failures;
    const QVariant runId = textValue(run.runId);
    for (std::size_t i = 0; i < run.masks.size(); ++i) {
        const JudgedMask& mask = run.masks[i];
        masks.append({runId, qint64(i), textValue(mask.name), qint64(mask.pointsJudged), int(mask.passed)});
        for (std::size_t j = 0; j < mask.failures.size(); ++j) {
            const MaskFailure& failure = mask.failures[j];
            failures.append({runId, qint64(i), qint64(j), failure.x, failure.value, optionalValue(failure.low),
                             optionalValue(failure.high)});
        }
    }
    return storeRows(QStringLiteral("masks"), {"run_id", "position", "name", "points_judged", "passed"}, masks)
           && storeRows(QStringLiteral("mask_failures"),
                        {"run_id", "position", "failure_index", "x", "value", "low", "high"}, failures);
}

bool HistoryDatabase::store(const RunRecord& run, bool queue)
{
    problem_.clear();
    const std::optional<int> version = knownVersion();
    if (!version)
        return false;
    // Kept whole or not at all: a run of an older schema's store would lose
    // who tested it and what it was judged by.
    if (*version < traceVersion && traced(run))
        return fail(QStringLiteral("its schema is version %1, which keeps no operator, limits file or test plan "
                                   "of a run")
                        .arg(*version));
    // Nor would it keep the masks' verdicts, and the run would read back as
    // passed where a mask failed it.
    if (*version < masksVersion && !run.masks.empty())
        return fail(QStringLiteral("its schema is version %1, which keeps no limit masks of a run").arg(*version));
    if (!begin())
        return false;
    const QStringList columns = runColumns(*version);
    QSqlQuery insert(QSqlDatabase::database(connection_, false));
    // The run's ID is the key: a run sent twice (by two processes emptying
    // one outbox, or by a send whose answer was lost) is stored once.
    if (!exec(insert,
              QStringLiteral("INSERT INTO runs (%1) VALUES (%2) ON CONFLICT (run_id) DO NOTHING")
                  .arg(columns.join(QStringLiteral(", ")), QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','))),
              runValues(run, *version)))
        return abandon();
    if (insert.numRowsAffected() == 1) {
        const MeasurementRecord& record = run.record;
        QList<QList<QVariant>> points;
        if (record.sweepPlan) {
            const SweepPlan& plan = *record.sweepPlan;
            for (std::size_t i = 0; i <= lastStoredPoint(plan); ++i) {
                const SweepPoint& point = record.sweepTable[i];
                points.append({textValue(run.runId), qint64(i), point.frequencyHz, optionalValue(point.level),
                               point.level ? QVariant(levelDb(*point.level, plan.outputLevel)) : QVariant(),
                               optionalValue(point.thdPercent)});
            }
        }
        QList<QList<QVariant>> limits;
        for (std::size_t i = 0; i < run.limits.size(); ++i) {
            const JudgedLimit& limit = run.limits[i];
            limits.append({textValue(run.runId), qint64(i), textValue(limit.name), textValue(limit.relation),
                           optionalValue(limit.measured), textValue(limit.measuredText), limit.limit, textValue(limit.limitText),
                           int(limit.passed)});
        }
        QList<QList<QVariant>> powerSweep;
        QList<QList<QVariant>> powerSteps;
        if (const std::optional<PowerSweep>& sweep = record.powerSweep) {
            const PowerFigures figures = powerFigures(*sweep);
            powerSweep.append({textValue(run.runId), sweep->frequencyHz, sweep->loadOhms, sweep->stopThdPercent,
                               optionalValue(sweep->maxPowerW), QString::fromLatin1(powerSweepEndName(sweep->end)),
                               optionalValue(figures.at1PercentW), optionalValue(figures.at10PercentW)});
            for (std::size_t i = 0; i < sweep->steps.size(); ++i) {
                const PowerStep& step = sweep->steps[i];
                powerSteps.append({textValue(run.runId), qint64(i), step.sourceVrms, optionalValue(step.outputVrms),
                                   optionalValue(stepPowerW(step, sweep->loadOhms)), optionalValue(step.thdPercent)});
            }
        }
        if (!storeRows(QStringLiteral("points"),
                       {"run_id", "point_index", "frequency_hz", "level_v", "level_db", "thd_percent"}, points)
            || !storeRows(QStringLiteral("limits"),
                          {"run_id", "position", "name", "relation", "measured", "measured_text", "limit_value",
                           "limit_text", "passed"},
                          limits)
            || !storeRows(QStringLiteral("power_sweeps"),
                          {"run_id", "frequency_hz", "load_ohms", "stop_thd_percent", "max_power_w", "ended_by",
                           "power_1pct_w", "power_10pct_w"},
                          powerSweep)
            || !storeRows(QStringLiteral("power_steps"),
                          {"run_id", "step_index", "source_vrms", "output_vrms", "power_w", "thd_percent"}, powerSteps)
            || !storeCurves(run) || (*version >= masksVersion && !storeMasks(run)))
            return abandon();
    }
    if (queue && dialect_ == Dialect::Sqlite
        && !exec(QStringLiteral("INSERT INTO outbox (run_id, queued_utc) VALUES (?, ?) ON CONFLICT (run_id) DO NOTHING"),
                 {textValue(run.runId), utcText(QDateTime::currentMSecsSinceEpoch())}))
        return abandon();
    return commit();
}

std::optional<RunRecord> HistoryDatabase::read(const std::string& runId)
{
    problem_.clear();
    const QSqlDatabase database = QSqlDatabase::database(connection_, false);
    // One snapshot for the run and its rows.
    if (!begin(false))
        return std::nullopt;
    std::optional<RunRecord> run;
    const auto done = [this, &run] {
        rollback();
        return problem_.isEmpty() ? run : std::nullopt;
    };
    // The run's row, or its rows of one table; nothing when the query failed.
    const auto select = [&](const QString& sql) {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        if (!exec(query, sql, {textValue(runId)}))
            return std::optional<QSqlQuery>();
        return std::optional<QSqlQuery>(std::move(query));
    };

    // A store of an older version has no columns and no rows of the tables
    // later steps made.
    const std::optional<int> version = knownVersion();
    if (!version)
        return done();
    std::optional<QSqlQuery> runs = select(
        QStringLiteral("SELECT %1 FROM runs WHERE run_id = ?").arg(runColumns(*version).join(QStringLiteral(", "))));
    if (!runs || !runs->next())
        return done();
    run = runFrom(*runs, *version);

    std::optional<QSqlQuery> points =
        select(QStringLiteral("SELECT point_index, frequency_hz, level_v, thd_percent FROM points WHERE run_id = ? "
                              "ORDER BY point_index"));
    if (!points)
        return done();
    while (points->next()) {
        const qint64 index = points->value(0).toLongLong();
        if (index < 0 || index >= qint64(sweepTableSize))
            continue;
        SweepPoint& point = run->record.sweepTable[std::size_t(index)];
        point.frequencyHz = points->value(1).toDouble();
        point.level = optionalDouble(points->value(2));
        point.thdPercent = optionalDouble(points->value(3));
    }

    std::optional<QSqlQuery> limits =
        select(QStringLiteral("SELECT name, relation, measured, measured_text, limit_value, limit_text, passed "
                              "FROM limits WHERE run_id = ? ORDER BY position"));
    if (!limits)
        return done();
    while (limits->next()) {
        JudgedLimit limit;
        limit.name = utf8(limits->value(0));
        limit.relation = utf8(limits->value(1));
        limit.measured = optionalDouble(limits->value(2));
        limit.measuredText = utf8(limits->value(3));
        limit.limit = limits->value(4).toDouble();
        limit.limitText = utf8(limits->value(5));
        limit.passed = limits->value(6).toInt() != 0;
        run->limits.push_back(limit);
    }

    if (*version >= powerSweepVersion) {
        std::optional<QSqlQuery> power =
            select(QStringLiteral("SELECT frequency_hz, load_ohms, stop_thd_percent, max_power_w, ended_by "
                                  "FROM power_sweeps WHERE run_id = ?"));
        if (!power)
            return done();
        if (power->next()) {
            PowerSweep& sweep = run->record.powerSweep.emplace();
            sweep.frequencyHz = power->value(0).toDouble();
            sweep.loadOhms = power->value(1).toDouble();
            sweep.stopThdPercent = power->value(2).toDouble();
            sweep.maxPowerW = optionalDouble(power->value(3));
            sweep.end = powerSweepEndNamed(utf8(power->value(4))).value_or(PowerSweepEnd::Unfinished);
            std::optional<QSqlQuery> steps = select(QStringLiteral(
                "SELECT source_vrms, output_vrms, thd_percent FROM power_steps WHERE run_id = ? ORDER BY step_index"));
            if (!steps)
                return done();
            while (steps->next()) {
                PowerStep step;
                step.sourceVrms = steps->value(0).toDouble();
                step.outputVrms = optionalDouble(steps->value(1));
                step.thdPercent = optionalDouble(steps->value(2));
                sweep.steps.push_back(step);
            }
        }
    }
    if (*version >= masksVersion) {
        std::optional<QSqlQuery> masks = select(
            QStringLiteral("SELECT name, points_judged, passed FROM masks WHERE run_id = ? ORDER BY position"));
        if (!masks)
            return done();
        while (masks->next()) {
            JudgedMask& mask = run->masks.emplace_back();
            mask.name = utf8(masks->value(0));
            mask.pointsJudged = std::size_t(std::max<qint64>(0, masks->value(1).toLongLong()));
            mask.passed = masks->value(2).toInt() != 0;
        }
        std::optional<QSqlQuery> failures = select(
            QStringLiteral("SELECT position, x, value, low, high FROM mask_failures WHERE run_id = ? "
                           "ORDER BY position, failure_index"));
        if (!failures)
            return done();
        while (failures->next()) {
            const qint64 position = failures->value(0).toLongLong();
            if (position < 0 || position >= qint64(run->masks.size()))
                continue;
            run->masks[std::size_t(position)].failures.push_back(
                {failures->value(1).toDouble(), failures->value(2).toDouble(), optionalDouble(failures->value(3)),
                 optionalDouble(failures->value(4))});
        }
    }
    if (*version >= curvesVersion) {
        std::optional<QSqlQuery> curves = select(
            QStringLiteral("SELECT curve, channel, name, x_unit, y_unit FROM curves WHERE run_id = ? "
                           "ORDER BY curve, channel"));
        if (!curves)
            return done();
        // A curve's place in the record, by its key.
        std::map<std::pair<qint64, std::string>, std::size_t> places;
        while (curves->next()) {
            places[{curves->value(0).toLongLong(), utf8(curves->value(1))}] = run->record.curves.size();
            Curve& curve = run->record.curves.emplace_back();
            curve.channel = utf8(curves->value(1));
            curve.name = utf8(curves->value(2));
            curve.xUnit = utf8(curves->value(3));
            curve.yUnit = utf8(curves->value(4));
        }
        std::optional<QSqlQuery> curvePoints = select(
            QStringLiteral("SELECT curve, channel, x, y FROM curve_points WHERE run_id = ? "
                           "ORDER BY curve, channel, point_index"));
        if (!curvePoints)
            return done();
        while (curvePoints->next()) {
            const auto place = places.find({curvePoints->value(0).toLongLong(), utf8(curvePoints->value(1))});
            if (place != places.end())
                run->record.curves[place->second].points.push_back(
                    {curvePoints->value(2).toDouble(), optionalDouble(curvePoints->value(3))});
        }
    }
    return done();
}

std::optional<std::vector<RunSummary>> HistoryDatabase::list(const RunFilter& filter)
{
    problem_.clear();
    QStringList conditions;
    QList<QVariant> values;
    const auto where = [&](const char* condition, const QVariant& value) {
        conditions << QString::fromLatin1(condition);
        values << value;
    };
    if (filter.serial)
        where("serial = ?", textValue(*filter.serial));
    if (filter.model)
        where("model = ?", textValue(*filter.model));
    if (filter.station)
        where("station = ?", textValue(*filter.station));
    if (filter.outcome)
        where("outcome = ?", textValue(std::string(outcomeName(*filter.outcome))));
    if (filter.sinceUtcMs)
        where("started_utc >= ?", utcText(*filter.sinceUtcMs));
    const std::optional<int> version = knownVersion();
    if (!version)
        return std::nullopt;
    QString sql = QStringLiteral("SELECT %1 FROM runs").arg(summaryColumns(*version));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY started_utc DESC, ended_utc DESC, run_id DESC");

    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    if (!exec(query, sql, values))
        return std::nullopt;
    std::vector<RunSummary> runs;
    while (query.next())
        runs.push_back(summaryFrom(query));
    if (query.lastError().isValid()) {
        failWith(query.lastError());
        return std::nullopt;
    }
    return runs;
}

std::optional<std::vector<std::string>> HistoryDatabase::queued()
{
    problem_.clear();
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    if (!exec(query, QStringLiteral("SELECT run_id FROM outbox ORDER BY queued_utc, run_id")))
        return std::nullopt;
    std::vector<std::string> runs;
    while (query.next())
        runs.push_back(utf8(query.value(0)));
    return runs;
}

bool HistoryDatabase::unqueue(const std::string& runId)
{
    problem_.clear();
    return exec(QStringLiteral("DELETE FROM outbox WHERE run_id = ?"), {textValue(runId)});
}
