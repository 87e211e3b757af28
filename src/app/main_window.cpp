// The main window's layout in dialog units, its fonts and its six lists.
#include "app/main_window.h"

#include "app/main_window_handler.h"

#include <QFont>

#include <string>

using platform::ControlKind;
using platform::ControlSpec;

namespace {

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
    {1001, Button, "SWEEP RESPONSE", 360, 25, 115, 20},
    {1002, Button, "SWEEP THD", 360, 55, 115, 20},
    {1003, Button, "SIG/NOISE (1 kHz)", 360, 85, 115, 20},
    {1004, Button, "CLEAR GRAPH", 360, 115, 115, 20},
    {1005, Button, "GPIB CONNECT", 490, 25, 115, 20},
    {1006, Button, "GPIB DISCONNECT", 490, 55, 115, 20},
    {1009, Button, "RUN ALL TESTS", 490, 85, 115, 20},
    {1010, Button, "SAVE DATAFILE", 490, 115, 115, 20},
    {1013, TextBox, "20", 140, 75, 75, 15},
    {1014, TextBox, "20000", 140, 100, 75, 15},
    {1018, Label, "1 kHz Output Level", 65, 25, 70, 15},
    {1019, Label, "Load Resistance", 65, 50, 70, 15},
    {1020, Label, "Start Frequency", 65, 75, 70, 15},
    {1021, Label, "Stop Frequency", 65, 100, 70, 15},
    {1022, Label, "Points per Decade", 65, 125, 70, 15},
    {1023, Label, "THD Scale Max %", 65, 150, 70, 15},
    {1024, Label, "Vrms", 220, 25, 30, 15},
    {1025, Label, "Ohms", 220, 50, 30, 15},
    {1026, Label, "Hz", 220, 75, 30, 15},
    {1027, Label, "Hz", 220, 100, 30, 15},
    {1028, Label, "20", 35, 415, 25, 15, Centred},
    {1031, Label, "20000", 590, 415, 40, 15, Centred},
    {1032, Label, "0.1%", 615, 190, 25, 10},
    {1033, Label, "0", 615, 405, 15, 10},
    {1034, Label, "+10.0 dB", 5, 190, 35, 10, Right},
    {1035, Label, "-40.0 dB", 5, 405, 35, 10, Right},
    {1036, Label, "POWER (W)", 280, 15, 45, 15},
    {1037, Label, "SNR (dB)", 285, 80, 35, 15},
    {1039, Frame, "Inputs", 55, 10, 200, 170},
    {1040, Frame, "Actions", 345, 10, 275, 170},
    {1041, TextBox, "", 265, 35, 70, 30, Centred},
    {1042, TextBox, "", 275, 95, 50, 15, Centred | ReadOnly},
    {1044, Graph, "", 45, 195, 565, 215},
    {1045, TextBox, "", 275, 135, 50, 15, Centred | ReadOnly},
    {1046, Label, "Gain", 280, 120, 40, 15, Centred},
    {1043, Combo, "", 140, 125, 75, 110},
    {1048, Button, "PRINT LAST DATA PAIR", 360, 145, 115, 20},
    {1049, Label, "0.0 dB", 5, 235, 35, 10, Right},
    {1050, Button, "STOP", 490, 145, 115, 20},
    {1051, Combo, "", 140, 25, 75, 165},
    {1052, Combo, "", 140, 50, 75, 140},
    {1053, Combo, "", 140, 150, 75, 95},
    {1054, Label, "-10.0 dB", 5, 275, 35, 10, Right},
    {1055, Label, "-20.0 dB", 5, 320, 35, 10, Right},
    {1056, Label, "-30.0 dB", 5, 365, 35, 10, Right},
    {1065, Label, "0.08%", 615, 235, 25, 10},
    {1066, Label, "0.06%", 615, 275, 25, 10},
    {1067, Label, "0.04%", 615, 320, 25, 10},
    {1068, Label, "0.02%", 615, 365, 25, 10},
    {1070, Label, "Response Max Scale", 45, 430, 75, 15},
    {1072, Label, "Response Min Scale", 225, 430, 75, 15},
    {1074, Combo, "", 120, 430, 60, 40},
    {1075, Combo, "", 300, 430, 60, 40},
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
    {1043, {"1", "2", "5", "10", "20", "50", "100", "200", "500"}, 4},
    {1051, {"0.894", "1.000", "2.828", "6.325", "8.944", "10.954", "12.649", "14.142", "15.492",
            "16.733", "17.889", "18.974", "20.000", "24.495", "28.284"}, 2},
    {1052, {"2", "4", "8", "16", "32", "50", "75", "100", "600"}, 3},
    {1053, {"0.01", "0.02", "0.05", "0.1", "0.2", "0.5", "1.0", "2.0", "5.0", "10.0"}, 4},
    {1074, {"0", "10", "20", "30", "40", "50"}, 2},
    {1075, {"-10", "-20", "-30", "-40", "-50"}, 4},
};

}  // namespace

const std::vector<ControlSpec>& mainWindowControls()
{
    return controls;
}

const platform::WindowSpec& mainWindowSpec()
{
    static const platform::WindowSpec shape{QString::fromLatin1(programTitle), -2, 46, 642, 463,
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
    window->control(1041)->setFont(powerFont);
    return window;
}

void buildMainWindow(QWidget* owner)
{
    auto window = createMainWindow(owner);
    installMainWindowHandler(*window);
    window->runModal();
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
