// The transport answered by the in-process bench simulator, with waits in real
// time at the simulator's pace.
#include "link/sim_transport.h"

#include "platform/host.h"

#include <algorithm>
#include <string>
#include <thread>

using sim::Clock;

SimTransport::SimTransport(const sim::SimSettings& settings)
    : bench_(std::make_unique<sim::BenchSimulator>(settings))
{
}

SimTransport::~SimTransport() = default;

Transport::Opened SimTransport::open(int deviceIndex, std::chrono::milliseconds)
{
    if (deviceIndex != 0) {
        failure_ = {"the simulator's device " + std::to_string(deviceIndex), "it has only device 0"};
        return Opened::No;
    }
    if (open_) {
        failure_ = {"the simulator", "it is open already"};
        return Opened::No;
    }
    open_ = true;
    return Opened::Yes;
}

bool SimTransport::close()
{
    if (!open_)
        return false;
    open_ = false;
    return true;
}

bool SimTransport::purge()
{
    if (!open_)
        return false;
    const Clock::time_point now = Clock::now();
    if (bench_->cablePulled(now))
        return false;
    bench_->purgeOutput(now);
    return true;
}

int SimTransport::write(std::string_view bytes)
{
    return open_ && bench_->write(bytes, Clock::now()) ? 0 : ioError;
}

std::optional<std::string> SimTransport::read(std::size_t count, std::chrono::milliseconds limit)
{
    if (!open_)
        return std::nullopt;
    bool pulled = false;
    platform::waitUntil(
        [&] {
            const Clock::time_point now = Clock::now();
            pulled = bench_->cablePulled(now);
            return pulled || bench_->available(now) >= count;
        },
        limit,
        [this](std::chrono::milliseconds slice) {
            // Sleep until the next byte is due; when what is queued is already
            // due but not enough, look again shortly.
            const Clock::time_point now = Clock::now();
            auto until = now + slice;
            if (const auto next = bench_->nextReadyTime())
                until = *next > now ? std::min(*next, until) : now + std::chrono::milliseconds(2);
            std::this_thread::sleep_until(until);
        },
        platform::Stoppable::Yes);
    if (pulled)
        return std::nullopt;
    return bench_->read(count, Clock::now());
}

std::optional<std::size_t> SimTransport::bytesWaiting()
{
    if (!open_)
        return std::nullopt;
    const Clock::time_point now = Clock::now();
    if (bench_->cablePulled(now))
        return std::nullopt;
    return bench_->available(now);
}
