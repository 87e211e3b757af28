// The GPIB link byte for byte through the scripted controller: connecting with
// the command-tail override, every failure and its one notice, disconnecting,
// standby, and the readings through the analyzer.
#include "core/notice.h"
#include "link/analyzer.h"
#include "link/d2xx_driver.h"
#include "link/ft_api.h"
#include "link/ftdi_transport.h"
#include "link/gpib_link.h"
#include "link/sim_transport.h"
#include "scripted_driver.h"

#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

using Call = ScriptedDriver::Call;
Q_DECLARE_METATYPE(Call)

namespace {

const QString connectLog = QStringLiteral(
    "FT_Open 0|FT_SetBaudRate 115200|FT_SetDataCharacteristics 8 0 0|FT_SetFlowControl 256 0 0|"
    "FT_Write \"++mode 1\\n\"|FT_Write \"++addr 28\\n\"|FT_Write \"++auto 1\\n\"|FT_Write \"++clr\\n\"");

// The message, with what it knows of the failure on a line of its own.
QString communicationError(int code, const QString& detail = {})
{
    // Builds the expected text of a communication failure: the detail, when given, gets a line of
    // its own; when there is none, no empty line is left. For example, communicationError(152)
    // yields "...Error code =  152\nCheck connections..." with the two spaces after the equals
    // sign kept.
    return QStringLiteral("Communication or other error- Error code =  %1\n%2"
                          "Check connections and unplug/plug Prologix interface.")
        .arg(code)
        .arg(detail.isEmpty() ? QString() : detail + QLatin1Char('\n'));
}

}  // namespace

// Each test function gets a fresh Analyzer over a scripted transport, built by init. Every notice
// an operation returns passes through tell, so a test can compare all the operator would have
// read, in order, as one QStringList.
class TestGpibLink : public QObject {
    Q_OBJECT

    std::unique_ptr<Analyzer> analyzer;
    // Not owned: it points into the transport that analyzer owns. It is valid only between init
    // and cleanup.
    ScriptedDriver* fake = nullptr;
    // The texts of the notices the operations returned, in order, as the
    // operator would read them.
    QStringList messages;
    // Set once any told notice carries a caption. The tests check that it stays false, so each
    // message here is shown without one.
    bool captionGiven = false;

    // Joins the driver's recorded calls with '|', the same form as connectLog. A whole call
    // sequence then compares as one string, and a mismatch prints readably.
    QString log() const
    {
        QStringList calls;
        for (const std::string& call : fake->log)
            calls << QString::fromStdString(call);
        return calls.join(QLatin1Char('|'));
    }

    // Keeps only the operator's text of the notice; whether it had a caption is folded into
    // captionGiven.
    void tell(const Notice& notice)
    {
        const NoticeText text = noticeText(notice);
        messages << QString::fromStdString(text.text);
        captionGiven = captionGiven || text.caption.has_value();
    }
    // An empty optional is a success, so nothing is added and messages stays empty.
    void tell(const std::optional<Notice>& notice)
    {
        if (notice)
            tell(*notice);
    }
    // Keeps the returned order, which errorReadingWhoseStandbyFails relies on: the standby failure
    // comes before the analyzer error.
    void tell(const Notices& notices)
    {
        for (const Notice& notice : notices)
            tell(notice);
    }

    // What the GPIB CONNECT action does: the address from the command tail, its
    // override announced before the controller is opened, then the connect.
    void connectController(GpibLink& link, const std::string& tail = {})
    {
        // The override announcement is told before the connect's own result, so in messages it
        // precedes any connect failure.
        const LinkAddress address = linkAddressFromTail(tail);
        tell(address.announcement);
        tell(link.connect(address));
    }
    void connectController(const std::string& tail = {}) { connectController(analyzer->link(), tail); }

