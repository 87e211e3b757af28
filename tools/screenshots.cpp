// Makes the README's pictures: the main window after RUN ALL TESTS and SWEEP
// POWER on the simulated bench, and the printed report as a PDF file. The operator's clicks
// and answers are given in process, through the same hooks the tests use.
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "link/sim_transport.h"
#include "platform/dialog_window.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: tessavox-screenshots WINDOW.png REPORT.pdf\n");
        return 2;
    }
    const QString windowPicture = QFileInfo(arguments[1]).absoluteFilePath();
    const QString reportFile = QFileInfo(arguments[2]).absoluteFilePath();

    // A settings file of its own, so the operator's real one is left alone.
    QDir::setCurrent(QDir::tempPath());
    sim::SimSettings bench;
    bench.pace = sim::Pace::Instant;
    platform::setPromptHook([&](const platform::Prompt& prompt) {
        if (prompt.kind == platform::Prompt::Kind::PrinterChoice)
            return QUrl::fromLocalFile(reportFile).toString();
        if (prompt.kind == platform::Prompt::Kind::Message)
            std::fprintf(stderr, "message: %s\n", qPrintable(prompt.text));
        return QString();
    });

    // The operator's answers to the "DUT Data" dialog.
    QTimer operatorHand;
    QObject::connect(&operatorHand, &QTimer::timeout, [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<platform::DialogWindow*>(top);
            if (dialog && dialog->isVisible() && dialog->windowTitle() == QLatin1String("DUT Data")
                && !dialog->property("answered").toBool()) {
                dialog->setProperty("answered", true);
                dialog->setText(1057, "PA-100 stereo power amplifier");
                dialog->setText(1058, "SN 0042");
                dialog->setText(1059, "Left channel, 8 ohm dummy load, after the output stage rework.");
                QMetaObject::invokeMethod(dialog->control(1063), "click", Qt::QueuedConnection);
            }
        }
    });
    operatorHand.start(20);

    auto window = createMainWindow();
    const MainWindowHandler& handler = installMainWindowHandler(*window, std::make_unique<SimTransport>(bench));
    window->show();
    // A press, and the whole action it starts.
    auto press = [&](int id) {
        qobject_cast<QPushButton*>(window->control(id))->click();
        QElapsedTimer waited;
        waited.start();
        while (handler.busy() && waited.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    QTimer::singleShot(200, [&] {
        press(1005);
        window->setText(1051, "2.828");
        window->setText(1074, "10");
        window->setText(1075, "-20");
        window->postMessage(MSG_UPDATE_POWER);
        QApplication::processEvents();
        press(1009);
        press(1086);
        QApplication::processEvents();
        if (!window->grab().save(windowPicture)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(windowPicture));
            QApplication::exit(1);
            return;
        }
        press(1048);
        press(1006);
        window->close();
        QApplication::exit(0);
    });
    return QApplication::exec();
}
