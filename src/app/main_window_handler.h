// The main window's event handler: initialisation, activation changes, commands
// from the controls, the deferred requests and the close command. It owns the
// window's session: the record of what was measured, the DUT texts, and the
// measuring thread with the analyzer's link. Each test is a procedure run as
// one job on the measuring thread, so the window keeps painting while the
// analyzer works: its changes to the record come back here as they happen and
// are shown, and its messages and questions wait for the operator's answer on
// the measuring thread alone. The window holds the
// operator's input meanwhile, but for STOP, which any measurement enables and
// which ends it within the reading under way. Every completed RUN ALL TESTS
// and every SAVE DATAFILE is recorded in the test history on a thread of its
// own, from a copy of the record, so a slow or locked shared database never
// holds the window; what the recording has to tell is shown when it comes.
// TEST AMPLIFIER, the station's one action, is a chain of those procedures
// for the amplifier named in the window's fields, judged, recorded once and
// saved as a set of files (main_window_station.cpp, with TEST SETUP).
#pragma once

#include "app/test_station.h"
#include "core/control_ids.h"
#include "core/notice.h"
#include "dut/dut_text.h"
#include "graph/curves.h"
#include "graph/power_graph.h"
#include "history/history_place.h"
#include "history/recording_thread.h"
#include "link/driver_choice.h"
#include "link/gpib_link.h"
#include "link/transport.h"
#include "measure/measuring_thread.h"
#include "measure/power_sweep.h"
#include "measure/procedures.h"
#include "platform/dialog_window.h"
#include "results/measurement_record.h"
#include "results/record_events.h"
#include "results/run_record.h"
#include "verdict/masks.h"

#include <QDateTime>
#include <QObject>
#include <QRgb>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Buttons are enabled and disabled in these fixed sets, in this order. SWEEP
// POWER goes with the other tests; STOP is enabled only while a test
// measures.
inline constexpr std::array<int, 10> busySet = {
    control::sweepResponseButton,  control::sweepThdButton,     control::signalToNoiseButton,
    control::clearGraphButton,     control::gpibConnectButton,  control::gpibDisconnectButton,
    control::runAllTestsButton,    control::saveDataFileButton, control::printButton,
    control::sweepPowerButton};
inline constexpr std::array<int, 9> onlineSet = {
    control::sweepResponseButton,  control::sweepThdButton,     control::signalToNoiseButton,
    control::clearGraphButton,     control::gpibDisconnectButton,
    control::runAllTestsButton,    control::saveDataFileButton, control::printButton,
    control::sweepPowerButton};
inline constexpr std::array<int, 10> offlineSet = {
    control::sweepResponseButton,  control::sweepThdButton,     control::signalToNoiseButton,
    control::clearGraphButton,     control::gpibDisconnectButton,
    control::runAllTestsButton,    control::saveDataFileButton, control::printButton,
    control::stopButton,           control::sweepPowerButton};

// Where the window's runs are recorded (the history is found from this and
// the settings file at each recording, so an edit of the file counts from the
// next run). The link they were measured over names itself.
struct WindowRecording {
    HistoryChoice history;
};

// What the command line sets for the station over its settings file.
struct StationOverrides {
    std::optional<std::string> resultsFolder;  // --save-to
    std::optional<std::string> limitsPath;     // --limits
};

class MainWindowHandler : public QObject {
    Q_OBJECT
public:
    // The analyzer is reached through the transport, with the read time limit;
    // runs are recorded only where recording says.
    MainWindowHandler(platform::DialogWindow& window, std::unique_ptr<Transport> transport,
                      std::chrono::milliseconds readLimit, std::optional<WindowRecording> recording = std::nullopt,
                      StationOverrides overrides = {});
    ~MainWindowHandler() override;

    const MeasurementRecord& record() const { return record_; }
    MeasurementRecord& record() { return record_; }
    const DutStore& dut() const { return dut_; }
    const StationSetup& station() const { return station_; }
    // Every curve shown on the graph since it was last cleared, oldest first.
    const std::vector<ShownCurve>& shownCurves() const { return shownCurves_; }
    // The axes the graph is drawn on, from the inputs as last read.
    GraphAxes graphAxesNow() const;
    const PowerAxis& powerAxis() const { return powerAxis_; }
    // Whether the link was connected when the window last heard of it.
    bool connected() const { return connected_; }
    // Whether an action is under way (a measurement, connecting, closing).
    bool busy() const { return window_.actionRunning(); }
    // Whether a run is being recorded, or what its recording had to tell is
    // still to be shown. The window takes every action meanwhile.
    bool recording() const;

