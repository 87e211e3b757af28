// The main window's layout in dialog units, its fonts and its six lists, and
// the power sweep's inputs read from it.
#include "app/main_window.h"

#include "core/control_ids.h"
#include "core/number_text.h"
#include "core/version.h"
#include "graph/graph_frame.h"
#include "measure/inputs.h"

#include <QFont>
#include <QLabel>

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
constexpr unsigned None = platform::NoFlags;
constexpr unsigned Centred = platform::Centred;
constexpr unsigned Right = platform::RightAligned;
constexpr unsigned ReadOnly = platform::ReadOnly;
// A readout shows a figure: a click reaches it (to copy it), Tab does not.
constexpr unsigned Readout = platform::NoTabStop;

using platform::Anchor;

// A larger window goes to the two graphs: the main graph takes this share of
// the extra width (its share of the graphs' width), the power graph the rest,
// and both the extra height. What stands beside or under a graph follows its
// edge; everything above the graphs stays put.
constexpr int mainShare = 70;
constexpr Anchor atBottom{0, 100, 0, 100};
constexpr Anchor atBottomStretched{0, 100, 100, 100};
// A scale text beside the main graph's left edge, percent of the way down.
constexpr Anchor leftScale(int down)
{
    return {0, down, 0, down};
}
// One between the two graphs (the THD scale, the power graph's THD+N decades).
constexpr Anchor middleScale(int down)
{
    return {mainShare, down, mainShare, down};
}

