// The options the program takes out of its command line, and what is left for
// the command tail.
#include "app/command_line.h"

#include <QtTest>

Q_DECLARE_METATYPE(LinkOptions::Reach)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // a part of the message, or empty
        QTest::addColumn<LinkOptions::Reach>("reach");
        QTest::addColumn<QStringList>("tail");
        using R = LinkOptions::Reach;
        QTest::newRow("nothing") << QStringList{} << "" << R::Default << QStringList{};
        QTest::newRow("tail words stay") << QStringList{"1", "9"} << "" << R::Default << QStringList{"1", "9"};
        QTest::newRow("simulate among words") << QStringList{"0", "--simulate", "12"} << "" << R::Simulator
                                              << QStringList{"0", "12"};
        QTest::newRow("port") << QStringList{"--port", "/dev/ttyUSB1"} << "" << R::Port << QStringList{};
        QTest::newRow("port with =") << QStringList{"--port=/dev/pts/4", "2"} << "" << R::Port << QStringList{"2"};
        QTest::newRow("tcp") << QStringList{"--tcp", "bench.local:1234"} << "" << R::Tcp << QStringList{};
        QTest::newRow("negative word is tail") << QStringList{"-3"} << "" << R::Default << QStringList{"-3"};
        QTest::newRow("after --") << QStringList{"--", "--simulate"} << "" << R::Default << QStringList{"--simulate"};
        QTest::newRow("sim option") << QStringList{"--simulate", "--sim-gain", "5"} << "" << R::Simulator << QStringList{};
        QTest::newRow("unknown") << QStringList{"--frob"} << "unknown option --frob" << R::Default << QStringList{};
        QTest::newRow("missing value") << QStringList{"--port"} << "--port needs a value" << R::Default << QStringList{};
        QTest::newRow("empty port") << QStringList{"--port="} << "--port needs the name" << R::Default << QStringList{};
        QTest::newRow("two reaches") << QStringList{"--simulate", "--tcp", "h"} << "choose one way" << R::Default << QStringList{};
        QTest::newRow("sim option alone") << QStringList{"--sim-gain", "5"} << "only applies with --simulate" << R::Default << QStringList{};
        QTest::newRow("bad sim value") << QStringList{"--simulate", "--sim-gain", "x"} << "--sim-gain" << R::Default << QStringList{};
        QTest::newRow("bad tcp port") << QStringList{"--tcp", "h:99999"} << "--tcp h:99999" << R::Default << QStringList{};
        QTest::newRow("zero timeout") << QStringList{"--read-timeout", "0"} << "--read-timeout" << R::Default << QStringList{};
        QTest::newRow("nan timeout") << QStringList{"--read-timeout", "nan"} << "--read-timeout" << R::Default << QStringList{};
        QTest::newRow("flag with value") << QStringList{"--simulate=yes"} << "takes no value" << R::Default << QStringList{};
        // Two faults: the link's is checked before the history's, wherever each stands.
        QTest::newRow("bad results, then an empty port") << QStringList{"--results", "x", "--port="}
                                                         << "--port needs the name" << R::Default << QStringList{};
    }
    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const CommandLine line = parseCommandLine(arguments);
        if (!error.isEmpty()) {
            QVERIFY2(line.error.contains(error), qPrintable(line.error));
            return;
        }
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
        QTEST(line.link.reach, "reach");
        QTEST(line.tailWords, "tail");
    }

    // -h and -V are the help and the version, never command-tail words; after
    // a lone "--" every word is the tail's.
    void shortForms_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("-h") << QStringList{"-h"} << true << false << QStringList{};
        QTest::newRow("-V") << QStringList{"-V"} << false << true << QStringList{};
        QTest::newRow("-h among tail words") << QStringList{"0", "-h", "12"} << true << false
                                             << QStringList{"0", "12"};
        QTest::newRow("after --") << QStringList{"--", "-h", "-V"} << false << false << QStringList{"-h", "-V"};
        QTest::newRow("another letter is a tail word") << QStringList{"-v"} << false << false << QStringList{"-v"};
    }
    void shortForms()
    {
        QFETCH(QStringList, arguments);
        const CommandLine line = parseCommandLine(arguments);
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
        QTEST(line.help, "help");
        QTEST(line.version, "version");
        QTEST(line.tailWords, "tail");
    }

    // Where the window can open: on an X or Wayland display, or on a Qt
    // platform that needs neither.
    void display_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("available");
        QTest::newRow("nothing set") << "" << "" << "" << false;
        QTest::newRow("X") << ":0" << "" << "" << true;
        QTest::newRow("Wayland") << "" << "wayland-0" << "" << true;
        QTest::newRow("offscreen") << "" << "" << "offscreen" << true;
        QTest::newRow("minimal with an argument") << "" << "" << "minimal:enable_fonts" << true;
        QTest::newRow("frame buffer") << "" << "" << "linuxfb" << true;
        QTest::newRow("xcb needs X") << "" << "" << "xcb" << false;
        QTest::newRow("wayland needs Wayland") << "" << "" << "wayland-egl" << false;
        QTest::newRow("a fallback that needs none") << "" << "" << "wayland;offscreen" << true;
        QTest::newRow("only display servers") << "" << "" << "wayland;xcb" << false;
    }
    void display()
    {
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, platform);
        QTEST(displayAvailable(display, wayland, platform), "available");
    }

    // The station's results folder and limits file, taken as given; the
    // window says whether it can use them.
    void stationOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // a part of the message, or empty
        QTest::addColumn<QString>("saveTo");
        QTest::addColumn<QString>("limits");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("neither") << QStringList{"--simulate"} << "" << "" << "" << QStringList{};
        QTest::newRow("both") << QStringList{"--save-to", "results/line 3", "--limits", "pa-100.ini"} << ""
                              << "results/line 3" << "pa-100.ini" << QStringList{};
        QTest::newRow("with =, among tail words") << QStringList{"0", "--limits=l.ini", "--save-to=/srv/r", "22"}
                                                  << "" << "/srv/r" << "l.ini" << QStringList{"0", "22"};
        QTest::newRow("a value that looks like an option") << QStringList{"--save-to", "--simulate"} << ""
                                                           << "--simulate" << "" << QStringList{};
        QTest::newRow("empty folder") << QStringList{"--save-to="} << "--save-to needs a folder" << "" << ""
                                      << QStringList{};
        QTest::newRow("empty limits file") << QStringList{"--limits", ""} << "--limits needs a file name" << "" << ""
                                           << QStringList{};
        QTest::newRow("no value") << QStringList{"--limits"} << "--limits needs a value" << "" << "" << QStringList{};
        QTest::newRow("a batch run's file is not the window's") << QStringList{"--save-to", "r", "--csv", "a.csv"}
                                                                << "unknown option --csv" << "" << "" << QStringList{};
    }
    void stationOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const CommandLine line = parseCommandLine(arguments);
        if (!error.isEmpty()) {
            QVERIFY2(line.error.contains(error), qPrintable(line.error));
            return;
        }
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
        QTEST(line.saveTo, "saveTo");
        QTEST(line.limitsPath, "limits");
        QTEST(line.tailWords, "tail");
    }

    void helpNamesTheStationOptions()
    {
        const QString help = commandLineHelp();
        QVERIFY(help.contains(QStringLiteral("\n  --save-to DIR ")));
        QVERIFY(help.contains(QStringLiteral("\n  --limits FILE ")));
        for (const QString& line : help.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 79, qPrintable(line));
    }

    void values()
    {
        CommandLine line = parseCommandLine({"--tcp", "10.0.0.7:5000", "--read-timeout", "2.5"});
        QCOMPARE(line.link.tcpHost, QStringLiteral("10.0.0.7"));
        QCOMPARE(line.link.tcpPort, quint16(5000));
        QCOMPARE(line.link.readTimeout, std::chrono::milliseconds(2500));
        line = parseCommandLine({"--tcp", "bench"});
        QCOMPARE(line.link.tcpPort, quint16(1234));
        QCOMPARE(parseCommandLine({}).link.readTimeout, std::chrono::milliseconds(30000));
        line = parseCommandLine({"--simulate", "--sim-gain=5", "--sim-pace", "instant"});
        QCOMPARE(line.link.simulator.amp.gain, 5.0);
        QCOMPARE(line.link.simulator.pace, sim::Pace::Instant);
    }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
