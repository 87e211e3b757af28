// The bench simulator behind the eight controller calls, in process.
#pragma once

#include "link/ft_api.h"
#include "sim/bench_simulator.h"

#include <memory>

class SimDriver : public ft::Driver {
public:
    explicit SimDriver(const sim::SimSettings& settings = {});
    ~SimDriver() override;

    // The simulated bench, for tests that change it between calls.
    sim::BenchSimulator& bench() { return *bench_; }

    ft::FT_STATUS open(int deviceNumber, ft::FT_HANDLE* handle) override;
    ft::FT_STATUS setBaudRate(ft::FT_HANDLE handle, std::uint32_t baudRate) override;
    ft::FT_STATUS setDataCharacteristics(ft::FT_HANDLE handle, std::uint8_t wordLength,
                                         std::uint8_t stopBits, std::uint8_t parity) override;
    ft::FT_STATUS setFlowControl(ft::FT_HANDLE handle, std::uint16_t flowControl,
                                 std::uint8_t xon, std::uint8_t xoff) override;
    ft::FT_STATUS purge(ft::FT_HANDLE handle, std::uint32_t mask) override;
    ft::FT_STATUS write(ft::FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                        std::uint32_t* bytesWritten) override;
    ft::FT_STATUS read(ft::FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesReturned) override;
    ft::FT_STATUS close(ft::FT_HANDLE handle) override;

private:
    bool isOpen(ft::FT_HANDLE handle) const { return open_ && handle == bench_.get(); }

    // One simulated controller, device 0; it keeps its state across reconnects as
    // a real one does while it stays plugged in.
    std::unique_ptr<sim::BenchSimulator> bench_;
    bool open_ = false;
};