    void initialise();
    void command(int id, int code);
    void message(int message);
    void activation(bool becomingActive);
    void close();
    // STOP, Escape, or the close command during a measurement: the reading
    // under way ends, the analyzer goes to standby, what was measured stays,
    // nothing further of the action runs, and nothing is told as a failure.
    void stop();
    // A signal asks the program to end with nobody at the window: the
    // measurement stops, no box waits for an answer (messages go to standard
    // error), nothing queued runs, and the window closes as its close command
    // closes it, the link let go.
    void endUnattended();
    std::atomic<bool>* stopFlag() { return measuring_.stopFlag(); }

private:
    using Next = std::function<void()>;
    enum class Preparation { Full, Short };
    class WindowHost;

    template <typename Set>
    void enableSet(const Set& set, bool enabled)
    {
        for (int id : set)
            window_.setEnabled(id, enabled);
    }
    void showNotices(const Notices& notices);
    void readInputs();
    void prepare(Preparation preparation);
    // The procedure as one job of the measuring thread; its changes to the
    // record come here as they happen (recordedHere), its questions go to a
    // box (askOperator).
    void runProcedure(ProcedureKind kind, ProcedureInputs inputs, Next next);
    void recordedHere(const RecordEvent& event);
    std::optional<int> askOperator(const Question& question);
    void testAction(ProcedureKind kind, Preparation preparation, bool repaintSnr, Next next);
    // What a test of a chain told, in the window's thread: a notice the chain
    // has told already is not told again, and a failure of the link ends the
    // chain after the test under way, so a dead amplifier or a silent
    // analyzer gives one message, not one per test.
    void tellInChain(const Notices& notices);
    bool chainEnded() const { return chain_ && chain_->ended; }
    void runAllTests();
    void runAllFrom(std::size_t index, const QDateTime& started, bool measuredSoFar);
    // A measuring action begins: STOP may end it.
    void beginMeasuring();

    // TEST AMPLIFIER: the texts of the moment taken, the limits read, the
    // link made where it is not, the record cleared for the unit, then the
    // chosen phases in turn; at the end the run is judged, recorded once and
    // its files saved into the results folder, and the verdict shown.
    void testAmplifier();
    void unitFrom(std::size_t index);
    void finishUnit();
    // The amplifier's fields into the DUT texts and the operator's name, and
    // what changed of them into the settings file.
    void takeUnitFields();
    void showUnitFields();
    void showVerdict(const std::string& verdict, const std::string& detail, QRgb colour);
    void clearVerdict();
    void setStatus(const std::string& text);
    // Connects when the link is not connected, then goes on where it is.
    void connectThen(Next next);
    void clearAction();
    // GPIB CONNECT: the link made (again), then next.
    void connectAction(Next next);
    void disconnectAction(Next next);
    void saveAction();
    void printAction();
    void exportGraphsAction();
    // TEST SETUP...: the phases, the results folder, the limits and the plan.
    void setupAction();
    void showSetupSummary();
    // Reads the plan at path into the setup; its inputs go into the window at
    // once, or once the dialog's OK takes it.
    std::optional<std::string> openPlan(const QString& path, StationSetup& setup, bool applyNow);
    std::optional<std::string> savePlan(const QString& path, const StationSetup& setup);
    void applyPlan(const TestPlanRead& read);
    // The inputs a locked plan sets are read-only; all are editable otherwise.
    void lockPlanInputs();
    // An action that ends at once, inside the window's hold of its input.
    void wholeAction(const Next& action);
    // Records the record as it stands as a run begun then, on the recording
    // thread; what failed is said when the recording ends.
    void recordWindowRun(RunOrigin origin, const QDateTime& started);
    // The record as it stands as a run begun then, with the texts of the
    // moment; and a run sent to the recording thread.
    RunRecord windowRun(RunOrigin origin, const QDateTime& started) const;
    void recordRun(RunRecord run);
    void recorded(Notices notices);
    void showRecordedNotices();
    // The close command's work: the sending stopped, the recordings under
    // way let end (each run is kept on the station by then), the link let go.
    void closeOnceRecorded();
    // Why the window may not write a file at path: it is the test history's
    // store (or a file of it) or the settings file, which a data file or a
    // report would replace. Nothing when it may.
    std::optional<std::string> keptFileProblem(const QString& path) const;

