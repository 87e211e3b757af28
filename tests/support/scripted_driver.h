// A stand-in for the controller in tests: it records every call and every byte
// written, hands back prepared readings, and fails any call on demand.
#pragma once

#include "link/ft_api.h"
#include "link/transport.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A value in the analyzer's reading form: sign, five digits, E, signed
// two-digit exponent, CR LF ("+20000E-04\r\n").
std::string analyzerReading(double value);

class ScriptedDriver : public ft::Driver {
public:
    enum class Call { Open, SetBaudRate, SetDataCharacteristics, SetFlowControl, Purge, Write, Read, Close };

    // Every call in order, e.g. "FT_Open 0", "FT_Write \"++mode 1\\n\"", "FT_Read 12".
    std::vector<std::string> log;
    // Every byte written, in order.
    std::string written;
    // Answers for the reads, in order: fewer bytes than asked is a short read
    // (an empty answer stands for a read that timed out); no answer left is a
    // timeout too. They are answers still to come: nothing waits unasked, so
    // the queue status is always 0.
    std::deque<std::string> readings;
    // As the analyzer does, the standby line's free-run trigger is answered
    // with a reading (of the noise at 0 V), which comes before anything queued;
    // a device clear ("++clr") drops those answers not yet read, as it stops
    // what the analyzer has not sent.
    bool answersStandby = true;
    static constexpr const char* standbyAnswer = "+10000E-08\r\n";

    // The n-th call of that kind from now on (counting from 0) returns the status.
    void failAt(Call call, int occurrence, ft::FT_STATUS status)
    {
        failures_[{call, counts_[call] + occurrence}] = status;
    }
    // Every call of that kind from now on returns the status.
    void failAlways(Call call, ft::FT_STATUS status) { always_[call] = status; }

    // Queues n copies of a reading of the value, in the analyzer's 12-byte form.
    void queueReading(const std::string& twelveBytes, int copies = 1);

    // The lines written, without their LF.
    std::vector<std::string> lines() const;

    bool isOpen() const { return open_; }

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
    // Nothing waits unasked; not logged, as it only looks.
    ft::FT_STATUS queueStatus(ft::FT_HANDLE handle, std::uint32_t* rxBytes) override;
    // "scripted", "device N".
    TransportName name(int deviceNumber) const override
    {
        return {"scripted", "device " + std::to_string(deviceNumber)};
    }

private:
    ft::FT_STATUS outcome(Call call);
    ft::FT_STATUS checkHandle(ft::FT_HANDLE handle) const;

    std::map<std::pair<Call, int>, ft::FT_STATUS> failures_;
    std::map<Call, ft::FT_STATUS> always_;
    std::map<Call, int> counts_;
    bool open_ = false;
    int token_ = 0;  // its address is the handle
    std::size_t standbyAnswersFirst_ = 0;  // the standby answers at the front of readings
};

// The FTDI transport over a new scripted driver, and that driver, to script
// and to read what was asked of it.
struct ScriptedTransport {
    std::unique_ptr<Transport> transport;
    ScriptedDriver* fake = nullptr;
};
ScriptedTransport scriptedTransport();

// The bytes as a readable text: printable characters as they are, others escaped.
std::string escapedBytes(const std::string& bytes);
