// The "Test Setup" dialog, built from its table as the main window is.
#include "app/test_setup_dialog.h"

#include "core/control_ids.h"
#include "platform/prompts.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QKeySequence>
#include <QShortcut>

using platform::ControlKind;
using platform::ControlSpec;

namespace {

using namespace control;

// Short names for the control kinds, so the table rows stay readable.
constexpr auto Button = ControlKind::Button;
constexpr auto TextBox = ControlKind::TextBox;
constexpr auto Label = ControlKind::Label;
constexpr auto Frame = ControlKind::Frame;
constexpr auto Check = ControlKind::CheckBox;

// Each row gives id, kind, caption, x, y, width and height, with an optional flag. The plan box is
// read-only, so the plan path changes only through Open and Save as.
const std::vector<ControlSpec> controls = {
    {phasesFrame, Frame, "Phases of TEST AMPLIFIER", 10, 5, 285, 45},
    {gainGuardCheck, Check, "&Gain guard", 20, 18, 60, 12},
    {signalToNoiseCheck, Check, "&Signal-to-noise", 85, 18, 75, 12},
    {responseCheck, Check, "&Response", 165, 18, 55, 12},
    {thdCheck, Check, "&THD", 225, 18, 45, 12},
    {powerSweepCheck, Check, "&Power sweep", 20, 32, 70, 12},
    {resultsFolderCaption, Label, "Results folder", 10, 60, 60, 12},
    {resultsFolderBox, TextBox, "", 75, 58, 160, 13},
    {resultsFolderBrowse, Button, "&Browse...", 240, 57, 55, 15},
    {limitsCaption, Label, "Limits file", 10, 80, 60, 12},
    {limitsBox, TextBox, "", 75, 78, 160, 13},
    {limitsBrowse, Button, "Br&owse...", 240, 77, 55, 15},
    {planCaption, Label, "Test plan", 10, 100, 60, 12},
    {planBox, TextBox, "", 75, 98, 160, 13, platform::ReadOnly},
    {planOpenButton, Button, "Op&en...", 240, 97, 55, 15},
    {planLockCheck, Check, "&Lock the inputs the plan sets", 75, 118, 140, 12},
    {planSaveButton, Button, "Sa&ve as...", 240, 116, 55, 15},
    {setupOkButton, Button, "OK", 185, 145, 50, 15},
    {setupCancelButton, Button, "Cancel", 245, 145, 50, 15},
};

QFont dialogFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    return font;
}

// Pairs each phase checkbox with its TestPhases member, so show and take loop over the same five.
struct PhaseCheck {
    int id;
    bool TestPhases::*on;
};

constexpr PhaseCheck phaseChecks[] = {
    {gainGuardCheck, &TestPhases::gainGuard}, {signalToNoiseCheck, &TestPhases::signalToNoise},
    {responseCheck, &TestPhases::response},   {thdCheck, &TestPhases::thd},
    {powerSweepCheck, &TestPhases::powerSweep},
};

// Shared by Open and Save as, so a saved plan can be found again by Open.
const QStringList planFilters = {QStringLiteral("Test plans (*.plan *.ini)"), QStringLiteral("All files (*)")};

// Writes setup into the dialog. Under a lock with a plan named, the phases and the limits controls
// are disabled, and the lock box itself is enabled only while a plan path exists.
void show(platform::DialogWindow& dialog, const StationSetup& setup)
{
    for (const PhaseCheck& check : phaseChecks)
        dialog.setChecked(check.id, setup.phases.*check.on);
    dialog.setText(resultsFolderBox, setup.resultsFolder);
    dialog.setText(limitsBox, setup.limitsPath);
    dialog.setText(planBox, setup.planPath);
    dialog.setChecked(planLockCheck, setup.planLocked);
    // What a locked plan sets is the plan's, here as in the main window.
    const bool locked = setup.planLocked && !setup.planPath.empty();
    for (const PhaseCheck& check : phaseChecks)
        dialog.setEnabled(check.id, !locked);
    dialog.setEnabled(limitsBox, !locked);
    dialog.setEnabled(limitsBrowse, !locked);
    dialog.setEnabled(planLockCheck, !setup.planPath.empty());
}

// The plan path is not read back, because its box is read-only and setup already holds it. A lock
// with no plan path is dropped.
void take(const platform::DialogWindow& dialog, StationSetup& setup)
{
    for (const PhaseCheck& check : phaseChecks)
        setup.phases.*check.on = dialog.isChecked(check.id);
    setup.resultsFolder = dialog.text(resultsFolderBox);
    setup.limitsPath = dialog.text(limitsBox);
    setup.planLocked = dialog.isChecked(planLockCheck) && !setup.planPath.empty();
}

// Gives the folder to start a file prompt in, or an empty string for an empty path.
QString folderOf(const std::string& path)
{
    return path.empty() ? QString() : QFileInfo(QString::fromStdString(path)).absolutePath();
}

}  // namespace

const std::vector<ControlSpec>& testSetupControls()
{
    return controls;
}

