// Driving the main window through RUN ALL TESTS and SAVE DATAFILE.
#include "window_run.h"

#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "core/control_ids.h"
#include "link/sim_transport.h"
#include "platform/dialog_window.h"
#include "platform/host.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// A click, and the whole action it starts, with the recording it makes and
// what that had to tell.
void click(platform::DialogWindow& window, const MainWindowHandler& handler, int id)
{
    // Only an enabled push button is clicked; a missing or disabled control is skipped, but the
    // wait below still runs.
    if (auto* button = qobject_cast<QPushButton*>(window.control(id)); button && button->isEnabled())
        QTest::mouseClick(button, Qt::LeftButton);
    // Waits up to 60000 ms for the handler to be neither busy nor recording. A timeout only warns,
    // and the run goes on.
    if (!QTest::qWaitFor([&] { return !handler.busy() && !handler.recording(); }, 60000))
        qWarning("the window is still busy after a minute");
}

// Types the texts into the "DUT Data" dialog once it shows, and presses OK.
void answerDutDialog(const QStringList& texts)
{
    // This is called on each timer tick, so it rescans the top-level widgets every time.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<platform::DialogWindow*>(top);
        if (!dialog || !dialog->isVisible() || dialog->windowTitle() != QLatin1String("DUT Data")
            || dialog->property("answered").toBool())
            continue;
        // The mark keeps later ticks from typing into a dialog already answered. A dialog without
        // the mark still gets answered.
        dialog->setProperty("answered", true);
        // value() yields an empty string for a missing index, so with fewer than three texts the
        // remaining boxes are set empty.
        dialog->setText(control::modelBox, texts.value(0).toStdString());
        dialog->setText(control::serialBox, texts.value(1).toStdString());
        dialog->setText(control::commentsBox, texts.value(2).toStdString());
        // The click is queued, so it runs from the event loop after this scan returns, not inside
        // it.
        QMetaObject::invokeMethod(dialog->control(control::okButton), "click", Qt::QueuedConnection);
    }
}

}  // namespace

WindowRun runAllTestsInWindow(const sim::SimSettings& bench, const TestInputTexts& inputs,
                              const QStringList& dutTexts, const QString& csvPath,
                              std::optional<WindowRecording> recording, const QString& pdfPath)
{
    WindowRun run;
    platform::setCommandTail({});
    // Every prompt is answered without showing anything. Messages are collected in order, and a
    // save asks for csvPath. A question takes the first choice, or empty if there are none. The
    // earlier hook is put back once the window is gone.
    platform::PromptHook previous = platform::setPromptHook([&](const platform::Prompt& prompt) {
        switch (prompt.kind) {
        case platform::Prompt::Kind::Message:
            run.messages << prompt.text;
            return QString();
        case platform::Prompt::Kind::SaveFile:
            return csvPath;
        case platform::Prompt::Kind::PrinterChoice:
            // With an empty pdfPath the printer choice is answered with an empty string.
            return pdfPath.isEmpty() ? QString() : QUrl::fromLocalFile(pdfPath).toString();
        case platform::Prompt::Kind::Question:
            return prompt.choices.value(0);
        case platform::Prompt::Kind::OpenFile:
        case platform::Prompt::Kind::Folder:
            return QString();
        }
        return QString();
    });
    auto window = createMainWindow();
    const MainWindowHandler& handler = installMainWindowHandler(*window, std::make_unique<SimTransport>(bench),
                                                                std::chrono::seconds(30), std::move(recording));
    window->show();
    // Lets the shown window handle its pending events before the first click.
    QCoreApplication::processEvents();
    click(*window, handler, control::gpibConnectButton);
    window->setText(control::outputLevelCombo, inputs.outputLevel);
    window->setText(control::startFrequencyBox, inputs.startFrequency);
    window->setText(control::stopFrequencyBox, inputs.stopFrequency);
    window->setText(control::pointsPerDecadeCombo, inputs.pointsPerDecade);
    window->setText(control::thdScaleCombo, inputs.thdScale);
    window->setText(control::responseMaxCombo, inputs.responseMax);
    window->setText(control::responseMinCombo, inputs.responseMin);
    QCoreApplication::processEvents();
    click(*window, handler, control::runAllTestsButton);

    // The timer must run before SAVE DATAFILE is clicked. The click's qWaitFor processes events,
    // so the timer fires during that wait and answers the dialog.
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&dutTexts] { answerDutDialog(dutTexts); });
    hand.start(10);
    click(*window, handler, control::saveDataFileButton);
    if (!pdfPath.isEmpty())
        click(*window, handler, control::printButton);
    hand.stop();
    click(*window, handler, control::gpibDisconnectButton);
    window->close();
    // The window is destroyed while this hook is still installed, so prompts during teardown are
    // still answered here.
    window.reset();

    platform::setPromptHook(std::move(previous));
    QFile file(csvPath);
    // If the file cannot be opened, csv stays empty.
    if (file.open(QIODevice::ReadOnly))
        run.csv = file.readAll();
    return run;
}

QByteArray withoutTime(const QByteArray& csv)
{
    // indexOf gives -1 when there is no newline, so mid(0) returns the whole array. For example,
    // "t\nrow" gives "row".
    return csv.mid(csv.indexOf('\n') + 1);
}