// The window, 860 x 444 units: the amplifier and its verdict along the top;
// the inputs, the readouts, the actions and the power sweep below in a band
// of frames; then the main graph (frequency response and THD) with its
// scales, and the power graph; under them their axis ends, the response
// scale's drop-downs, the captions and the status line; last the setup line.
const std::vector<ControlSpec> controls = {
    {sweepResponseButton, Button, "SWEEP &RESPONSE", 305, 62, 115, 20},
    {sweepThdButton, Button, "SWEEP T&HD", 305, 86, 115, 20},
    {signalToNoiseButton, Button, "SIG/&NOISE (1 kHz)", 305, 110, 115, 20},
    {clearGraphButton, Button, "C&LEAR GRAPH", 305, 134, 115, 20},
    {gpibConnectButton, Button, "&GPIB CONNECT", 435, 62, 115, 20},
    {gpibDisconnectButton, Button, "GPIB &DISCONNECT", 435, 86, 115, 20},
    {runAllTestsButton, Button, "RUN &ALL TESTS", 435, 110, 115, 20},
    {saveDataFileButton, Button, "SA&VE DATAFILE", 435, 134, 115, 20},
    {startFrequencyBox, TextBox, "20", 90, 102, 75, 15},
    {stopFrequencyBox, TextBox, "20000", 90, 122, 75, 15},
    {outputLevelCaption, Label, "1 kHz Output Level", 15, 62, 70, 15},
    {loadCaption, Label, "Load Resistance", 15, 82, 70, 15},
    {startFrequencyCaption, Label, "Start Frequency", 15, 102, 70, 15},
    {stopFrequencyCaption, Label, "Stop Frequency", 15, 122, 70, 15},
    {pointsPerDecadeCaption, Label, "Points per Decade", 15, 142, 70, 15},
    {thdScaleCaption, Label, "THD Scale Max %", 15, 162, 70, 15},
    {outputLevelUnit, Label, "Vrms", 170, 62, 30, 15},
    {loadUnit, Label, "Ohms", 170, 82, 30, 15},
    {startFrequencyUnit, Label, "Hz", 170, 102, 30, 15},
    {stopFrequencyUnit, Label, "Hz", 170, 122, 30, 15},
    {startFrequencyAxisLabel, Label, "20 Hz", 28, 395, 35, 13, Centred, atBottom},
    {stopFrequencyAxisLabel, Label, "20k Hz", 535, 395, 40, 13, Centred, {mainShare, 100, mainShare, 100}},
    {thdScaleTopLabel, Label, "0.1%", 558, 190, 25, 10, None, middleScale(0)},
    {thdScaleBottomLabel, Label, "1e-6%", 558, 385, 25, 10, None, middleScale(100)},
    {responseScaleTopLabel, Label, "+10.0 dB", 5, 190, 35, 10, Right, leftScale(0)},
    {responseScaleBottomLabel, Label, "-40.0 dB", 5, 385, 35, 10, Right, leftScale(100)},
    {powerCaption, Label, "POWER (W)", 230, 52, 45, 12},
    {snrCaption, Label, "SNR (dB)", 235, 104, 35, 12},
    {inputsFrame, Frame, "Inputs", 5, 49, 200, 135},
    {actionsFrame, Frame, "Actions", 295, 49, 265, 135},
    // What is typed here stands until the next change of level or load.
    {powerReadout, TextBox, "", 215, 66, 70, 30, Centred | Readout},
    {snrReadout, TextBox, "", 225, 117, 50, 15, Centred | ReadOnly | Readout},
    {graphArea, Graph, "", 45, 195, 510, 195, None, {0, 0, mainShare, 100}},
    {gainReadout, TextBox, "", 225, 153, 50, 15, Centred | ReadOnly | Readout},
    {gainCaption, Label, "Gain", 230, 140, 40, 12, Centred},
    {pointsPerDecadeCombo, Combo, "", 90, 142, 75, 110},
    {printButton, Button, "PR&INT LAST DATA PAIR", 305, 158, 115, 20},
    {responseScaleLabel4, Label, "0.0 dB", 5, 229, 35, 10, Right, leftScale(20)},
    {stopButton, Button, "ST&OP", 435, 158, 115, 20},
    {outputLevelCombo, Combo, "", 90, 62, 75, 165},
    {loadCombo, Combo, "", 90, 82, 75, 140},
    {thdScaleCombo, Combo, "", 90, 162, 75, 95},
    {responseScaleLabel3, Label, "-10.0 dB", 5, 268, 35, 10, Right, leftScale(40)},
    {responseScaleLabel2, Label, "-20.0 dB", 5, 307, 35, 10, Right, leftScale(60)},
    {responseScaleLabel1, Label, "-30.0 dB", 5, 346, 35, 10, Right, leftScale(80)},
    {thdScaleLabel4, Label, "0.01%", 558, 229, 25, 10, None, middleScale(20)},
    {thdScaleLabel3, Label, "0.001%", 558, 268, 25, 10, None, middleScale(40)},
    {thdScaleLabel2, Label, "1e-4%", 558, 307, 25, 10, None, middleScale(60)},
    {thdScaleLabel1, Label, "1e-5%", 558, 346, 25, 10, None, middleScale(80)},
    {responseMaxCaption, Label, "Response Max Scale", 45, 412, 73, 15, None, atBottom},
    {responseMinCaption, Label, "Response Min Scale", 190, 412, 73, 15, None, atBottom},
    {responseMaxCombo, Combo, "", 120, 410, 60, 40, None, atBottom},
    {responseMinCombo, Combo, "", 265, 410, 60, 40, None, atBottom},
    // The power sweep, in space of its own to the right: its inputs and
    // readouts beside the actions, its graph beside the main graph.
    {powerSweepFrame, Frame, "Power Sweep", 570, 49, 285, 135},
    {powerFrequencyCaption, Label, "Frequency", 580, 62, 80, 15},
    {powerFrequencyBox, TextBox, "1000", 663, 62, 55, 15},
    {powerFrequencyUnit, Label, "Hz", 722, 62, 18, 15},
    {powerStopThdCaption, Label, "Stop at THD+N", 580, 82, 80, 15},
    {powerStopThdBox, TextBox, "10", 663, 82, 55, 15},
    {powerStopThdUnit, Label, "%", 722, 82, 18, 15},
    {powerMaxCaption, Label, "Maximum Power", 580, 102, 80, 15},
    {powerMaxBox, TextBox, "", 663, 102, 55, 15},
    {powerMaxUnit, Label, "W", 722, 102, 18, 15},
    {sweepPowerButton, Button, "SWEEP &POWER", 745, 99, 102, 20},
    {exportGraphsButton, Button, "E&XPORT GRAPHS...", 745, 158, 102, 20},
    {power1PercentCaption, Label, "Power at 1% THD+N", 580, 132, 80, 15},
    {power1PercentReadout, TextBox, "", 663, 132, 55, 15, Centred | ReadOnly | Readout},
    {power1PercentUnit, Label, "W", 722, 132, 18, 15},
    {power10PercentCaption, Label, "Power at 10% THD+N", 580, 152, 80, 15},
    {power10PercentReadout, TextBox, "", 663, 152, 55, 15, Centred | ReadOnly | Readout},
    {power10PercentUnit, Label, "W", 722, 152, 18, 15},
    {powerGraphArea, Graph, "", 620, 195, 215, 195, None, {mainShare, 0, 100, 100}},
    {powerThdLabel100, Label, "100%", 585, 190, 32, 10, Right, middleScale(0)},
    {powerThdLabel10, Label, "10%", 585, 229, 32, 10, Right, middleScale(20)},
    {powerThdLabel1, Label, "1%", 585, 268, 32, 10, Right, middleScale(40)},
    {powerThdLabel01, Label, "0.1%", 585, 307, 32, 10, Right, middleScale(60)},
    {powerThdLabel001, Label, "0.01%", 585, 346, 32, 10, Right, middleScale(80)},
    {powerThdLabel0001, Label, "0.001%", 585, 385, 32, 10, Right, middleScale(100)},
    {powerAxisLeftLabel, Label, "0.001 W", 600, 395, 40, 13, Centred, {mainShare, 100, mainShare, 100}},
    {powerAxisRightLabel, Label, "0.1 W", 815, 395, 40, 13, Centred, {100, 100, 100, 100}},
    {powerGraphCaption, Label, "THD+N (%) against output power (W)", 620, 412, 215, 15, Centred,
     {mainShare, 100, 100, 100}},
    // The amplifier on the bench, the one action and its verdict.
    {unitFrame, Frame, "Amplifier", 5, 2, 555, 44},
    {unitModelCaption, Label, "&Model", 12, 15, 25, 12},
    {unitModelBox, TextBox, "", 38, 13, 110, 14},
    {unitSerialCaption, Label, "&Serial", 155, 15, 25, 12},
    {unitSerialBox, TextBox, "", 181, 13, 110, 14},
    {operatorCaption, Label, "Op&erator", 298, 15, 34, 12},
    {operatorBox, TextBox, "", 333, 13, 109, 14},
    {unitCommentsCaption, Label, "&Comments", 12, 30, 35, 12},
    {unitCommentsBox, TextBox, "", 48, 28, 394, 14},
    {testAmplifierButton, Button, "&TEST AMPLIFIER", 450, 12, 103, 15},
    {testSetupButton, Button, "TEST SET&UP...", 450, 28, 103, 14},
    {verdictReadout, Label, "", 570, 4, 160, 40, Centred},
    {verdictDetail, Label, "", 735, 4, 120, 40, None, {0, 0, 100, 0}},
    {statusLine, Label, "", 335, 412, 220, 15, None, {0, 100, mainShare, 100}},
    {setupSummary, Label, "", 5, 429, 850, 12, None, atBottomStretched},
    // How the THD+N axis reads, beside the THD scale's top.
    {thdUnitCombo, Combo, "", 170, 162, 32, 40},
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
    {thdUnitCombo, {"%", "dB"}, 1},
};

}  // namespace