const platform::WindowSpec& testSetupSpec()
{
    // Built once, on first call, and shared by every dialog after.
    static const platform::WindowSpec shape{QStringLiteral("Test Setup"), 150, 120, 305, 168, dialogFont(), false};
    return shape;
}

// Works on the copy shown. The caller's setup is overwritten only on OK, which is also the only
// case that returns true.
bool editTestSetup(platform::DialogWindow& owner, StationSetup& setup, const PlanActions& plan)
{
    platform::DialogWindow dialog(testSetupSpec(), controls, &owner);
    dialog.setWindowModality(Qt::WindowModal);
    // Moves the dialog back on screen if its position came out negative.
    dialog.move(std::max(0, dialog.x()), std::max(0, dialog.y()));
    dialog.nameByCaption(resultsFolderBox, resultsFolderCaption, "a unit's files are saved here");
    dialog.nameByCaption(limitsBox, limitsCaption, "the limits that judge each unit; empty for none");
    dialog.nameByCaption(planBox, planCaption, "the plan opened, empty for none");
    dialog.nameControl(resultsFolderBrowse, "Browse for the results folder");
    dialog.nameControl(limitsBrowse, "Browse for the limits file");

    StationSetup shown = setup;
    show(dialog, shown);
    dialog.setFocusTo(gainGuardCheck);

    const auto problem = [](const std::string& text) {
        platform::showMessage(text, std::string_view("Test Setup"), true);
    };
    bool accepted = false;
    dialog.onCommand = [&](int id, int code) {
        // Only clicks and keyboard presses of buttons are acted on; other notifications are
        // ignored.
        if (code != platform::notify::buttonClicked && code != platform::notify::buttonKeyboard)
            return;
        switch (id) {
        case resultsFolderBrowse: {
            platform::Prompt prompt;
            prompt.kind = platform::Prompt::Kind::Folder;
            prompt.caption = QStringLiteral("Results folder");
            // An empty box starts the prompt in the default results folder.
            prompt.startIn = dialog.text(resultsFolderBox).empty() ? defaultResultsFolder()
                                                                   : QString::fromStdString(dialog.text(resultsFolderBox));
            prompt.owner = &dialog;
            const QString chosen = platform::ask(prompt);
            if (!chosen.isEmpty())
                dialog.setText(resultsFolderBox, QDir::toNativeSeparators(chosen).toStdString());
            break;
        }
        case limitsBrowse: {
            platform::Prompt prompt;
            prompt.kind = platform::Prompt::Kind::OpenFile;
            prompt.caption = QStringLiteral("Limits file");
            prompt.filters = {QStringLiteral("Limits files (*.ini *.limits)"), QStringLiteral("All files (*)")};
            prompt.startIn = folderOf(dialog.text(limitsBox));
            prompt.owner = &dialog;
            const QString chosen = platform::ask(prompt);
            if (!chosen.isEmpty())
                dialog.setText(limitsBox, chosen.toStdString());
            break;
        }
        case planOpenButton: {
            platform::Prompt prompt;
            prompt.kind = platform::Prompt::Kind::OpenFile;
            prompt.caption = QStringLiteral("Open a test plan");
            prompt.filters = planFilters;
            prompt.startIn = folderOf(shown.planPath);
            prompt.owner = &dialog;
            const QString chosen = platform::ask(prompt);
            if (chosen.isEmpty())
                break;
            // The current ticks and paths are taken first, so the plan is laid over what the
            // operator sees. The opened copy keeps shown unchanged if the open fails.
            take(dialog, shown);
            StationSetup opened = shown;
            if (const std::optional<std::string> failed = plan.open(chosen, opened)) {
                problem(*failed);
                break;
            }
            shown = opened;
            show(dialog, shown);
            break;
        }
        case planSaveButton: {
            platform::Prompt prompt;
            prompt.kind = platform::Prompt::Kind::SaveFile;
            prompt.filters = planFilters;
            prompt.defaultExtension = QStringLiteral("plan");
            prompt.owner = &dialog;
            const QString chosen = platform::ask(prompt);
            if (chosen.isEmpty())
                break;
            // Taken first, so the saved plan has the phases and limits as ticked. The plan path
            // changes only when the save succeeds.
            take(dialog, shown);
            if (const std::optional<std::string> failed = plan.save(chosen, shown)) {
                problem(*failed);
                break;
            }
            shown.planPath = chosen.toStdString();
            show(dialog, shown);
            break;
        }
        // Re-showing after the lock box changes enables or disables the controls the plan sets.
        case planLockCheck:
            take(dialog, shown);
            show(dialog, shown);
            break;
        case setupOkButton:
            take(dialog, shown);
            setup = shown;
            accepted = true;
            dialog.endWindow();
            break;
        // Closing leaves accepted false, so nothing is copied to setup.
        case setupCancelButton:
            dialog.close();
            break;
        default:
            break;
        }
    };
    // Escape closes the dialog as Cancel does. The shortcut is parented to the dialog, which owns
    // it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &dialog);
    QObject::connect(escape, &QShortcut::activated, &dialog, &QWidget::close);
    dialog.runModal();
    return accepted;
}
