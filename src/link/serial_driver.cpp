// The controller's calls over QSerialPort. Every wait for the port goes through
// platform::waitUntil in slices, with the read time limit as its bound. The
// port holds at most a few KiB of what has come and nobody has asked for yet;
// the rest waits in the system, which in turn makes a sender that never stops
// wait. A terminal that hangs up is noticed while the program is idle, and the
// port is closed then, so it does not keep waking the program.
#include "link/serial_driver.h"

#include "platform/host.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

using namespace ft;

namespace {

constexpr quint16 ftdiVendorId = 0x0403;

// What the port takes in ahead of the calls: a few KiB beyond one reading.
constexpr qint64 heldBytesLimit = 4096;

// The vendor library's flow-control and stop-bit values beyond those in ft_api.h.
constexpr std::uint16_t flowDtrDsr = 0x0200;
constexpr std::uint16_t flowXonXoff = 0x0400;
constexpr std::uint8_t stopBits2 = 2;

QList<QSerialPortInfo> ftdiPorts()
{
    QList<QSerialPortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.hasVendorIdentifier() && info.vendorIdentifier() == ftdiVendorId)
            ports << info;
    std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return a.portName() < b.portName();
    });
    return ports;
}

// Where QSerialPort looks for a port of this name.
QString systemLocation(const QString& portName)
{
    if (portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./")) ||
        portName.startsWith(QLatin1String("../")))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

// Whether the system lists the port as a serial device; a pseudo-terminal it does not.
bool listedSerialDevice(const QString& portName)
{
    const QString wanted = QFileInfo(systemLocation(portName)).canonicalFilePath();
    if (wanted.isEmpty())
        return false;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.begin(), ports.end(), [&](const QSerialPortInfo& info) {
        return QFileInfo(info.systemLocation()).canonicalFilePath() == wanted;
    });
}

// A failure the port reports for real, as opposed to a wait that ran out of time.
bool broken(const QSerialPort& serial)
{
    const QSerialPort::SerialPortError error = serial.error();
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

int sliceMilliseconds(std::chrono::milliseconds slice)
{
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(slice.count(), 0, INT_MAX));
}

std::uint32_t countOf(qint64 bytes)
{
    return static_cast<std::uint32_t>(std::clamp<qint64>(bytes, 0, UINT32_MAX));
}

