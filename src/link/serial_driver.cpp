// The controller's calls over QSerialPort. Every wait for the port goes through
// platform::waitUntil in slices, with the read time limit as its bound.
#include "link/serial_driver.h"

#include "platform/host.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>
#include <chrono>
#include <climits>
#include <sys/ioctl.h>
#include <utility>

using namespace ft;

namespace {

constexpr quint16 ftdiVendorId = 0x0403;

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

}  // namespace

struct SerialDriver::Port {
    QSerialPort serial;
    bool serialDevice = false;  // listed by the system, not a pseudo-terminal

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
    if (port_)
        return FT_DEVICE_NOT_OPENED;

    auto port = std::make_unique<Port>();
    if (!portName_.isEmpty()) {
        port->serial.setPortName(portName_);
        port->serialDevice = listedSerialDevice(portName_);
    } else {
        const QList<QSerialPortInfo> ports = ftdiPorts();
        if (deviceNumber < 0 || deviceNumber >= ports.size())
            return FT_DEVICE_NOT_FOUND;
        port->serial.setPort(ports[deviceNumber]);
        port->serialDevice = true;
    }
    if (!port->serial.open(QIODevice::ReadWrite))
        return FT_DEVICE_NOT_OPENED;
    port_ = std::move(port);
    *handle = port_.get();
    return FT_OK;
}

FT_STATUS SerialDriver::setBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    Port* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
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
    QSerialPort& serial = port->serial;
    serial.clearError();
    bool ok = true;
    if (mask & FT_PURGE_RX) {
        // What the port has taken in already, then what the system still holds for it.
        serial.readAll();
        ok = serial.clear(QSerialPort::Input) && ok;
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

    QSerialPort& serial = port->serial;
    serial.clearError();
    const qint64 size = bytesToWrite;
    if (serial.write(static_cast<const char*>(buffer), size) != size)
        return FT_IO_ERROR;
    platform::waitUntil([&] { return serial.bytesToWrite() == 0 || broken(serial); },
                        ft::readTimeout(), [&](std::chrono::milliseconds slice) {
                            serial.waitForBytesWritten(sliceMilliseconds(slice));
                        });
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

    QSerialPort& serial = port->serial;
    serial.clearError();
    const qint64 wanted = bytesToRead;
    // A tty that has hung up (its USB device gone) polls readable and reads as end
    // of file, which QSerialPort reports as a failed wait with no error.
    bool hungUp = false;
    platform::waitUntil(
        [&] { return serial.bytesAvailable() >= wanted || broken(serial) || hungUp; },
        ft::readTimeout(), [&](std::chrono::milliseconds slice) {
            serial.clearError();
            if (!serial.waitForReadyRead(sliceMilliseconds(slice)) &&
                serial.error() == QSerialPort::NoError)
                hungUp = true;
        });
    const qint64 got = serial.read(static_cast<char*>(buffer),
                                   std::min(serial.bytesAvailable(), wanted));
    *bytesReturned = countOf(got);
    if (got < wanted && (broken(serial) || hungUp))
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
    int held = 0;
    if (::ioctl(port->serial.handle(), FIONREAD, &held) == -1)
        return FT_IO_ERROR;
    *rxBytes = countOf(port->serial.bytesAvailable() + held);
    return FT_OK;
}