const char* const graphDescriptionHead =
    "The frequency response in dB (left scale) and the THD+N (right scale, logarithmic, in percent or dB) "
    "against frequency on a logarithmic axis in Hz, each curve in a colour and line style of its own, named in "
    "the legend; the pointer over a point tells its frequency, level and THD.";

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
    // Opens at the top left of the screen's free area; may be made as small
    // as the graphs stay readable (120 units tall), never narrower than the
    // frames above them.
    static const platform::WindowSpec shape{programTitle(), 0, 0, 860, 444, windowFont(), true, true, 860, 369,
                                           platform::TabOrder::Reading};
    return shape;
}

std::unique_ptr<platform::DialogWindow> createMainWindow(QWidget* owner)
{
    auto window = std::make_unique<platform::DialogWindow>(mainWindowSpec(), controls, owner);
    // powerFont: the power readout and the verdict in large type. Qt keeps a
    // copy of the font with each control, so it lives exactly as long as the
    // window.
    QFont powerFont(QStringLiteral("MS Sans Serif"));
    powerFont.setPointSize(24);
    powerFont.setBold(true);
    window->control(control::powerReadout)->setFont(powerFont);
    window->control(control::verdictReadout)->setFont(powerFont);
    // The failing figures may take more than a line.
    if (auto* detail = qobject_cast<QLabel*>(window->control(control::verdictDetail)))
        detail->setWordWrap(true);

    // The amplifier's fields by their captions, whose mnemonics reach them.
    window->nameByCaption(unitModelBox, unitModelCaption, "the amplifier's model");
    window->nameByCaption(unitSerialBox, unitSerialCaption, "scan or type the amplifier's serial; Enter tests it");
    window->nameByCaption(operatorBox, operatorCaption, "who tests the amplifier");
    window->nameByCaption(unitCommentsBox, unitCommentsCaption, "kept with the amplifier's results");
    // Texts that change: a screen reader says the name, then what they show.
    window->nameControl(verdictReadout, "Verdict",
                        "PASS or FAIL of the last amplifier tested against the limits, empty before one");
    window->nameControl(verdictDetail, "Verdict detail", "the failing figures, or what the run came to");
    window->nameControl(statusLine, "Status", "what the analyzer is being waited for, and the files saved");
    window->nameControl(setupSummary, "Test setup", "the test plan, the limits file and the results folder");

    // Every input and readout named by its caption, the unit said beside it.
    window->nameByCaption(outputLevelCombo, outputLevelCaption, "Vrms");
    window->nameByCaption(loadCombo, loadCaption, "Ohms");
    window->nameByCaption(startFrequencyBox, startFrequencyCaption, "Hz");
    window->nameByCaption(stopFrequencyBox, stopFrequencyCaption, "Hz");
    window->nameByCaption(pointsPerDecadeCombo, pointsPerDecadeCaption);
    window->nameByCaption(thdScaleCombo, thdScaleCaption);
    window->nameControl(thdUnitCombo, "THD+N axis unit", "the THD+N axis in percent or in dB");
    window->nameByCaption(responseMaxCombo, responseMaxCaption, "dB");
    window->nameByCaption(responseMinCombo, responseMinCaption, "dB");
    window->nameByCaption(powerReadout, powerCaption, "the power of the output level into the load");
    window->nameByCaption(snrReadout, snrCaption, "the signal-to-noise ratio last measured");
    window->nameByCaption(gainReadout, gainCaption, "the gain at 1 kHz last measured");
    window->nameControl(graphArea, "Graph", graphDescriptionHead);
    window->nameByCaption(powerFrequencyBox, powerFrequencyCaption, "Hz");
    window->nameByCaption(powerStopThdBox, powerStopThdCaption, "%");
    window->nameByCaption(powerMaxBox, powerMaxCaption, "W, empty for none");
    window->nameByCaption(power1PercentReadout, power1PercentCaption, "W, empty when not reached");
    window->nameByCaption(power10PercentReadout, power10PercentCaption, "W, empty when not reached");
    window->nameControl(powerGraphArea, "Power graph",
                        "THD+N in percent against output power in watts, both on logarithmic axes, "
                        "a point for each step of the last power sweep, the powers at 1 % and 10 % THD+N "
                        "marked; the pointer over a step tells its power and THD+N");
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
    window.setText(startFrequencyAxisLabel, frequencyAxisText(numericValue(settings.startFrequencyText)));
    window.setText(stopFrequencyAxisLabel, frequencyAxisText(numericValue(settings.stopFrequencyText)));
}

ThdUnit windowThdUnit(const platform::DialogWindow& window)
{
    return window.text(thdUnitCombo) == "dB" ? ThdUnit::Decibel : ThdUnit::Percent;
}
