// The bench simulator behind the transport, in process.
#pragma once

#include "link/transport.h"
#include "sim/bench_simulator.h"

#include <memory>

class SimTransport final : public Transport {
public:
    explicit SimTransport(const sim::SimSettings& settings = {});
    ~SimTransport() override;

    // The simulated bench, for tests that change it between calls.
    sim::BenchSimulator& bench() { return *bench_; }

    // One simulated controller, device 0; a second open while open fails.
    Opened open(int deviceIndex, std::chrono::milliseconds limit) override;
    OpenFailure openFailure() const override { return failure_; }
    bool close() override;
    bool isOpen() const override { return open_; }
    int write(std::string_view bytes) override;
    std::optional<std::string> read(std::size_t count, std::chrono::milliseconds limit) override;
    bool purge() override;
    std::optional<std::size_t> bytesWaiting() override;
    // "simulator", "built-in".
    TransportName name() const override { return {"simulator", "built-in"}; }

private:
    // It keeps its state across reconnects as a real controller does while it
    // stays plugged in.
    std::unique_ptr<sim::BenchSimulator> bench_;
    bool open_ = false;
    OpenFailure failure_;  // of the last open that failed
};
