// The bench on a real clock: the simulator's ready times become timer events.
#include "sim/server/bench_feed.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace sim::server {

namespace {

// A ready time further off than this is looked at again then; the timer takes an int.
constexpr std::chrono::milliseconds longestTimer = std::chrono::hours(1);
// The cable is polled only when the construction settings carry PullCable, so a pull with no
// output due is still noticed within about this interval.
constexpr std::chrono::milliseconds cableWatchInterval{50};

}  // namespace

BenchFeed::BenchFeed(const SimSettings& settings, QObject* parent)
    : QObject(parent), bench_(settings)
{
    due_.setSingleShot(true);
    // PreciseTimer asks Qt for millisecond accuracy, keeping deliveries close to the ready times.
    due_.setTimerType(Qt::PreciseTimer);
    connect(&due_, &QTimer::timeout, this, &BenchFeed::deliver);
    if (settings.fault == Fault::PullCable) {
        connect(&cableWatch_, &QTimer::timeout, this, &BenchFeed::watchCable);
        cableWatch_.start(cableWatchInterval);
    }
}

bool BenchFeed::take(const QByteArray& bytes)
{
    if (pulled_)
        return false;
    const bool wasTaken =
        bench_.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                     Clock::now());
    if (wasTaken)
        emit taken(bytes);
    // The write may have queued output or pulled the cable, so the timer is re-armed and the cable
    // checked at once.
    arm();
    watchCable();
    return wasTaken;
}

void BenchFeed::forgetClient()
{
    bench_.purgeInput();
    // The latest time point makes every queued chunk count as ready, so all output is discarded.
    bench_.purgeOutput(Clock::time_point::max());
    arm();
}

void BenchFeed::arm()
{
    const std::optional<Clock::time_point> next = bench_.nextReadyTime();
    if (!next) {
        due_.stop();
        return;
    }
    const Clock::time_point now = Clock::now();
    std::chrono::milliseconds wait{0};
    // Rounded up so the timer never fires before the bytes are ready; a time already past gives 0,
    // and one over an hour away is looked at again after an hour.
    if (*next > now)
        wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(*next - now), longestTimer);
    due_.start(wait);
}

void BenchFeed::deliver()
{
    const Clock::time_point now = Clock::now();
    const std::size_t count = bench_.available(now);
    // Everything readable goes out in one signal, and the timer is then armed for the next chunk.
    if (count > 0) {
        const std::string bytes = bench_.read(count, now);
        emit answer(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    arm();
    watchCable();
}

void BenchFeed::watchCable()
{
    // pulled_ latches, so cableWasPulled is emitted only once and the watch stops.
    if (pulled_ || !bench_.cablePulled(Clock::now()))
        return;
    pulled_ = true;
    cableWatch_.stop();
    emit cableWasPulled();
}

}  // namespace sim::server
