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
    {sweepResponseButton, Button, "SWEEP RESPONSE", 360, 25, 115, 20},
    {sweepThdButton, Button, "SWEEP THD", 360, 55, 115, 20},
    {signalToNoiseButton, Button, "SIG/NOISE (1 kHz)", 360, 85, 115, 20},
    {clearGraphButton, Button, "CLEAR GRAPH", 360, 115, 115, 20},
    {gpibConnectButton, Button, "GPIB CONNECT", 490, 25, 115, 20},
    {gpibDisconnectButton, Button, "GPIB DISCONNECT", 490, 55, 115, 20},
    {runAllTestsButton, Button, "RUN ALL TESTS", 490, 85, 115, 20},
    {saveDataFileButton, Button, "SAVE DATAFILE", 490, 115, 115, 20},
    {startFrequencyBox, TextBox, "20", 140, 75, 75, 15},
    {stopFrequencyBox, TextBox, "20000", 140, 100, 75, 15},
    {outputLevelCaption, Label, "1 kHz Output Level", 65, 25, 70, 15},
    {loadCaption, Label, "Load Resistance", 65, 50, 70, 15},
    {startFrequencyCaption, Label, "Start Frequency", 65, 75, 70, 15},
    {stopFrequencyCaption, Label, "Stop Frequency", 65, 100, 70, 15},
    {pointsPerDecadeCaption, Label, "Points per Decade", 65, 125, 70, 15},
    {thdScaleCaption, Label, "THD Scale Max %", 65, 150, 70, 15},
    {outputLevelUnit, Label, "Vrms", 220, 25, 30, 15},
    {loadUnit, Label, "Ohms", 220, 50, 30, 15},
    {startFrequencyUnit, Label, "Hz", 220, 75, 30, 15},
    {stopFrequencyUnit, Label, "Hz", 220, 100, 30, 15},
    {startFrequencyAxisLabel, Label, "20", 35, 415, 25, 15, Centred},
    {stopFrequencyAxisLabel, Label, "20000", 590, 415, 40, 15, Centred},
    {thdScaleTopLabel, Label, "0.1%", 615, 190, 25, 10},
    {thdScaleBottomLabel, Label, "0", 615, 405, 15, 10},
    {responseScaleTopLabel, Label, "+10.0 dB", 5, 190, 35, 10, Right},
    {responseScaleBottomLabel, Label, "-40.0 dB", 5, 405, 35, 10, Right},
    {powerCaption, Label, "POWER (W)", 280, 15, 45, 15},
    {snrCaption, Label, "SNR (dB)", 285, 80, 35, 15},
    {inputsFrame, Frame, "Inputs", 55, 10, 200, 170},
    {actionsFrame, Frame, "Actions", 345, 10, 275, 170},
    {powerReadout, TextBox, "", 265, 35, 70, 30, Centred},
    {snrReadout, TextBox, "", 275, 95, 50, 15, Centred | ReadOnly},
    {graphArea, Graph, "", 45, 195, 565, 215},
    {gainReadout, TextBox, "", 275, 135, 50, 15, Centred | ReadOnly},
    {gainCaption, Label, "Gain", 280, 120, 40, 15, Centred},
    {pointsPerDecadeCombo, Combo, "", 140, 125, 75, 110},
    {printButton, Button, "PRINT LAST DATA PAIR", 360, 145, 115, 20},
    {responseScaleLabel4, Label, "0.0 dB", 5, 235, 35, 10, Right},
    {stopButton, Button, "STOP", 490, 145, 115, 20},
    {outputLevelCombo, Combo, "", 140, 25, 75, 165},
    {loadCombo, Combo, "", 140, 50, 75, 140},
    {thdScaleCombo, Combo, "", 140, 150, 75, 95},
    {responseScaleLabel3, Label, "-10.0 dB", 5, 275, 35, 10, Right},
    {responseScaleLabel2, Label, "-20.0 dB", 5, 320, 35, 10, Right},
    {responseScaleLabel1, Label, "-30.0 dB", 5, 365, 35, 10, Right},
    {thdScaleLabel4, Label, "0.08%", 615, 235, 25, 10},
    {thdScaleLabel3, Label, "0.06%", 615, 275, 25, 10},
    {thdScaleLabel2, Label, "0.04%", 615, 320, 25, 10},
    {thdScaleLabel1, Label, "0.02%", 615, 365, 25, 10},
    {responseMaxCaption, Label, "Response Max Scale", 45, 430, 75, 15},
    {responseMinCaption, Label, "Response Min Scale", 225, 430, 75, 15},
    {responseMaxCombo, Combo, "", 120, 430, 60, 40},
    {responseMinCombo, Combo, "", 300, 430, 60, 40},
    // The power sweep, in space of its own to the right: its inputs and
    // readouts beside the actions, its graph beside the main graph.
    {powerSweepFrame, Frame, "Power Sweep", 635, 10, 305, 170},
    {powerFrequencyCaption, Label, "Frequency", 645, 25, 85, 15},
    {powerFrequencyBox, TextBox, "1000", 735, 25, 55, 15},
    {powerFrequencyUnit, Label, "Hz", 795, 25, 20, 15},
    {powerStopThdCaption, Label, "Stop at THD+N", 645, 50, 85, 15},
    {powerStopThdBox, TextBox, "10", 735, 50, 55, 15},
    {powerStopThdUnit, Label, "%", 795, 50, 20, 15},
    {powerMaxCaption, Label, "Maximum Power", 645, 75, 85, 15},
    {powerMaxBox, TextBox, "", 735, 75, 55, 15},
    {powerMaxUnit, Label, "W", 795, 75, 20, 15},
    {sweepPowerButton, Button, "SWEEP POWER", 820, 25, 110, 20},
    {power1PercentCaption, Label, "Power at 1% THD+N", 645, 110, 85, 15},
    {power1PercentReadout, TextBox, "", 735, 110, 55, 15, Centred | ReadOnly},
    {power1PercentUnit, Label, "W", 795, 110, 20, 15},
    {power10PercentCaption, Label, "Power at 10% THD+N", 645, 135, 85, 15},
    {power10PercentReadout, TextBox, "", 735, 135, 55, 15, Centred | ReadOnly},
    {power10PercentUnit, Label, "W", 795, 135, 20, 15},
    {powerGraphArea, Graph, "", 680, 195, 250, 215},
    {powerThdLabel100, Label, "100%", 645, 190, 32, 10, Right},
    {powerThdLabel10, Label, "10%", 645, 233, 32, 10, Right},
    {powerThdLabel1, Label, "1%", 645, 276, 32, 10, Right},
    {powerThdLabel01, Label, "0.1%", 645, 319, 32, 10, Right},
    {powerThdLabel001, Label, "0.01%", 645, 362, 32, 10, Right},
    {powerThdLabel0001, Label, "0.001%", 645, 405, 32, 10, Right},
    {powerAxisLeftLabel, Label, "0.001 W", 660, 415, 40, 15, Centred},
    {powerAxisRightLabel, Label, "0.1 W", 910, 415, 40, 15, Centred},
    {powerGraphCaption, Label, "THD+N (%) against output power (W)", 680, 430, 250, 15, Centred},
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
    static const platform::WindowSpec shape{programTitle(), -2, 46, 950, 463,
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
