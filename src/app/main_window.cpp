// The main window's layout in dialog units, its fonts and its six lists, and
// the power sweep's inputs read from it.
#include "app/main_window.h"

#include "core/control_ids.h"
#include "core/number_text.h"
#include "core/version.h"
#include "measure/inputs.h"

#include <QFont>

#include <string>

using platform::ControlKind;
using platform::ControlSpec;

namespace {

// Controls go by their names here; the numbers stand beside the names.
using namespace control;

constexpr auto Button = ControlKind::Button;
constexpr auto TextBox = ControlKind::TextBox;
constexpr auto Combo = ControlKind::Combo;
constexpr auto Label = ControlKind::Label;
constexpr auto Frame = ControlKind::Frame;
constexpr auto Graph = ControlKind::Graph;
constexpr unsigned Centred = platform::Centred;
constexpr unsigned Right = platform::RightAligned;
constexpr unsigned ReadOnly = platform::ReadOnly;

const std::vector<ControlSpec> controls = {
    {sweepResponseButton, Button, "SWEEP RESPONSE", 360, 70, 115, 20},
    {sweepThdButton, Button, "SWEEP THD", 360, 100, 115, 20},
    {signalToNoiseButton, Button, "SIG/NOISE (1 kHz)", 360, 130, 115, 20},
    {clearGraphButton, Button, "CLEAR GRAPH", 360, 160, 115, 20},
    {gpibConnectButton, Button, "GPIB CONNECT", 490, 70, 115, 20},
    {gpibDisconnectButton, Button, "GPIB DISCONNECT", 490, 100, 115, 20},
    {runAllTestsButton, Button, "RUN ALL TESTS", 490, 130, 115, 20},
    {saveDataFileButton, Button, "SAVE DATAFILE", 490, 160, 115, 20},
    {startFrequencyBox, TextBox, "20", 140, 120, 75, 15},
    {stopFrequencyBox, TextBox, "20000", 140, 145, 75, 15},
    {outputLevelCaption, Label, "1 kHz Output Level", 65, 70, 70, 15},
    {loadCaption, Label, "Load Resistance", 65, 95, 70, 15},
    {startFrequencyCaption, Label, "Start Frequency", 65, 120, 70, 15},
    {stopFrequencyCaption, Label, "Stop Frequency", 65, 145, 70, 15},
    {pointsPerDecadeCaption, Label, "Points per Decade", 65, 170, 70, 15},
    {thdScaleCaption, Label, "THD Scale Max %", 65, 195, 70, 15},
    {outputLevelUnit, Label, "Vrms", 220, 70, 30, 15},
    {loadUnit, Label, "Ohms", 220, 95, 30, 15},
    {startFrequencyUnit, Label, "Hz", 220, 120, 30, 15},
    {stopFrequencyUnit, Label, "Hz", 220, 145, 30, 15},
    {startFrequencyAxisLabel, Label, "20", 35, 460, 25, 15, Centred},
    {stopFrequencyAxisLabel, Label, "20000", 590, 460, 40, 15, Centred},
    {thdScaleTopLabel, Label, "0.1%", 615, 235, 25, 10},
    {thdScaleBottomLabel, Label, "0", 615, 450, 15, 10},
    {responseScaleTopLabel, Label, "+10.0 dB", 5, 235, 35, 10, Right},
    {responseScaleBottomLabel, Label, "-40.0 dB", 5, 450, 35, 10, Right},
    {powerCaption, Label, "POWER (W)", 280, 60, 45, 15},
    {snrCaption, Label, "SNR (dB)", 285, 125, 35, 15},
    {inputsFrame, Frame, "Inputs", 55, 55, 200, 170},
    {actionsFrame, Frame, "Actions", 345, 55, 275, 170},
    {powerReadout, TextBox, "", 265, 80, 70, 30, Centred},
    {snrReadout, TextBox, "", 275, 140, 50, 15, Centred | ReadOnly},
    {graphArea, Graph, "", 45, 240, 565, 215},
    {gainReadout, TextBox, "", 275, 180, 50, 15, Centred | ReadOnly},
    {gainCaption, Label, "Gain", 280, 165, 40, 15, Centred},
    {pointsPerDecadeCombo, Combo, "", 140, 170, 75, 110},
    {printButton, Button, "PRINT LAST DATA PAIR", 360, 190, 115, 20},
    {responseScaleLabel4, Label, "0.0 dB", 5, 280, 35, 10, Right},
    {stopButton, Button, "STOP", 490, 190, 115, 20},
    {outputLevelCombo, Combo, "", 140, 70, 75, 165},
    {loadCombo, Combo, "", 140, 95, 75, 140},
    {thdScaleCombo, Combo, "", 140, 195, 75, 95},
    {responseScaleLabel3, Label, "-10.0 dB", 5, 320, 35, 10, Right},
    {responseScaleLabel2, Label, "-20.0 dB", 5, 365, 35, 10, Right},
    {responseScaleLabel1, Label, "-30.0 dB", 5, 410, 35, 10, Right},
    {thdScaleLabel4, Label, "0.08%", 615, 280, 25, 10},
    {thdScaleLabel3, Label, "0.06%", 615, 320, 25, 10},
    {thdScaleLabel2, Label, "0.04%", 615, 365, 25, 10},
    {thdScaleLabel1, Label, "0.02%", 615, 410, 25, 10},
    {responseMaxCaption, Label, "Response Max Scale", 45, 475, 75, 15},
    {responseMinCaption, Label, "Response Min Scale", 225, 475, 75, 15},
    {responseMaxCombo, Combo, "", 120, 475, 60, 40},
    {responseMinCombo, Combo, "", 300, 475, 60, 40},
    // The power sweep, in space of its own to the right: its inputs and
    // readouts beside the actions, its graph beside the main graph.
    {powerSweepFrame, Frame, "Power Sweep", 635, 55, 305, 170},
    {powerFrequencyCaption, Label, "Frequency", 645, 70, 85, 15},
    {powerFrequencyBox, TextBox, "1000", 735, 70, 55, 15},
    {powerFrequencyUnit, Label, "Hz", 795, 70, 20, 15},
    {powerStopThdCaption, Label, "Stop at THD+N", 645, 95, 85, 15},
    {powerStopThdBox, TextBox, "10", 735, 95, 55, 15},
    {powerStopThdUnit, Label, "%", 795, 95, 20, 15},
    {powerMaxCaption, Label, "Maximum Power", 645, 120, 85, 15},
    {powerMaxBox, TextBox, "", 735, 120, 55, 15},
    {powerMaxUnit, Label, "W", 795, 120, 20, 15},
    {sweepPowerButton, Button, "SWEEP POWER", 820, 70, 110, 20},
    {power1PercentCaption, Label, "Power at 1% THD+N", 645, 155, 85, 15},
    {power1PercentReadout, TextBox, "", 735, 155, 55, 15, Centred | ReadOnly},
    {power1PercentUnit, Label, "W", 795, 155, 20, 15},
    {power10PercentCaption, Label, "Power at 10% THD+N", 645, 180, 85, 15},
    {power10PercentReadout, TextBox, "", 735, 180, 55, 15, Centred | ReadOnly},
    {power10PercentUnit, Label, "W", 795, 180, 20, 15},
    {powerGraphArea, Graph, "", 680, 240, 250, 215},
    {powerThdLabel100, Label, "100%", 645, 235, 32, 10, Right},
    {powerThdLabel10, Label, "10%", 645, 278, 32, 10, Right},
    {powerThdLabel1, Label, "1%", 645, 321, 32, 10, Right},
    {powerThdLabel01, Label, "0.1%", 645, 364, 32, 10, Right},
    {powerThdLabel001, Label, "0.01%", 645, 407, 32, 10, Right},
    {powerThdLabel0001, Label, "0.001%", 645, 450, 32, 10, Right},
    {powerAxisLeftLabel, Label, "0.001 W", 660, 460, 40, 15, Centred},
    {powerAxisRightLabel, Label, "0.1 W", 910, 460, 40, 15, Centred},
    {powerGraphCaption, Label, "THD+N (%) against output power (W)", 680, 475, 250, 15, Centred},
    // The amplifier on the bench, the one action and its verdict.
    {unitFrame, Frame, "Amplifier", 5, 3, 620, 42},
    {unitModelCaption, Label, "Model", 12, 16, 25, 12},
    {unitModelBox, TextBox, "", 40, 14, 110, 13},
    {unitSerialCaption, Label, "Serial", 158, 16, 25, 12},
    {unitSerialBox, TextBox, "", 185, 14, 110, 13},
    {operatorCaption, Label, "Operator", 303, 16, 35, 12},
    {operatorBox, TextBox, "", 340, 14, 100, 13},
    {unitCommentsCaption, Label, "Comments", 12, 30, 35, 12},
    {unitCommentsBox, TextBox, "", 50, 29, 390, 13},
    {testAmplifierButton, Button, "TEST AMPLIFIER", 450, 14, 90, 28},
    {testSetupButton, Button, "TEST SETUP...", 545, 14, 75, 13},
    {verdictReadout, Label, "", 635, 5, 90, 38, Centred},
    {verdictDetail, Label, "", 730, 5, 210, 38},
    {statusLine, Label, "", 370, 475, 260, 15},
    {setupSummary, Label, "", 5, 490, 620, 12},
};

QFont windowFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    font.setWeight(QFont::Normal);
    return font;
}