    // The standby line, a failed write told.
    void enterStandby(Analyzer& on) { tell(on.standby()); }
    void enterStandby() { enterStandby(*analyzer); }
    // The reading's value; whatever it has to tell is told. A ratio in dB may
    // take any value, so only the reading's form is judged.
    std::optional<double> readReading(Analyzer& from, analyzer::Quantity quantity = analyzer::Quantity::Ratio)
    {
        // The reading's notices are told even when it has a value; the caller judges only the
        // value.
        Reading reading = from.read(quantity);
        tell(reading.notices);
        return reading.value;
    }
    std::optional<double> readReading() { return readReading(*analyzer); }
    // True when the line went; a failure is told.
    bool sendLine(Analyzer& to, std::string_view line)
    {
        // Goes to the link directly, not through the analyzer, so only the write itself is logged.
        const std::optional<Notice> failure = to.link().sendLine(line);
        tell(failure);
        return !failure;
    }
    bool sendLine(std::string_view line) { return sendLine(*analyzer, line); }
    bool purgeInput(Analyzer& on)
    {
        const std::optional<Notice> failure = on.link().purgeInput();
        tell(failure);
        return !failure;
    }
    bool purgeInput() { return purgeInput(*analyzer); }

    // After connecting, it clears the call log and the written bytes, so later comparisons see
    // only the step under test. If a QVERIFY fails here, it returns from this helper only; the
    // test is already marked failed.
    void connectCleanly()
    {
        connectController();
        QVERIFY(analyzer->link().connected());
        fake->log.clear();
        fake->written.clear();
    }

private slots:
    // Runs before every test function and every data row. fake is taken before the transport is
    // moved into the analyzer.
    void init()
    {
        ScriptedTransport scripted = scriptedTransport();
        fake = scripted.fake;
        analyzer = std::make_unique<Analyzer>(std::move(scripted.transport));
        messages.clear();
        captionGiven = false;
    }
    // Resetting the analyzer destroys the transport and the driver that fake points at, so fake is
    // cleared too.
    void cleanup()
    {
        analyzer.reset();
        fake = nullptr;
    }

    // An empty command tail gives device 0 and GPIB address 28. The four controller lines go out
    // in this order, and nothing is told.
    void connectSendsTheFourControllerLines()
    {
        connectController();
        QCOMPARE(log(), connectLog);
        QCOMPARE(fake->written, std::string("++mode 1\n++addr 28\n++auto 1\n++clr\n"));
        QVERIFY(analyzer->link().connected());
        QCOMPARE(analyzer->link().deviceIndex(), 0);
        QCOMPARE(analyzer->link().gpibAddress(), 28);
        QVERIFY(messages.isEmpty());
    }

