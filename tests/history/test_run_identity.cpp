// The link a run records, as its transport names itself: each choice of the
// command line names the driver and the place the history has always kept
// for it, each driver behind the FTDI calls says its own name, and the FTDI
// transport names the controller it opened rather than the one asked for
// last.
#include "scripted_driver.h"

#include "history/run_identity.h"
#include "link/d2xx_driver.h"
#include "link/driver_choice.h"
#include "link/ftdi_transport.h"
#include "link/serial_driver.h"

#include <QtTest>

#include <chrono>
#include <memory>

Q_DECLARE_METATYPE(LinkOptions)
Q_DECLARE_METATYPE(RunLink)

using namespace std::chrono_literals;

namespace {

LinkOptions reaching(LinkOptions::Reach reach)
{
    LinkOptions options;
    options.reach = reach;
    return options;
}

}  // namespace

class TestRunIdentity : public QObject {
    Q_OBJECT

private slots:
    void eachTransportNamesItsLink_data()
    {
        QTest::addColumn<LinkOptions>("options");
        QTest::addColumn<RunLink>("expected");
        using Reach = LinkOptions::Reach;
        QTest::newRow("--simulate") << reaching(Reach::Simulator) << RunLink{"simulator", "built-in", 9, true};
        LinkOptions port = reaching(Reach::Port);
        port.portName = QStringLiteral("/dev/ttyUSB1");
        QTest::newRow("--port") << port << RunLink{"port", "/dev/ttyUSB1", 9, false};
        port.portName = QStringLiteral("ttyS0");
        QTest::newRow("--port, a short name") << port << RunLink{"port", "ttyS0", 9, false};
        LinkOptions tcp = reaching(Reach::Tcp);
        tcp.tcpHost = QStringLiteral("bench.local");
        QTest::newRow("--tcp") << tcp << RunLink{"tcp", "bench.local:1234", 9, false};
        tcp.tcpHost = QStringLiteral("::1");
        tcp.tcpPort = 5025;
        QTest::newRow("--tcp, IPv6") << tcp << RunLink{"tcp", "::1:5025", 9, false};
        // The vendor's library where it loads on this machine, as the link
        // takes it; otherwise the chip's serial port.
        QTest::newRow("neither") << reaching(Reach::Default)
                                 << RunLink{D2xxDriver().loaded() ? "d2xx" : "serial", "device 0", 9, false};
    }
    void eachTransportNamesItsLink()
    {
        QFETCH(LinkOptions, options);
        QFETCH(RunLink, expected);
        const std::unique_ptr<Transport> transport = makeTransport(options);
        const RunLink link = runLinkOf(transport->name(), 9);
        QCOMPARE(QString::fromStdString(link.driver), QString::fromStdString(expected.driver));
        QCOMPARE(QString::fromStdString(link.where), QString::fromStdString(expected.where));
        QCOMPARE(link, expected);
    }

    void driversNameThemselves()
    {
        QCOMPARE(D2xxDriver(QStringLiteral("libno-such-ftd2xx.so")).name(4), (TransportName{"d2xx", "device 4"}));
        QCOMPARE(FtdiTransport(std::make_unique<D2xxDriver>(QStringLiteral("libno-such-ftd2xx.so"))).name(),
                 (TransportName{"d2xx", "device 0"}));
        QCOMPARE(SerialDriver().name(2), (TransportName{"serial", "device 2"}));
        QCOMPARE(SerialDriver(QStringLiteral("/dev/ttyUSB1")).name(2), (TransportName{"port", "/dev/ttyUSB1"}));
    }

    // The index of its last open that succeeded, kept through a close and
    // an open that failed.
    void ftdiTransportNamesTheDeviceItOpened()
    {
        auto driver = std::make_unique<ScriptedDriver>();
        ScriptedDriver& fake = *driver;
        FtdiTransport transport(std::move(driver));
        QCOMPARE(transport.name(), (TransportName{"scripted", "device 0"}));
        QCOMPARE(transport.open(3, 100ms), Transport::Opened::Yes);
        QCOMPARE(transport.name(), (TransportName{"scripted", "device 3"}));
        QVERIFY(transport.close());
        fake.failAt(ScriptedDriver::Call::Open, 0, ft::FT_DEVICE_NOT_FOUND);
        QCOMPARE(transport.open(5, 100ms), Transport::Opened::No);
        QCOMPARE(transport.name(), (TransportName{"scripted", "device 3"}));
        QCOMPARE(transport.open(1, 100ms), Transport::Opened::Yes);
        QCOMPARE(transport.name(), (TransportName{"scripted", "device 1"}));
    }
};

QTEST_GUILESS_MAIN(TestRunIdentity)

#include "test_run_identity.moc"