struct ComboList {
    int id;
    std::vector<std::string> items;
    int selected;  // counting from 1
};

const std::vector<ComboList> comboLists = {
    {pointsPerDecadeCombo, {"1", "2", "5", "10", "20", "50", "100", "200", "500"}, 4},
    {outputLevelCombo,
     {"0.894", "1.000", "2.828", "6.325", "8.944", "10.954", "12.649", "14.142", "15.492",
      "16.733", "17.889", "18.974", "20.000", "24.495", "28.284"},
     2},
    {loadCombo, {"2", "4", "8", "16", "32", "50", "75", "100", "600"}, 3},
    {thdScaleCombo, {"0.01", "0.02", "0.05", "0.1", "0.2", "0.5", "1.0", "2.0", "5.0", "10.0"}, 4},
    {responseMaxCombo, {"0", "10", "20", "30", "40", "50"}, 2},
    {responseMinCombo, {"-10", "-20", "-30", "-40", "-50"}, 4},
};

}  // namespace

const std::vector<ControlSpec>& mainWindowControls()
{
    return controls;
}

QString programTitle()
{
    return QString::fromLatin1(programName) + QLatin1Char(' ') + QString::fromLatin1(programVersion);
}

const platform::WindowSpec& mainWindowSpec()
{
    static const platform::WindowSpec shape{programTitle(), -2, 46, 950, 505,
                                           windowFont(), true};
    return shape;
}