    // SWEEP POWER: its inputs, then its procedure.
    void powerAction(Next next);
    // The last step of the record's power sweep plotted, the readouts worked
    // out again.
    void showPowerStep();
    // The power graph, its axis labels and readouts from the record, whole.
    void drawPowerGraphNow();
    void showPowerFigures();
    // The graph whole on the axes of the inputs: frame, grid, every stored
    // curve and the legend; and the graph's description for screen readers.
    void redrawGraph();
    void describeGraph();
    // The masks of the station's limits file, as the graphs draw them: none
    // when it cannot be read. Read at start-up, when TEST SETUP changes the
    // file and when TEST AMPLIFIER loads it.
    void readShownMasks();
    // Both graphs drawn again, with the masks and the last judged run's failures.
    void redrawGraphs();
    std::vector<JudgedMask> judgedMasks() const;

    platform::DialogWindow& window_;
    MeasurementRecord record_;
    DutStore dut_;
    bool connected_ = false;
    int savedFocus_ = 0;  // control ID, 0 for none
    std::optional<WindowRecording> recording_;
    StationOverrides overrides_;
    LinkAddress address_;                    // of the last GPIB CONNECT
    bool lastTestMeasured_ = false;          // whether the last test measured what it set out to
    std::optional<QDateTime> measuredSince_; // the first test into the record since it was empty
    // The run the record's measurements were first recorded as, which PRINT
    // certifies; none once a measurement begins or the record is cleared.
    std::optional<RunRecord> lastRun_;
    bool stopped_ = false;  // the action under way was stopped
    PowerAxis powerAxis_;   // the power graph's, as drawn
    // How the procedure under way is shown.
    struct Shown {
        bool repaintGainAfterRefusal = false;  // the gain readout, after a low gain's box
        bool repaintSnr = false;               // the ratio's readout, once set
    } shown_;
    std::vector<ShownCurve> shownCurves_;  // since the last CLEAR GRAPH; the last may be under way
    std::vector<LimitMask> shownMasks_;    // the limits file's, on the graphs
    // A chain of tests under way (RUN ALL TESTS, TEST AMPLIFIER).
    struct Chain {
        Notices told;
        bool ended = false;  // a test refused by the guard, or the link failed
    };
    std::optional<Chain> chain_;
    // TEST AMPLIFIER under way.
    struct UnitRun {
        QDateTime started;
        std::vector<ProcedureKind> phases;
        std::optional<PowerSweepSettings> power;
        std::vector<std::string> notMeasured;  // the phases that did not measure, by name
        LoadedLimits limits;
    };
    std::optional<UnitRun> unit_;
    std::string phaseStatus_;  // the status line of the phase under way, empty for none
    StationSetup station_;
    std::optional<TestPlan> plan_;        // in force
    std::optional<TestPlanRead> pendingPlan_;  // opened or saved in TEST SETUP, until its OK
    std::string planName_;    // of the plan opened, empty for none
    std::string planSha256_;  // its bytes' hash as opened
    MeasuringThread measuring_;
    std::unique_ptr<RecordingThread> recorder_;  // with recording alone
    Notices recordedNotices_;  // told by recordings, not shown yet
    bool closing_ = false;     // the close command waits for the recordings
};

// Connects the window's events to a handler made for it, a child of the
// window; the initialisation runs at once, before the window is shown.
// Without recording no run is recorded.
MainWindowHandler& installMainWindowHandler(platform::DialogWindow& window, std::unique_ptr<Transport> transport,
                                            std::chrono::milliseconds readLimit = std::chrono::seconds(30),
                                            std::optional<WindowRecording> recording = std::nullopt,
                                            StationOverrides overrides = {});
