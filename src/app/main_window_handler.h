// The main window's event handler: initialisation, activation changes, commands
// from the controls, the deferred requests and the close command. It owns the
// window's session: the record of what was measured, the DUT texts, and the
// measuring thread with the analyzer's link. An action runs as a chain of steps
// on the window's thread, each measurement on the measuring thread in between,
// so the window keeps painting while the analyzer works; the window holds the
// operator's input meanwhile, as it always has. Every completed RUN ALL TESTS
// and every SAVE DATAFILE is recorded in the test history, on the window's
// thread, where the record lives.
#pragma once

#include "core/control_ids.h"
#include "core/notice.h"
#include "dut/dut_text.h"
#include "history/history_place.h"
#include "link/driver_choice.h"
#include "link/gpib_link.h"
#include "link/transport.h"
#include "measure/measuring_thread.h"
#include "platform/dialog_window.h"
#include "results/measurement_record.h"
#include "results/run_record.h"

#include <QDateTime>
#include <QObject>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Buttons are enabled and disabled in these fixed sets, in this order.
inline constexpr std::array<int, 9> busySet = {
    control::sweepResponseButton,  control::sweepThdButton,     control::signalToNoiseButton,
    control::clearGraphButton,     control::gpibConnectButton,  control::gpibDisconnectButton,
    control::runAllTestsButton,    control::saveDataFileButton, control::printButton};
inline constexpr std::array<int, 8> onlineSet = {
    control::sweepResponseButton,  control::sweepThdButton,     control::signalToNoiseButton,
    control::clearGraphButton,     control::gpibDisconnectButton,
    control::runAllTestsButton,    control::saveDataFileButton, control::printButton};
inline constexpr std::array<int, 9> offlineSet = {
    control::sweepResponseButton,  control::sweepThdButton,     control::signalToNoiseButton,
    control::clearGraphButton,     control::gpibDisconnectButton,
    control::runAllTestsButton,    control::saveDataFileButton, control::printButton,
    control::stopButton};

// Where the window's runs are recorded (the history is found from these and
// the settings file at each recording, so an edit of the file counts from the
// next run) and the link they say they were measured over.
struct WindowRecording {
    HistoryChoice history;
    LinkOptions link;
};

class MainWindowHandler : public QObject {
    Q_OBJECT
public:
    // The analyzer is reached through the transport, with the read time limit;
    // runs are recorded only where recording says.
    MainWindowHandler(platform::DialogWindow& window, std::unique_ptr<Transport> transport,
                      std::chrono::milliseconds readLimit, std::optional<WindowRecording> recording = std::nullopt);
    ~MainWindowHandler() override;

    const MeasurementRecord& record() const { return record_; }
    MeasurementRecord& record() { return record_; }
    const DutStore& dut() const { return dut_; }
    // Whether the link was connected when the window last heard of it.
    bool connected() const { return connected_; }
    // Whether an action is under way (a measurement, connecting, closing).
    bool busy() const { return window_.actionRunning(); }

    void initialise();
    void command(int id, int code);
    void message(int message);
    void activation(bool becomingActive);
    void close();

private:
    using Next = std::function<void()>;
    enum class Test { Response, Thd, SignalToNoise };
    enum class Preparation { Full, Short };

    template <typename Set>
    void enableSet(const Set& set, bool enabled);
    void showNotices(const Notices& notices);
    void readInputs();
    void prepare(Preparation preparation);
    void testGuard(bool repaintGainAfterMessage, std::function<void(bool passed)> done);
    void testAction(Test test, Preparation preparation, bool repaintSnr, Next next);
    void signalToNoiseStep(bool repaintSnr, Next next);
    void sweepStep(SweepKind kind, Next next);
    void runAllTests();
    void clearAction();
    void connectAction();
    void disconnectAction(Next next);
    void saveAction();
    void printAction();
    // An action that ends at once, inside the window's hold of its input.
    void wholeAction(const Next& action);
    // Records the record as it stands as a run begun then; says what failed.
    void recordWindowRun(RunOrigin origin, const QDateTime& started);

    platform::DialogWindow& window_;
    MeasurementRecord record_;
    DutStore dut_;
    bool connected_ = false;
    int savedFocus_ = 0;  // control ID, 0 for none
    std::optional<WindowRecording> recording_;
    LinkAddress address_;                    // of the last GPIB CONNECT
    bool lastTestMeasured_ = false;          // whether the last test measured what it set out to
    std::optional<QDateTime> measuredSince_; // the first test into the record since it was empty
    MeasuringThread measuring_;
};

// Connects the window's events to a handler made for it, a child of the
// window; the initialisation runs at once, before the window is shown.
// Without recording no run is recorded.
MainWindowHandler& installMainWindowHandler(platform::DialogWindow& window, std::unique_ptr<Transport> transport,
                                            std::chrono::milliseconds readLimit = std::chrono::seconds(30),
                                            std::optional<WindowRecording> recording = std::nullopt);