// Whether the terminal behind the descriptor has hung up (its far end closed,
// its USB device gone). Looks without waiting and takes nothing.
bool hasHungUp(int descriptor)
{
    pollfd watched{descriptor, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

struct SerialDriver::Port {
    QSerialPort serial;
    bool serialDevice = false;  // listed by the system, not a pseudo-terminal
    // The far end has gone: the port is closed, and every call but close fails.
    bool hungUp = false;

    // A hung-up terminal polls readable for ever, and QSerialPort, which takes
    // that for a failed read and tries again, would be woken by it without end.
    // A watch on a second descriptor of the same terminal notices the hang-up
    // and closes the port. While the port's buffer is full the watch leaves the
    // waiting bytes to the system and rests until a call makes room.
    int watchDescriptor = -1;
    std::unique_ptr<QSocketNotifier> watch;

    ~Port()
    {
        watch.reset();
        if (watchDescriptor != -1)
            ::close(watchDescriptor);
    }

    void startWatch()
    {
        watchDescriptor = ::fcntl(serial.handle(), F_DUPFD_CLOEXEC, 0);
        if (watchDescriptor == -1)
            return;  // unwatched: the next call still finds a hang-up
        watch = std::make_unique<QSocketNotifier>(watchDescriptor, QSocketNotifier::Read);
        QObject::connect(watch.get(), &QSocketNotifier::activated, watch.get(), [this] { lookAtTerminal(); });
    }

    void lookAtTerminal()
    {
        if (hasHungUp(watchDescriptor))
            hangUp();
        else if (serial.bytesAvailable() >= heldBytesLimit)
            watch->setEnabled(false);
    }

    // After a call has taken bytes from the port, or before it waits.
    void resumeWatch()
    {
        if (watch && !hungUp)
            watch->setEnabled(true);
    }

    void hangUp()
    {
        hungUp = true;
        if (watch)
            watch->setEnabled(false);
        serial.close();
    }

    // Whether a line setting leaves the link usable. A port the system does not list
    // as a serial device (a pseudo-terminal) has no line to set: its bytes pass the
    // same whatever the rate or the handshake, so a refusal there that QSerialPort
    // reports as an unsupported operation means only that. Every other refusal
    // counts: a device that vanished (ResourceError), a port without permission, a
    // real adapter that cannot do the rate. Passing those over would leave the link
    // talking on a line set up wrongly, and the fault would show up later as garbled
    // or missing readings instead of here.
    bool settled(bool applied) const
    {
        return applied ||
               (!serialDevice && serial.error() == QSerialPort::UnsupportedOperationError);
    }
};

SerialDriver::SerialDriver(QString portName) : portName_(std::move(portName)) {}

SerialDriver::~SerialDriver()
{
    if (port_)
        port_->serial.close();
}

QStringList SerialDriver::ftdiPortNames()
{
    QStringList names;
    for (const QSerialPortInfo& info : ftdiPorts())
        names << info.portName();
    return names;
}

SerialDriver::Port* SerialDriver::portOf(FT_HANDLE handle) const
{
    return handle && handle == port_.get() ? port_.get() : nullptr;
}

FT_STATUS SerialDriver::open(int deviceNumber, FT_HANDLE* handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    failure_ = {};
    if (port_) {
        failure_ = {systemLocation(port_->serial.portName()).toStdString(), "it is open already"};
        return FT_DEVICE_NOT_OPENED;
    }

    auto port = std::make_unique<Port>();
    if (!portName_.isEmpty()) {
        port->serial.setPortName(portName_);
        port->serialDevice = listedSerialDevice(portName_);
    } else {
        const QList<QSerialPortInfo> ports = ftdiPorts();
        if (deviceNumber < 0 || deviceNumber >= ports.size()) {
            failure_ = {"FTDI serial port " + std::to_string(deviceNumber),
                        "no such port (" + std::to_string(ports.size())
                            + (ports.size() == 1 ? " FTDI serial port is" : " FTDI serial ports are")
                            + " present, numbered from 0)"};
            return FT_DEVICE_NOT_FOUND;
        }
        port->serial.setPort(ports[deviceNumber]);
        port->serialDevice = true;
    }
    if (!port->serial.open(QIODevice::ReadWrite)) {
        // The system's own words: "Permission denied", "No such file or directory".
        failure_ = {systemLocation(port->serial.portName()).toStdString(), port->serial.errorString().toStdString()};
        return FT_DEVICE_NOT_OPENED;
    }
    port->serial.setReadBufferSize(heldBytesLimit);
    port->startWatch();
    port_ = std::move(port);
    *handle = port_.get();
    return FT_OK;
}

FT_STATUS SerialDriver::setBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    Port* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (port->hungUp)
        return FT_IO_ERROR;
    if (baudRate == 0 || baudRate > static_cast<std::uint32_t>(INT32_MAX))
        return FT_INVALID_BAUD_RATE;
    port->serial.clearError();
    if (port->settled(port->serial.setBaudRate(static_cast<qint32>(baudRate))))
        return FT_OK;
    return port->serial.error() == QSerialPort::UnsupportedOperationError ? FT_INVALID_BAUD_RATE
                                                                          : FT_IO_ERROR;
}

FT_STATUS SerialDriver::setDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                               std::uint8_t stopBits, std::uint8_t parity)
{
    Port* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (port->hungUp)
        return FT_IO_ERROR;

    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    if (wordLength == 7)
        dataBits = QSerialPort::Data7;
    else if (wordLength != FT_BITS_8)
        return FT_INVALID_PARAMETER;

    // The vendor's 1 means one and a half stop bits, which a POSIX tty cannot do.
    QSerialPort::StopBits stops = QSerialPort::OneStop;
    if (stopBits == stopBits2)
        stops = QSerialPort::TwoStop;
    else if (stopBits != FT_STOP_BITS_1)
        return FT_INVALID_PARAMETER;

    static constexpr QSerialPort::Parity parities[] = {
        QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
        QSerialPort::MarkParity, QSerialPort::SpaceParity};
    if (parity >= std::size(parities))
        return FT_INVALID_PARAMETER;

    QSerialPort& serial = port->serial;
    serial.clearError();
    if (!port->settled(serial.setDataBits(dataBits)))
        return FT_IO_ERROR;
    serial.clearError();
    if (!port->settled(serial.setStopBits(stops)))
        return FT_IO_ERROR;
    serial.clearError();
    if (!port->settled(serial.setParity(parities[parity])))
        return FT_IO_ERROR;
    return FT_OK;
}