    // The tail's first word is the device index and the second the GPIB address. Halves round to
    // even: 26.5 gives 26 and 27.5 gives 28. A value too large for an int is held at 2147483647.
    // Words that are not numbers give 0 but are still announced as typed. The announcement names
    // the address text first, then the index text.
    void commandTail_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<int>("deviceIndex");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("message");
        const QString announce = QStringLiteral("GPIB Instrument Address is set to %1\n"
                                                "and Prologix address is set to %2\n"
                                                "by command tail override at start up.");
        QTest::newRow("empty") << "" << 0 << 28 << QString();
        QTest::newRow("index and address") << "1 9" << 1 << 9 << announce.arg("9", "1");
        // With no second word, the address is 0, and the announcement shows its text as empty.
        QTest::newRow("index only") << "2" << 2 << 0 << announce.arg("", "2");
        QTest::newRow("ties to even") << "26.5 27.5" << 26 << 28 << announce.arg("27.5", "26.5");
        QTest::newRow("quoted words") << "\"1\" \"9\"" << 1 << 9 << announce.arg("9", "1");
        // Quotes keep "12 x" as one word, and only its leading 12 becomes the address.
        QTest::newRow("quoted with blank") << "0 \"12 x\"" << 0 << 12 << announce.arg("12 x", "0");
        QTest::newRow("several blanks") << "0   7" << 0 << 7 << announce.arg("7", "0");
        QTest::newRow("words, not numbers") << "usb gpib" << 0 << 0 << announce.arg("gpib", "usb");
        QTest::newRow("huge is held") << "0 1e30" << 0 << 2147483647 << announce.arg("1e30", "0");
    }
    // Checks the parse alone, then that the connect uses it: FT_Open gets the index, and the
    // second controller line written carries the address.
    void commandTail()
    {
        QFETCH(QString, tail);
        QFETCH(int, deviceIndex);
        QFETCH(int, address);
        QFETCH(QString, message);
        const LinkAddress parsed = linkAddressFromTail(tail.toStdString());
        QCOMPARE(parsed.deviceIndex, deviceIndex);
        QCOMPARE(parsed.gpibAddress, address);
        QCOMPARE(parsed.announcement.has_value(), !message.isEmpty());
        connectController(tail.toStdString());
        QVERIFY(analyzer->link().connected());
        QCOMPARE(analyzer->link().deviceIndex(), deviceIndex);
        QCOMPARE(analyzer->link().gpibAddress(), address);
        QCOMPARE(QString::fromStdString(fake->log.front()), QStringLiteral("FT_Open %1").arg(deviceIndex));
        QCOMPARE(QString::fromStdString(fake->lines().at(1)), QStringLiteral("++addr %1").arg(address));
        QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(!captionGiven);

        // Read again at every connect, and announced again.
        messages.clear();
        // This connect happens on a link that is already open. The tail is parsed again, and its
        // announcement is told again.
        connectController(tail.toStdString());
        QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(analyzer->link().deviceIndex(), deviceIndex);
        QCOMPARE(analyzer->link().gpibAddress(), address);
    }

    // occurrence picks which call of that kind fails, counting from zero. The Write rows fail one
    // of the four controller lines in turn, and written holds the lines that went out before it.
    // Only a failed open gives code 151; every later step gives 152, and the device that was
    // opened is closed again.
    void connectFailures_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("closed");
        // A failed open names the device and the driver's reason.
        QTest::newRow("open") << Call::Open << 0 << 151 << "" << false;
        QTest::newRow("baud rate") << Call::SetBaudRate << 0 << 152 << "" << true;
        QTest::newRow("data characteristics") << Call::SetDataCharacteristics << 0 << 152 << "" << true;
        QTest::newRow("flow control") << Call::SetFlowControl << 0 << 152 << "" << true;
        QTest::newRow("mode line") << Call::Write << 0 << 152 << "" << true;
        QTest::newRow("addr line") << Call::Write << 1 << 152 << "++mode 1\n" << true;
        QTest::newRow("auto line") << Call::Write << 2 << 152 << "++mode 1\n++addr 28\n" << true;
        QTest::newRow("clr line") << Call::Write << 3 << 152 << "++mode 1\n++addr 28\n++auto 1\n" << true;
    }
    // Starts from a connected link, so the failing connect first closes it. When the open itself
    // fails, the log ends with FT_Open, not FT_Close.
    void connectFailures()
    {
        QFETCH(Call, call);
        QFETCH(int, occurrence);
        QFETCH(int, code);
        QFETCH(QString, written);
        QFETCH(bool, closed);
        // A failed connect clears the link's connected state, whatever it was.
        connectCleanly();
        fake->failAt(call, occurrence, ft::FT_IO_ERROR);
        connectController();
        // Only the open failure carries a detail. It names the device and the driver's status by
        // its symbolic name.
        const QString detail =
            code == 151 ? QStringLiteral("Could not open scripted device 0: input/output error (FT_IO_ERROR).") : QString();
        QCOMPARE(messages, QStringList{communicationError(code, detail)});
        QVERIFY(!captionGiven);
        QCOMPARE(QString::fromStdString(fake->written), written);
        QVERIFY(!analyzer->link().connected());
        QVERIFY(!analyzer->link().transport().isOpen());
        // A device this connect opened is closed again, so a retry starts clean;
        // nothing is sent or configured after the failing step.
        QCOMPARE(fake->log.back() == "FT_Close", closed);
        QVERIFY(!fake->isOpen());

        // The operator retries without replugging.
        messages.clear();
        fake->log.clear();
        fake->written.clear();
        connectController();
        QCOMPARE(log(), connectLog);
        QVERIFY(analyzer->link().connected());
        QVERIFY(messages.isEmpty());
    }

    // A connect on a connected link closes the device first, then repeats the whole sequence.
    void connectAgainClosesTheOpenLinkFirst()
    {
        connectCleanly();
        connectController();
        QCOMPARE(log(), QStringLiteral("FT_Close|") + connectLog);
        QVERIFY(analyzer->link().connected());
    }

    // failAlways makes every call of that kind fail. When the closing line fails, no FT_Close is
    // tried. In both failure rows the link stays connected, and the failure is told as 152 with no
    // detail.
    void disconnect_data()
    {
        QTest::addColumn<std::optional<Call>>("failing");
        QTest::addColumn<QString>("expectedLog");
        QTest::addColumn<bool>("connectedAfter");
        QTest::addColumn<QStringList>("expectedMessages");
        QTest::newRow("clean") << std::optional<Call>() << "FT_Write \"CL ++loc\\n\"|FT_Close" << false
                               << QStringList();
        QTest::newRow("closing line fails") << std::optional<Call>(Call::Write)
                                            << "FT_Write \"CL ++loc\\n\"" << true
                                            << QStringList{communicationError(152)};
        QTest::newRow("close fails") << std::optional<Call>(Call::Close)
                                     << "FT_Write \"CL ++loc\\n\"|FT_Close" << true
                                     << QStringList{communicationError(152)};
    }
    void disconnect()
    {
        QFETCH(std::optional<Call>, failing);
        QFETCH(QString, expectedLog);
        QFETCH(bool, connectedAfter);
        QFETCH(QStringList, expectedMessages);
        connectCleanly();
        if (failing)
            fake->failAlways(*failing, ft::FT_IO_ERROR);
        tell(analyzer->disconnect());
        QCOMPARE(log(), expectedLog);
        QCOMPARE(analyzer->link().connected(), connectedAfter);
        QCOMPARE(messages, expectedMessages);
        QVERIFY(!captionGiven);
        // A failed disconnect keeps the device open, as the link says.
        QCOMPARE(analyzer->link().transport().isOpen(), connectedAfter);
        QCOMPARE(fake->isOpen(), connectedAfter);
    }

    // status is a raw driver status given to the standby write. Its failure message shows that
    // number after two spaces, not as a communication error.
    void standby_data()
    {
        QTest::addColumn<unsigned>("status");
        QTest::addColumn<QStringList>("expectedMessages");
        QTest::newRow("sent") << 0u << QStringList();
        QTest::newRow("status 4") << 4u << QStringList{QStringLiteral("Standby routine failed  4")};
    }
    // Only the first write is made to fail, so the "AU" line that follows goes through.
    void standby()
    {
        QFETCH(unsigned, status);
        QFETCH(QStringList, expectedMessages);
        connectCleanly();
        if (status)
            fake->failAt(Call::Write, 0, status);
        enterStandby();
        QCOMPARE(log(), QStringLiteral("FT_Write \"W0 AP0VL FR1000HZ M1 T0\\n\""));
        QCOMPARE(messages, expectedMessages);
        QVERIFY(!captionGiven);
        // The caller goes on: the link is still usable.
        QVERIFY(sendLine("AU"));
    }

    // Each answer is what the driver returns to one 12-byte read. The analyzer's own form is a
    // sign, five digits, E, a signed two-digit exponent, then CR LF; +20000E-04 reads as
    // 20000×10⁻⁴ = 2.0. Only "+900" followed by a two-digit code and "E+05" is an error reading.
    // So +90100E+05 and -90096E+05 are plain values, and 9.0096E+09 in any other form is refused.
    void readings_data()
    {
        QTest::addColumn<QByteArray>("answer");  // "timeout" for none at all
        QTest::addColumn<unsigned>("status");
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("message");  // for a reading refused
        using Value = std::optional<double>;
        const QString readFailed = communicationError(153);
        // Bytes that did not all come in time, or a link that failed meanwhile, name the reading awaited.
        const QString timedOut =
            communicationError(153, QStringLiteral("No complete reading came within 30 s for the ratio reading."));
        const QString linkFailed =
            communicationError(153, QStringLiteral("The link failed while waiting for the ratio reading."));
        const QString analyzer = QStringLiteral("The analyzer reported error %1- aborting test.");

        // Readings, whatever their size or sign: only the error form itself is an error.
        QTest::newRow("level") << QByteArray("+20000E-04\r\n") << 0u << Value(2.0) << QString();
        QTest::newRow("dB reading") << QByteArray("+85456E-03\r\n") << 0u << Value(85.456) << QString();
        QTest::newRow("negative") << QByteArray("-60206E-04\r\n") << 0u << Value(-6.0206) << QString();
        QTest::newRow("zero") << QByteArray("+00000E+00\r\n") << 0u << Value(0.0) << QString();
        QTest::newRow("1E+09") << QByteArray("+10000E+05\r\n") << 0u << Value(1e9) << QString();
        QTest::newRow("8.9999E+09") << QByteArray("+89999E+05\r\n") << 0u << Value(8.9999e9) << QString();
        QTest::newRow("9.01E+09") << QByteArray("+90100E+05\r\n") << 0u << Value(9.01e9) << QString();
        QTest::newRow("negative error value") << QByteArray("-90096E+05\r\n") << 0u << Value(-9.0096e9) << QString();
        // 99999×10⁹⁹ is still well within a double, so it is a value.
        QTest::newRow("huge") << QByteArray("+99999E+99\r\n") << 0u << Value(99999e99) << QString();

        // Error readings: each code the program knows, and others by their digits.
        const std::pair<const char*, const char*> known[] = {
            {"20", "a level or frequency out of its range"},
            {"22", "an unknown special function"},
            {"23", "a special function setting it does not have"},
            {"24", "a code it cannot read"},
            {"31", "it could not make the measurement"},
            {"32", "more sweep points than it can take"},
            {"96", "no signal at its input"},
        };
        // For each known code, the answer is built from the code: for example, code 20 gives
        // "+90020E+05\r\n", and the message gives the code with its meaning.
        for (const auto& [code, meaning] : known)
            QTest::addRow("error %s", code) << QByteArray("+900") + code + "E+05\r\n" << 0u << Value()
                                            << analyzer.arg(QStringLiteral("%1: %2").arg(code, meaning));
        // Unknown codes are told by their two digits as received, keeping a leading zero, as in 07
        // and 00.
        QTest::newRow("unknown error 50") << QByteArray("+90050E+05\r\n") << 0u << Value() << analyzer.arg("50");
        QTest::newRow("unknown error 07") << QByteArray("+90007E+05\r\n") << 0u << Value() << analyzer.arg("07");
        QTest::newRow("error 00") << QByteArray("+90000E+05\r\n") << 0u << Value() << analyzer.arg("00");

        // Failed reads: bytes cut short, out of step or misframed, numbers no double
        // holds, and numbers in any form but the analyzer's own.
        QTest::newRow("error value, other form") << QByteArray("9.0096E+09\r\n") << 0u << Value() << readFailed;
        QTest::newRow("number then CR LF") << QByteArray("  12.5\r\n    ") << 0u << Value() << readFailed;
        QTest::newRow("after a tab and a line feed") << QByteArray("\t\n-.5\r\nxxxxx") << 0u << Value() << readFailed;
        QTest::newRow("exponent D") << QByteArray("1.5D3\r\n     ") << 0u << Value() << readFailed;
        QTest::newRow("twelve blanks: no measurement") << QByteArray(12, ' ') << 0u << Value() << readFailed;
        QTest::newRow("four exponent digits") << QByteArray("+2000E-004\r\n") << 0u << Value() << readFailed;
        QTest::newRow("a decimal point") << QByteArray("+2.000E-01\r\n") << 0u << Value() << readFailed;
        QTest::newRow("no sign") << QByteArray("020000E-04\r\n") << 0u << Value() << readFailed;
        // A reading out of step: the tail of one answer followed by the head of the next.
        QTest::newRow("lost its first 3 bytes") << QByteArray("000E-04\r\n+20") << 0u << Value() << readFailed;
        QTest::newRow("lost its first 7 bytes") << QByteArray("-04\r\n+20000E") << 0u << Value() << readFailed;
        // Only seven bytes arrive, so the 12-byte read never completes. This is told as a timeout,
        // not as a bad form.
        QTest::newRow("short read") << QByteArray("+20000E") << 0u << Value() << timedOut;
        QTest::newRow("nothing came") << QByteArray("timeout") << 0u << Value() << timedOut;
        QTest::newRow("read status") << QByteArray("+20000E-04\r\n") << 4u << Value() << linkFailed;
        // A stray leading byte shifts the frame, so the CR lands last and its LF is missing.
        QTest::newRow("a stray byte before") << QByteArray("X+20000E-04\r") << 0u << Value() << readFailed;
        QTest::newRow("a stray blank before") << QByteArray(" +20000E-04\r") << 0u << Value() << readFailed;
        QTest::newRow("the LF of the last one") << QByteArray("\n+20000E-04\r") << 0u << Value() << readFailed;
        QTest::newRow("blank before CR LF") << QByteArray("+2000E-04 \r\n") << 0u << Value() << readFailed;
        QTest::newRow("no CR LF") << QByteArray("+20000E-04  ") << 0u << Value() << readFailed;
        QTest::newRow("LF CR") << QByteArray("+20000E-04\n\r") << 0u << Value() << readFailed;
        QTest::newRow("exponent without digits") << QByteArray("1E\r\n        ") << 0u << Value() << readFailed;
        QTest::newRow("no number") << QByteArray("??????????\r\n") << 0u << Value() << readFailed;
        QTest::newRow("CR LF alone") << QByteArray("\r\n          ") << 0u << Value() << readFailed;
        QTest::newRow("blanks and a LF") << QByteArray(11, ' ') + "\n" << 0u << Value() << readFailed;
        QTest::newRow("error form cut") << QByteArray("+90096E+05\r ") << 0u << Value() << readFailed;
        // These forms would overflow a double, to ±infinity or past its largest value, and are
        // refused.
        QTest::newRow("infinite") << QByteArray("1E999\r\n     ") << 0u << Value() << readFailed;
        QTest::newRow("minus infinite") << QByteArray("-9E400\r\n    ") << 0u << Value() << readFailed;
        QTest::newRow("past the largest double") << QByteArray("18E307\r\n    ") << 0u << Value() << readFailed;
    }
    // "timeout" queues no answer at all. A good reading costs a single 12-byte read; any failure
    // adds the standby write after it.
    void readings()
    {
        QFETCH(QByteArray, answer);
        QFETCH(unsigned, status);
        QFETCH(std::optional<double>, value);
        QFETCH(QString, message);
        connectCleanly();
        if (answer != "timeout")
            fake->readings.push_back(answer.toStdString());
        if (status)
            fake->failAt(Call::Read, 0, status);
        const std::optional<double> reading = readReading();
        QCOMPARE(reading.has_value(), value.has_value());
        if (value) {
            QCOMPARE(*reading, *value);
            QVERIFY(messages.isEmpty());
            QCOMPARE(log(), QStringLiteral("FT_Read 12"));
            return;
        }
        QCOMPARE(messages, QStringList{message});
        QVERIFY(!captionGiven);
        // Whatever the failure, the analyzer is left in standby: a line that
        // was not answered may have left its source driving the amplifier.
        QCOMPARE(log(), QStringLiteral("FT_Read 12|FT_Write \"W0 AP0VL FR1000HZ M1 T0\\n\""));
        // Either way the link stays as it was, ready for the next measurement.
        QVERIFY(analyzer->link().connected());
        QVERIFY(fake->isOpen());
    }

    // Both failures are told: the standby write's failure first, then the error code the analyzer
    // reported.
    void errorReadingWhoseStandbyFails()
    {
        connectCleanly();
        fake->queueReading("+90096E+05\r\n");
        fake->failAt(Call::Write, 0, 4);
        QVERIFY(!readReading());
        QCOMPARE(messages, QStringList({QStringLiteral("Standby routine failed  4"),
                                        QStringLiteral("The analyzer reported error 96: no signal at its input- aborting test.")}));
    }

    // Each failure is told separately as code 152, so messages holds two copies after the second
    // one.
    void linesAndPurge()
    {
        connectCleanly();
        QVERIFY(purgeInput());
        QVERIFY(sendLine("AU FR1KZ AP 100MV M1 L1 T3"));
        QCOMPARE(log(), QStringLiteral("FT_Purge 1|FT_Write \"AU FR1KZ AP 100MV M1 L1 T3\\n\""));
        QVERIFY(messages.isEmpty());

        fake->failAt(Call::Purge, 0, ft::FT_IO_ERROR);
        QVERIFY(!purgeInput());
        QCOMPARE(messages, QStringList{communicationError(152)});
        fake->failAt(Call::Write, 0, ft::FT_IO_ERROR);
        QVERIFY(!sendLine("S2"));
        QCOMPARE(messages, QStringList({communicationError(152), communicationError(152)}));
    }

    // The vendor library is named so that it cannot be found. The open then fails with code 151,
    // and no device is touched.
    void missingVendorLibraryFailsTheOpen()
    {
        auto vendor = std::make_unique<D2xxDriver>(QStringLiteral("tessavox-no-such-ftd2xx"));
        QVERIFY(!vendor->loaded());
        Analyzer unplugged(std::make_unique<FtdiTransport>(std::move(vendor)));
        connectController(unplugged.link());
        // The message says which library is missing, in the system's words.
        QCOMPARE(messages.size(), 1);
        // Only the first two lines are compared. The loader's reason that follows them is system
        // text; the test checks only that it contains the library name.
        const QString prefix = communicationError(151, QStringLiteral("Could not open D2XX device 0: the D2XX library "
                                                                      "could not be loaded: "))
                                   .section(QLatin1Char('\n'), 0, 1);
        QVERIFY2(messages.first().startsWith(prefix), qPrintable(messages.first()));
        QVERIFY2(messages.first().contains(QStringLiteral("tessavox-no-such-ftd2xx")), qPrintable(messages.first()));
        QVERIFY(!unplugged.link().connected());
        // And the rest of the calls fail quietly rather than crash.
        QVERIFY(!sendLine(unplugged, "AU"));
        QVERIFY(!readReading(unplugged));
    }

    // The simulator at instant pace answers the gain line. With AP 100MV, the reading is about
    // 2.0.
    void simulatedBenchAnswersTheGainLine()
    {
        sim::SimSettings settings;
        settings.pace = sim::Pace::Instant;
        Analyzer simulated(std::make_unique<SimTransport>(settings));
        connectController(simulated.link());
        QVERIFY(simulated.link().connected());
        QVERIFY(purgeInput(simulated));
        QVERIFY(sendLine(simulated, "AU FR1KZ AP 100MV M1 L1 T3"));
        const std::optional<double> level = readReading(simulated);
        QVERIFY(level);
        QVERIFY(qAbs(*level - 2.0) < 0.05);  // the simulated amplifier's gain of 20
        enterStandby(simulated);
        tell(simulated.disconnect());
        QVERIFY(!simulated.link().connected());
        QVERIFY(messages.isEmpty());

        // A second controller index is not there.
        messages.clear();
        // Tail "1 28" asks for device 1, which the simulator does not have, so the connect fails
        // with code 151.
        connectController(simulated.link(), "1 28");
        QCOMPARE(messages.last(),
                 communicationError(151, QStringLiteral("Could not open the simulator's device 1: it has only device 0.")));
        QVERIFY(!simulated.link().connected());
    }

    // With no reply and a 100 ms limit, the read gives up. The message gives the limit in seconds,
    // as 0.1 s.
    void simulatedNoReplyGivesUpAfterTheTimeLimit()
    {
        sim::SimSettings settings;
        settings.pace = sim::Pace::Instant;
        settings.fault = sim::Fault::NoReply;
        Analyzer silent(std::make_unique<SimTransport>(settings), std::chrono::milliseconds(100));
        connectController(silent.link());
        QVERIFY(sendLine(silent, "AU FR1KZ AP 100MV M1 L1 T3"));
        QVERIFY(!readReading(silent));
        QCOMPARE(messages, QStringList{communicationError(
                               153, QStringLiteral("No complete reading came within 0.1 s for the ratio reading."))});
    }
};

// The class has Q_OBJECT and is declared in this .cpp file, so the generated moc file must be
// included after it.
QTEST_GUILESS_MAIN(TestGpibLink)
#include "test_gpib_link.moc"