std::unique_ptr<platform::DialogWindow> createMainWindow(QWidget* owner)
{
    auto window = std::make_unique<platform::DialogWindow>(mainWindowSpec(), controls, owner);
    // powerFont: the one control in large type. Qt keeps a copy of the font with
    // the control, so it lives exactly as long as the window.
    QFont powerFont(QStringLiteral("MS Sans Serif"));
    powerFont.setPointSize(24);
    powerFont.setBold(true);
    window->control(control::powerReadout)->setFont(powerFont);

    // Every input and readout named by its caption, the unit said beside it.
    window->nameByCaption(outputLevelCombo, outputLevelCaption, "Vrms");
    window->nameByCaption(loadCombo, loadCaption, "Ohms");
    window->nameByCaption(startFrequencyBox, startFrequencyCaption, "Hz");
    window->nameByCaption(stopFrequencyBox, stopFrequencyCaption, "Hz");
    window->nameByCaption(pointsPerDecadeCombo, pointsPerDecadeCaption);
    window->nameByCaption(thdScaleCombo, thdScaleCaption);
    window->nameByCaption(responseMaxCombo, responseMaxCaption, "dB");
    window->nameByCaption(responseMinCombo, responseMinCaption, "dB");
    window->nameByCaption(powerReadout, powerCaption, "the power of the output level into the load");
    window->nameByCaption(snrReadout, snrCaption, "the signal-to-noise ratio last measured");
    window->nameByCaption(gainReadout, gainCaption, "the gain at 1 kHz last measured");
    window->nameControl(graphArea, "Graph",
                        "The frequency response in dB (left scale) and the THD in percent (right scale) "
                        "against frequency on a logarithmic axis, a curve in a colour of its own for each sweep; "
                        "the pointer over a point tells its frequency, level and THD");
    window->nameByCaption(powerFrequencyBox, powerFrequencyCaption, "Hz");
    window->nameByCaption(powerStopThdBox, powerStopThdCaption, "%");
    window->nameByCaption(powerMaxBox, powerMaxCaption, "W, empty for none");
    window->nameByCaption(power1PercentReadout, power1PercentCaption, "W, empty when not reached");
    window->nameByCaption(power10PercentReadout, power10PercentCaption, "W, empty when not reached");
    window->nameControl(powerGraphArea, "Power graph",
                        "THD+N in percent against output power in watts, both on logarithmic axes, "
                        "a point for each step of the last power sweep");
    return window;
}

void fillComboList(platform::DialogWindow& window, int controlId)
{
    for (const ComboList& list : comboLists) {
        if (list.id == controlId) {
            window.setComboItems(controlId, list.items, list.selected - 1);
            return;
        }
    }
}

PowerSweepInputTexts readPowerSweepTexts(const platform::DialogWindow& window)
{
    PowerSweepInputTexts texts;
    texts.frequency = window.text(powerFrequencyBox);
    texts.stopThd = window.text(powerStopThdBox);
    texts.maxPower = window.text(powerMaxBox);
    return texts;
}

TestInputTexts windowInputTexts(const platform::DialogWindow& window)
{
    TestInputTexts texts;
    texts.outputLevel = window.text(outputLevelCombo);
    texts.startFrequency = window.text(startFrequencyBox);
    texts.stopFrequency = window.text(stopFrequencyBox);
    texts.pointsPerDecade = window.text(pointsPerDecadeCombo);
    texts.thdScale = window.text(thdScaleCombo);
    texts.responseMax = window.text(responseMaxCombo);
    texts.responseMin = window.text(responseMinCombo);
    return texts;
}

void readWindowInputs(platform::DialogWindow& window, TestSettings& settings)
{
    readTestInputs(windowInputTexts(window), settings);
    window.setText(startFrequencyAxisLabel, formatNumber(numericValue(settings.startFrequencyText), "######"));
    window.setText(stopFrequencyAxisLabel, formatNumber(numericValue(settings.stopFrequencyText), "######"));
}