FT_STATUS SerialDriver::setFlowControl(FT_HANDLE handle, std::uint16_t flowControl,
                                       std::uint8_t /*xon*/, std::uint8_t /*xoff*/)
{
    Port* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (port->hungUp)
        return FT_IO_ERROR;
    // XON/XOFF uses the tty's own start and stop characters (DC1, DC3), which are the
    // ones the controller uses; QSerialPort offers no way to change them. It has no
    // DTR/DSR handshake at all.
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    switch (flowControl) {
    case FT_FLOW_NONE:
        break;
    case FT_FLOW_RTS_CTS:
        flow = QSerialPort::HardwareControl;
        break;
    case flowXonXoff:
        flow = QSerialPort::SoftwareControl;
        break;
    case flowDtrDsr:
    default:
        return FT_INVALID_PARAMETER;
    }
    port->serial.clearError();
    return port->settled(port->serial.setFlowControl(flow)) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS SerialDriver::purge(FT_HANDLE handle, std::uint32_t mask)
{
    Port* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (port->hungUp)
        return FT_IO_ERROR;
    QSerialPort& serial = port->serial;
    serial.clearError();
    bool ok = true;
    if (mask & FT_PURGE_RX) {
        // What the port has taken in already, then what the system still holds for it.
        serial.readAll();
        ok = serial.clear(QSerialPort::Input) && ok;
        port->resumeWatch();
    }
    if (mask & FT_PURGE_TX)
        ok = serial.clear(QSerialPort::Output) && ok;
    return ok ? FT_OK : FT_IO_ERROR;
}

FT_STATUS SerialDriver::write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                              std::uint32_t* bytesWritten)
{
    if (!bytesWritten)
        return FT_INVALID_PARAMETER;
    *bytesWritten = 0;
    Port* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (bytesToWrite == 0)
        return FT_OK;
    if (!buffer)
        return FT_INVALID_PARAMETER;
    if (port->hungUp)
        return FT_IO_ERROR;

    QSerialPort& serial = port->serial;
    serial.clearError();
    const qint64 size = bytesToWrite;
    if (serial.write(static_cast<const char*>(buffer), size) != size)
        return FT_IO_ERROR;
    // Waits for the terminal to take the bytes, and only for that:
    // waitForBytesWritten would take in received bytes too, and gives up at once
    // while the port's buffer is full of them. The window served meanwhile may
    // see the terminal hang up, which closes the port.
    const auto done = [&] { return port->hungUp || serial.bytesToWrite() == 0 || broken(serial); };
    platform::waitUntil(done, writeTimeout(), [&](std::chrono::milliseconds slice) {
        serial.flush();
        if (done())
            return;
        pollfd writable{serial.handle(), POLLOUT, 0};
        ::poll(&writable, 1, sliceMilliseconds(slice));
    });
    if (port->hungUp)
        return FT_IO_ERROR;
    const qint64 left = serial.bytesToWrite();
    *bytesWritten = countOf(size - left);
    if (left > 0 || broken(serial)) {
        // Bytes that missed their chance must not go out with the next command.
        serial.clear(QSerialPort::Output);
        return FT_IO_ERROR;
    }
    return FT_OK;
}

FT_STATUS SerialDriver::read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                             std::uint32_t* bytesReturned)
{
    if (!bytesReturned)
        return FT_INVALID_PARAMETER;
    *bytesReturned = 0;
    Port* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (bytesToRead == 0)
        return FT_OK;
    if (!buffer)
        return FT_INVALID_PARAMETER;
    if (port->hungUp)
        return FT_IO_ERROR;

    QSerialPort& serial = port->serial;
    serial.clearError();
    char* const into = static_cast<char*>(buffer);
    const qint64 wanted = bytesToRead;
    qint64 got = 0;
    // The bytes are taken as they come, so the port's bounded buffer never
    // stands between a read and its bytes, however many it asks for.
    const auto take = [&] {
        if (port->hungUp || serial.bytesAvailable() == 0)
            return;
        const qint64 taken = serial.read(into + got, std::min(serial.bytesAvailable(), wanted - got));
        got += std::max<qint64>(taken, 0);
    };
    // A tty that has hung up (its USB device gone) polls readable and reads as end
    // of file, which QSerialPort reports as a failed wait with no error.
    bool hungUp = false;
    platform::waitUntil(
        [&] {
            take();
            return got >= wanted || broken(serial) || hungUp || port->hungUp;
        },
        readTimeout(), [&](std::chrono::milliseconds slice) {
            serial.clearError();
            if (!serial.waitForReadyRead(sliceMilliseconds(slice)) &&
                serial.error() == QSerialPort::NoError)
                hungUp = true;
        },
        platform::Stoppable::Yes);
    take();
    // What the system holds has come, however short the time-out: a read
    // that only looks takes it in too, or queueStatus would count it for ever
    // while no read ever gets it.
    if (got < wanted && !hungUp && !port->hungUp) {
        serial.clearError();
        if (serial.waitForReadyRead(0))
            take();
    }
    *bytesReturned = countOf(got);
    if (hungUp && !port->hungUp)
        port->hangUp();
    port->resumeWatch();
    if (got < wanted && (broken(serial) || port->hungUp))
        return FT_IO_ERROR;
    return FT_OK;
}

FT_STATUS SerialDriver::close(FT_HANDLE handle)
{
    if (!portOf(handle))
        return FT_INVALID_HANDLE;
    port_->serial.close();
    port_.reset();
    return FT_OK;
}

FT_STATUS SerialDriver::queueStatus(FT_HANDLE handle, std::uint32_t* rxBytes)
{
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    *rxBytes = 0;
    Port* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (port->hungUp)
        return FT_IO_ERROR;
    int held = 0;
    if (::ioctl(port->serial.handle(), FIONREAD, &held) == -1)
        return FT_IO_ERROR;
    *rxBytes = countOf(port->serial.bytesAvailable() + held);
    return FT_OK;
}

TransportName SerialDriver::name(int deviceNumber) const
{
    if (!portName_.isEmpty())
        return {"port", portName_.toStdString()};
    return {"serial", "device " + std::to_string(deviceNumber)};
}

OpenFailure SerialDriver::openFailure(int deviceNumber, FT_STATUS status) const
{
    if (failure_.where.empty())
        return Driver::openFailure(deviceNumber, status);
    return failure_;
}
