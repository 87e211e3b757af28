// What the main window does with its events: the initialisation, activation
// changes, commands from the controls, the two deferred requests and the close
// command. Every action runs to its end before the window takes the next event.
#include "app/main_window_handler.h"

#include "app/main_window.h"
#include "core/bench_state.h"
#include "core/control_ids.h"
#include "dut/dut_text.h"
#include "dut/settings_file.h"
#include "graph/graph_frame.h"
#include "link/gpib_link.h"
#include "measure/measurements.h"
#include "measure/test_guard.h"
#include "measure/test_inputs.h"
#include "output/data_file.h"
#include "output/report.h"
#include "platform/drawing.h"
#include "platform/graph_canvas.h"

namespace {

using platform::DialogWindow;

template <typename Set>
void enableSet(DialogWindow& window, const Set& set, bool enabled)
{
    for (int id : set)
        window.setEnabled(id, enabled);
}

enum class Preparation { Full, Short };

void prepare(DialogWindow& window, Preparation preparation)
{
    readTestInputs(window);
    if (preparation == Preparation::Full) {
        updateThdScaleLabels(window);
        updateResponseScaleLabels(window);
    }
}

// Measures the gain and decides whether the test may run.
bool testGuard(DialogWindow& window, bool repaintGainAfterMessage)
{
    window.setText(control::gainReadout, measureGain(100));
    const GuardVerdict verdict = testGuardVerdict();
    showGuardMessage(verdict);
    if (verdict == GuardVerdict::LowGain && repaintGainAfterMessage)
        window.repaintNow(control::gainReadout);
    return verdict == GuardVerdict::Passed;
}

enum class Test { Response, Thd, SignalToNoise };

// One test with its preparation and guard, the buttons disabled meanwhile.
void testAction(DialogWindow& window, Test test, Preparation preparation, bool repaintSnr = false)
{
    enableSet(window, busySet, false);
    prepare(window, preparation);
    if (testGuard(window, test != Test::SignalToNoise)) {
        switch (test) {
        case Test::Response:
            runResponseSweep();
            break;
        case Test::Thd:
            runThdSweep();
            break;
        case Test::SignalToNoise:
            benchState.snrText = measureSignalToNoise();
            window.setText(control::snrReadout, benchState.snrText);
            if (repaintSnr)
                window.repaintNow(control::snrReadout);
            break;
        }
    }
    enableSet(window, busySet, true);
}

void runAllTests(DialogWindow& window)
{
    testAction(window, Test::SignalToNoise, Preparation::Full, true);
    testAction(window, Test::Response, Preparation::Short);
    testAction(window, Test::Thd, Preparation::Short);
}

void clearAction(DialogWindow& window)
{
    clearSweepTable(benchState.sweepTable);
    benchState.testSettings.pointCount = 0;
    benchState.responseSweepCount = 0;
    benchState.thdSweepCount = 0;
    benchState.snrText.clear();
    window.setText(control::snrReadout, "");
    window.setText(control::gainReadout, "");
    if (platform::DrawingSurface* target = platform::drawingTarget())
        target->clear();
    drawGraphFrame(window);
    readTestInputs(window);
    updateThdScaleLabels(window);
    updateResponseScaleLabels(window);
}

void printAction(DialogWindow& window)
{
    readTestInputs(window);
    editDutData(window);
    printReport();
    platform::setDrawingTarget(qobject_cast<platform::GraphCanvas*>(window.control(control::graphArea)));
}

// Runs an action with the window's commands held until it ends.
template <typename Action>
void asAction(DialogWindow& window, Action action)
{
    window.beginAction();
    action();
    window.endAction();
}

}  // namespace

void installMainWindowHandler(DialogWindow& window)
{
    window.onCommand = [&window](int id, int code) { mainWindowCommand(window, id, code); };
    window.onMessage = [&window](int message) { mainWindowMessage(window, message); };
    window.onActivation = [&window](bool active) { mainWindowActivation(window, active); };
    window.onClose = [&window] { mainWindowClose(window); };
    initialiseMainWindow(window);
}

void initialiseMainWindow(DialogWindow& window)
{
    enableSet(window, offlineSet, false);
    benchState.settingsPath = findSettingsFile();
    if (benchState.settingsPath.empty())
        benchState.settingsPath = createDefaultSettingsFile();
    loadDutText("8903_TEXT");
    drawGraphFrame(window);
    for (int id : {control::pointsPerDecadeCombo, control::outputLevelCombo, control::loadCombo,
                   control::thdScaleCombo, control::responseMaxCombo, control::responseMinCombo})
        fillComboList(window, id);
    window.postMessage(MSG_UPDATE_POWER);
    window.setFocusTo(control::gpibConnectButton);
    window.bringToForeground();
}

void mainWindowActivation(DialogWindow& window, bool becomingActive)
{
    if (!becomingActive) {
        benchState.mainSavedFocus = window.focusedControl();
    } else if (benchState.mainSavedFocus != 0) {
        window.setFocusTo(benchState.mainSavedFocus);
        benchState.mainSavedFocus = 0;
    }
}

void mainWindowCommand(DialogWindow& window, int id, int code)
{
    // Buttons act on a click or its keyboard equivalent only; inputs on every
    // notification they send.
    const bool pressed = code == platform::notify::buttonClicked || code == platform::notify::buttonKeyboard;
    switch (id) {
    case control::sweepResponseButton:
        if (pressed)
            asAction(window, [&] { testAction(window, Test::Response, Preparation::Full); });
        break;
    case control::sweepThdButton:
        if (pressed)
            asAction(window, [&] { testAction(window, Test::Thd, Preparation::Full); });
        break;
    case control::signalToNoiseButton:
        if (pressed)
            asAction(window, [&] { testAction(window, Test::SignalToNoise, Preparation::Short); });
        break;
    case control::clearGraphButton:
        if (pressed)
            asAction(window, [&] { clearAction(window); });
        break;
    case control::gpibConnectButton:
        if (pressed) {
            asAction(window, [&] {
                connectController();
                if (benchState.gpibLink.connected == 1)
                    enableSet(window, onlineSet, true);
            });
        }
        break;
    case control::gpibDisconnectButton:
        if (pressed) {
            asAction(window, [&] {
                disconnectController();
                enableSet(window, offlineSet, false);
            });
        }
        break;
    case control::runAllTestsButton:
        if (pressed)
            asAction(window, [&] { runAllTests(window); });
        break;
    case control::saveDataFileButton:
        if (pressed)
            asAction(window, [&] { saveDataFile(window); });
        break;
    case control::printButton:
        if (pressed)
            asAction(window, [&] { printAction(window); });
        break;
    case control::outputLevelCombo:
    case control::loadCombo:
        window.postMessage(MSG_UPDATE_POWER);
        break;
    case control::startFrequencyBox:
    case control::stopFrequencyBox:
    case control::thdScaleCombo:
    case control::responseMaxCombo:
    case control::responseMinCombo:
        window.postMessage(MSG_UPDATE_INPUTS);
        break;
    default:
        // STOP is never enabled; points per decade, the readouts, Enter and
        // Escape do nothing.
        break;
    }
}

void mainWindowMessage(DialogWindow& window, int message)
{
    switch (message) {
    case MSG_UPDATE_POWER:
        updatePowerReadout(window);
        break;
    case MSG_UPDATE_INPUTS:
        readTestInputs(window);
        updateThdScaleLabels(window);
        updateResponseScaleLabels(window);
        break;
    default:
        break;
    }
}

void mainWindowClose(DialogWindow& window)
{
    if (benchState.gpibLink.connected == 1)
        asAction(window, [] { disconnectController(); });
}
