// What the main window does with its events: the initialisation, activation
// changes, commands from the controls, the two deferred requests and the close
// command. An action runs to its end before the window takes the next command;
// its measurements run on the measuring thread, and each step after one runs
// when its result comes back.
#include "app/main_window_handler.h"

#include "app/main_window.h"
#include "core/control_ids.h"
#include "core/number_text.h"
#include "dut/settings_file.h"
#include "graph/curves.h"
#include "graph/graph_frame.h"
#include "graph/power_graph.h"
#include "history/history_recorder.h"
#include "history/run_identity.h"
#include "link/gpib_link.h"
#include "measure/measurements.h"
#include "measure/gain_guard.h"
#include "measure/inputs.h"
#include "output/data_file.h"
#include "output/power_file.h"
#include "output/report.h"
#include "output/result_file_set.h"
#include "platform/drawing.h"
#include "platform/file_identity.h"
#include "platform/graph_canvas.h"
#include "platform/host.h"
#include "platform/prompts.h"

#include <QDir>
#include <QKeySequence>
#include <QShortcut>

#include <utility>
#include <vector>

using platform::DialogWindow;

MainWindowHandler::MainWindowHandler(DialogWindow& window, std::unique_ptr<Transport> transport,
                                     std::chrono::milliseconds readLimit, std::optional<WindowRecording> recording)
    : QObject(&window), window_(window), recording_(std::move(recording)),
      measuring_(std::make_unique<Analyzer>(std::move(transport), readLimit))
{
    if (recording_)
        recorder_ = std::make_unique<RecordingThread>();
}

bool MainWindowHandler::recording() const
{
    return (recorder_ && recorder_->recordingsUnderWay() > 0) || !recordedNotices_.empty();
}

MainWindowHandler::~MainWindowHandler() = default;

template <typename Set>
void MainWindowHandler::enableSet(const Set& set, bool enabled)
{
    for (int id : set)
        window_.setEnabled(id, enabled);
}

void MainWindowHandler::showNotices(const Notices& notices)
{
    for (const Notice& notice : notices) {
        // A stop is the operator's own doing, not a failure to report.
        if (notice.id == NoticeId::Stopped)
            continue;
        const NoticeText shown = noticeText(notice);
        platform::showMessage(shown.text, shown.caption, shown.exclamation);
    }
}

void MainWindowHandler::readInputs()
{
    readWindowInputs(window_, record_.settings);
}

void MainWindowHandler::prepare(Preparation preparation)
{
    readInputs();
    if (preparation == Preparation::Full) {
        updateThdScaleLabels(window_, record_.settings);
        updateResponseScaleLabels(window_, record_.settings);
    }
}

// Measures the gain and decides whether the test may run.
void MainWindowHandler::testGuard(bool repaintGainAfterMessage, std::function<void(bool passed)> done)
{
    const double outputLevel = record_.settings.outputLevel;
    measuring_.run([outputLevel](Analyzer& analyzer) { return measureGain(analyzer, outputLevel, 100); },
                   [this, repaintGainAfterMessage, done = std::move(done)](Measured<GainMeasurement> gain) {
                       showNotices(gain.notices);
                       window_.setText(control::gainReadout, gain.value ? gainText(gain.value->gain) : "");
                       // A gain that could not be measured stops the test: its
                       // failure has been told, and an earlier gain is no guide.
                       if (!gain.value && !gain.notices.empty()) {
                           done(false);
                           return;
                       }
                       if (gain.value) {
                           record_.gain = gain.value->gain;
                           record_.sourceAmplitudeText = gain.value->sourceAmplitudeText;
                       }
                       const TestSettings& settings = record_.settings;
                       const GuardVerdict verdict =
                           testGuardVerdict(settings.outputLevel, record_.gain, record_.sourceAmplitudeText);
                       if (const std::optional<Notice> refused = guardNotice(verdict))
                           showNotices({*refused});
                       if (verdict == GuardVerdict::LowGain && repaintGainAfterMessage)
                           window_.repaintNow(control::gainReadout);
                       done(verdict == GuardVerdict::Passed);
                   });
}

// One test with its preparation and guard, the buttons disabled meanwhile.
void MainWindowHandler::testAction(Test test, Preparation preparation, bool repaintSnr, Next next)
{
    enableSet(busySet, false);
    window_.setEnabled(control::stopButton, true);
    prepare(preparation);
    lastTestMeasured_ = false;
    if (!record_.anythingMeasured())
        measuredSince_ = platform::localDateTime();
    Next finish = [this, next = std::move(next)] {
        window_.setEnabled(control::stopButton, false);
        enableSet(busySet, true);
        next();
    };
    testGuard(test != Test::SignalToNoise, [this, test, repaintSnr, finish = std::move(finish)](bool passed) {
        if (!passed) {
            finish();
            return;
        }
        switch (test) {
        case Test::Response:
            sweepStep(SweepKind::Response, finish);
            break;
        case Test::Thd:
            sweepStep(SweepKind::Thd, finish);
            break;
        case Test::SignalToNoise:
            signalToNoiseStep(repaintSnr, finish);
            break;
        }
    });
}

void MainWindowHandler::signalToNoiseStep(bool repaintSnr, Next next)
{
    const std::string amplitude = record_.sourceAmplitudeText;
    measuring_.run([amplitude](Analyzer& analyzer) { return measureSignalToNoise(analyzer, amplitude); },
                   [this, repaintSnr, next = std::move(next)](Measured<std::string> ratio) {
                       showNotices(ratio.notices);
                       record_.snrText = ratio.value.value_or(std::string());
                       lastTestMeasured_ = ratio.value.has_value();
                       window_.setText(control::snrReadout, record_.snrText);
                       if (repaintSnr)
                           window_.repaintNow(control::snrReadout);
                       next();
                   });
}

// A sweep: its plan checked here, its readings taken on the measuring thread,
// each point stored and plotted here as it comes.
void MainWindowHandler::sweepStep(SweepKind kind, Next next)
{
    const QRgb colour = curveColour(record_.sweepCount(kind));
    const Measured<std::string> plan = planSweep(record_.settings);
    showNotices(plan.notices);
    if (!plan.value) {
        next();
        return;
    }
    const TestSettings planned = record_.settings;
    const std::string code = *plan.value;
    const std::string amplitude = record_.sourceAmplitudeText;
    MeasuringThread* measuring = &measuring_;
    measuring_.run(
        [this, measuring, kind, planned, code, amplitude, colour](Analyzer& analyzer) {
            // On the measuring thread: everything for the window goes through post.
            SweepSink sink;
            sink.started = [this, measuring, kind, planned] {
                measuring->post([this, kind, planned] {
                    record_.startSweep(kind, planOf(planned));
                    drawDecadeGrid(planned);
                    beginCurve(kind, planned);
                });
            };
            sink.point = [this, measuring, kind, colour](int index, double frequencyHz, double reading) {
                measuring->post([this, kind, colour, index, frequencyHz, reading] {
                    SweepPoint& point = record_.sweepTable[std::size_t(index)];
                    point.value(kind) = reading;
                    point.frequencyHz = frequencyHz;
                    plotPoint(kind, record_, index, colour);
                });
            };
            return runSweep(analyzer, kind, planned, code, amplitude, sink);
        },
        [this, kind, next = std::move(next)](Measured<bool> swept) {
            if (*swept.value)
                ++record_.sweepCount(kind);
            lastTestMeasured_ = *swept.value;
            showNotices(swept.notices);
            next();
        });
}

// SWEEP POWER: the inputs checked before anything is sent, then the gain
// and the guard as for every test, then the sweep.
void MainWindowHandler::powerAction(Next next)
{
    enableSet(busySet, false);
    window_.setEnabled(control::stopButton, true);
    prepare(Preparation::Short);
    Next finish = [this, next = std::move(next)] {
        window_.setEnabled(control::stopButton, false);
        enableSet(busySet, true);
        next();
    };
    const Measured<PowerSweepSettings> settings =
        readPowerSweepInputs(readPowerSweepTexts(window_), window_.text(control::loadCombo));
    showNotices(settings.notices);
    if (!settings.value) {
        finish();
        return;
    }
    testGuard(true, [this, settings = *settings.value, finish = std::move(finish)](bool passed) {
        if (!passed || stopped_) {
            finish();
            return;
        }
        powerSweepStep(settings, finish);
    });
}

// The sweep on the measuring thread, each step stored and drawn here as it
// comes; it begins the record's power sweep afresh, so the graph and the
// readouts show this sweep alone.
void MainWindowHandler::powerSweepStep(const PowerSweepSettings& settings, Next next)
{
    PowerSweep& sweep = record_.powerSweep.emplace();
    sweep.frequencyHz = settings.frequencyHz;
    sweep.loadOhms = settings.loadOhms;
    sweep.stopThdPercent = settings.stopThdPercent;
    sweep.maxPowerW = settings.maxPowerW;
    drawPowerGraphNow();
    const double gain = record_.gain.value_or(0);
    const double outputLevel = record_.settings.outputLevel;
    MeasuringThread* measuring = &measuring_;
    measuring_.run(
        [this, measuring, settings, gain, outputLevel](Analyzer& analyzer) {
            // On the measuring thread: everything for the window goes through post.
            PowerSweepSink sink;
            sink.step = [this, measuring](const PowerStep& step) {
                measuring->post([this, step] { addPowerStep(step); });
            };
            return runPowerSweep(analyzer, settings, gain, outputLevel, sink);
        },
        [this, next = std::move(next)](Measured<PowerSweep> swept) {
            // What ended it decides which steps its figures may come from.
            if (record_.powerSweep && swept.value) {
                record_.powerSweep->end = swept.value->end;
                showPowerFigures();
            }
            showNotices(swept.notices);
            next();
        });
}

void MainWindowHandler::addPowerStep(const PowerStep& step)
{
    if (!record_.powerSweep)
        return;
    PowerSweep& sweep = *record_.powerSweep;
    sweep.steps.push_back(step);
    // A step beyond the drawn decades widens them, and the graph is drawn again.
    if (powerAxisFor(sweep) != powerAxis_) {
        drawPowerGraphNow();
        return;
    }
    if (auto* surface = qobject_cast<platform::GraphCanvas*>(window_.control(control::powerGraphArea)))
        plotPowerStep(*surface, sweep, sweep.steps.size() - 1);
    showPowerFigures();
}

void MainWindowHandler::drawPowerGraphNow()
{
    static const PowerSweep noSweep;
    const PowerSweep& sweep = record_.powerSweep ? *record_.powerSweep : noSweep;
    powerAxis_ = powerAxisFor(sweep);
    if (auto* surface = qobject_cast<platform::GraphCanvas*>(window_.control(control::powerGraphArea)))
        drawPowerGraph(*surface, sweep, powerAxis_);
    window_.setText(control::powerAxisLeftLabel, powerDecadeText(powerAxis_.firstDecade));
    window_.setText(control::powerAxisRightLabel, powerDecadeText(powerAxis_.lastDecade));
    showPowerFigures();
}

void MainWindowHandler::showPowerFigures()
{
    const PowerFigures figures = record_.powerSweep ? powerFigures(*record_.powerSweep) : PowerFigures{};
    window_.setText(control::power1PercentReadout, powerFigureText(figures.at1PercentW));
    window_.setText(control::power10PercentReadout, powerFigureText(figures.at10PercentW));
}

void MainWindowHandler::runAllTests()
{
    // A stop ends the phase under way and runs no further one; the run is
    // recorded when all three measured.
    const QDateTime started = platform::localDateTime();
    auto measured = std::make_shared<bool>(true);
    const auto then = [this, measured](Next phase) {
        return [this, measured, phase = std::move(phase)] {
            *measured = *measured && lastTestMeasured_;
            if (stopped_)
                window_.endAction();
            else
                phase();
        };
    };
    testAction(Test::SignalToNoise, Preparation::Full, true, then([this, then, started, measured] {
                   testAction(Test::Response, Preparation::Short, false, then([this, started, measured] {
                                  testAction(Test::Thd, Preparation::Short, false, [this, started, measured] {
                                      if (*measured && lastTestMeasured_)
                                          recordWindowRun(RunOrigin::RunAllTests, started);
                                      window_.endAction();
                                  });
                              }));
               }));
}

void MainWindowHandler::beginMeasuring()
{
    stopped_ = false;
    measuring_.clearStop();
    window_.beginAction();
}

void MainWindowHandler::stop()
{
    if (!window_.isEnabled(control::stopButton))
        return;
    stopped_ = true;
    measuring_.requestStop();
}

void MainWindowHandler::endUnattended()
{
    platform::dismissPrompts();
    window_.dropWaitingInput();
    stop();
    window_.close();
}

void MainWindowHandler::recordWindowRun(RunOrigin origin, const QDateTime& started)
{
    if (!recording_ || !recorder_)
        return;
    HistorySetup history = historySetup(recording_->history, dut_.settingsPath);
    RunRecord run = beginRun(origin, history, started);
    run.link = runLinkOf(recording_->link, address_.deviceIndex, address_.gpibAddress);
    run.dut = dut_.text;
    run.record = record_;
    endRun(run, platform::localDateTime());
    recorder_->record(std::move(history), std::move(run), [this](Notices notices) { recorded(std::move(notices)); });
}

void MainWindowHandler::recorded(Notices notices)
{
    for (Notice& notice : notices)
        recordedNotices_.push_back(std::move(notice));
    if (closing_) {
        closeOnceRecorded();
        return;
    }
    // Shown as a request of the window's own, so that an action begun
    // meanwhile goes on undisturbed and the box comes after it.
    if (!recordedNotices_.empty())
        window_.postMessage(MSG_RECORDED);
}

void MainWindowHandler::showRecordedNotices()
{
    showNotices(std::exchange(recordedNotices_, {}));
}

std::optional<std::string> MainWindowHandler::keptFileProblem(const QString& path) const
{
    const QStringList store = localStoreFiles(localStorePath());
    for (qsizetype i = 0; i < store.size(); ++i)
        if (platform::sameFile(path, store[i]))
            return std::string(i == 0 ? "It is the test history's store" : "It is a file of the test history's store")
                   + ", which keeps the recorded runs: choose another file.";
    if (!dut_.settingsPath.empty() && platform::sameFile(path, QString::fromStdString(dut_.settingsPath)))
        return "It is the settings file, which keeps the DUT texts: choose another file.";
    return std::nullopt;
}

void MainWindowHandler::clearAction()
{
    record_.clearMeasurements();
    measuredSince_.reset();
    window_.setText(control::snrReadout, "");
    window_.setText(control::gainReadout, "");
    if (platform::DrawingSurface* target = platform::drawingTarget())
        target->clear();
    drawGraphFrame(window_);
    drawPowerGraphNow();
    readInputs();
    updateThdScaleLabels(window_, record_.settings);
    updateResponseScaleLabels(window_, record_.settings);
}

void MainWindowHandler::connectAction()
{
    // The override is announced before the controller is opened.
    const LinkAddress address = linkAddressFromTail(platform::commandTail());
    if (address.announcement)
        showNotices({*address.announcement});
    address_ = address;
    measuring_.run(
        [address](Analyzer& analyzer) {
            const std::optional<Notice> failure = analyzer.connect(address);
            return std::pair{failure, analyzer.link().connected()};
        },
        [this](std::pair<std::optional<Notice>, bool> connected) {
            if (connected.first)
                showNotices({*connected.first});
            connected_ = connected.second;
            if (connected_)
                enableSet(onlineSet, true);
            window_.endAction();
        });
}

void MainWindowHandler::disconnectAction(Next next)
{
    measuring_.run(
        [](Analyzer& analyzer) {
            const std::optional<Notice> failure = analyzer.disconnect();
            return std::pair{failure, analyzer.link().connected()};
        },
        [this, next = std::move(next)](std::pair<std::optional<Notice>, bool> disconnected) {
            if (disconnected.first)
                showNotices({*disconnected.first});
            connected_ = disconnected.second;
            next();
        });
}

void MainWindowHandler::saveAction()
{
    // A file of nothing but empty fields would say nothing.
    if (!record_.anythingMeasured()) {
        showNotices({Notice::of(NoticeId::NothingMeasured)});
        return;
    }
    platform::Prompt prompt;
    prompt.kind = platform::Prompt::Kind::SaveFile;
    prompt.filters = QStringList{QStringLiteral("CSV files (*.CSV)"), QStringLiteral("Text files (*.TXT)"),
                                 QStringLiteral("All files (*.*)")};
    prompt.defaultExtension = QStringLiteral("csv");
    prompt.owner = &window_;
    const QString path = platform::ask(prompt);
    if (path.isEmpty())
        return;
    record_.snrText = window_.text(control::snrReadout);
    editDutData(window_, dut_);  // its result does not matter: the file is written either way
    // The power sweep's steps go beside the data file, in a file of their own:
    // both take the place of what was there, or neither does.
    std::vector<SavedFile> files{
        {QStringLiteral("the data file"), path, QByteArray::fromStdString(dataFileText(record_, dut_.text))}};
    if (record_.powerSweep && !record_.powerSweep->steps.empty())
        files.push_back({QStringLiteral("the power file"), powerFilePath(path),
                         QByteArray::fromStdString(powerFileText(*record_.powerSweep))});
    std::optional<Notice> failure;
    for (const SavedFile& file : files) {
        if (const std::optional<std::string> problem = keptFileProblem(file.path)) {
            failure = Notice::about(NoticeId::DataFileNotWritten,
                                    QDir::toNativeSeparators(file.path).toStdString(), *problem);
            break;
        }
    }
    if (!failure)
        failure = saveFileSet(files);
    if (failure)
        showNotices({*failure});
    // What was measured is kept whatever became of the files.
    recordWindowRun(RunOrigin::SaveDataFile, measuredSince_.value_or(platform::localDateTime()));
}

void MainWindowHandler::printAction()
{
    readInputs();
    editDutData(window_, dut_);
    printReport(record_, dut_.text, [this](const QString& path) -> std::optional<QString> {
        if (const std::optional<std::string> problem = keptFileProblem(path))
            return QString::fromStdString(*problem);
        return std::nullopt;
    });
    platform::setDrawingTarget(qobject_cast<platform::GraphCanvas*>(window_.control(control::graphArea)));
}

void MainWindowHandler::wholeAction(const Next& action)
{
    window_.beginAction();
    action();
    window_.endAction();
}

void MainWindowHandler::initialise()
{
    enableSet(offlineSet, false);
    dut_.settingsPath = findSettingsFile();
    if (dut_.settingsPath.empty())
        dut_.settingsPath = createDefaultSettingsFile();
    loadDutText(dut_, dutSection);
    drawGraphFrame(window_);
    drawPowerGraphNow();
    for (int id : {control::pointsPerDecadeCombo, control::outputLevelCombo, control::loadCombo,
                   control::thdScaleCombo, control::responseMaxCombo, control::responseMinCombo})
        fillComboList(window_, id);
    window_.postMessage(MSG_UPDATE_POWER);
    window_.setFocusTo(control::gpibConnectButton);
    window_.bringToForeground();
}

void MainWindowHandler::activation(bool becomingActive)
{
    if (!becomingActive) {
        savedFocus_ = window_.focusedControl();
    } else if (savedFocus_ != 0) {
        window_.setFocusTo(savedFocus_);
        savedFocus_ = 0;
    }
}

void MainWindowHandler::command(int id, int code)
{
    // Buttons act on a click or its keyboard equivalent only; inputs on every
    // notification they send.
    const bool pressed = code == platform::notify::buttonClicked || code == platform::notify::buttonKeyboard;
    const auto test = [this](Test which, Preparation preparation) {
        beginMeasuring();
        testAction(which, preparation, false, [this] { window_.endAction(); });
    };
    switch (id) {
    case control::sweepResponseButton:
        if (pressed)
            test(Test::Response, Preparation::Full);
        break;
    case control::sweepThdButton:
        if (pressed)
            test(Test::Thd, Preparation::Full);
        break;
    case control::signalToNoiseButton:
        if (pressed)
            test(Test::SignalToNoise, Preparation::Short);
        break;
    case control::clearGraphButton:
        if (pressed)
            wholeAction([this] { clearAction(); });
        break;
    case control::gpibConnectButton:
        if (pressed) {
            window_.beginAction();
            connectAction();
        }
        break;
    case control::gpibDisconnectButton:
        if (pressed) {
            window_.beginAction();
            disconnectAction([this] {
                enableSet(offlineSet, false);
                window_.endAction();
            });
        }
        break;
    case control::runAllTestsButton:
        if (pressed) {
            beginMeasuring();
            runAllTests();
        }
        break;
    case control::stopButton:
        if (pressed)
            stop();
        break;
    case control::saveDataFileButton:
        if (pressed)
            wholeAction([this] { saveAction(); });
        break;
    case control::printButton:
        if (pressed)
            wholeAction([this] { printAction(); });
        break;
    case control::sweepPowerButton:
        if (pressed) {
            beginMeasuring();
            powerAction([this] { window_.endAction(); });
        }
        break;
    case control::outputLevelCombo:
    case control::loadCombo:
        window_.postMessage(MSG_UPDATE_POWER);
        break;
    case control::startFrequencyBox:
    case control::stopFrequencyBox:
    case control::thdScaleCombo:
    case control::responseMaxCombo:
    case control::responseMinCombo:
        window_.postMessage(MSG_UPDATE_INPUTS);
        break;
    default:
        // Points per decade, the power sweep's boxes (read when it starts),
        // the readouts and Enter do nothing; Escape is STOP's (a shortcut of
        // the window).
        break;
    }
}

void MainWindowHandler::message(int message)
{
    switch (message) {
    case MSG_UPDATE_POWER:
        updatePowerReadout(window_, record_.settings);
        break;
    case MSG_UPDATE_INPUTS:
        readInputs();
        updateThdScaleLabels(window_, record_.settings);
        updateResponseScaleLabels(window_, record_.settings);
        break;
    case MSG_RECORDED:
        showRecordedNotices();
        break;
    default:
        break;
    }
}

void MainWindowHandler::close()
{
    // The window ends once every run recorded is kept on the station and the
    // link has been let go; a shared database gets nothing more, so that a
    // slow one does not hold the close.
    if (!recording() && !connected_)
        return;
    closing_ = true;
    window_.beginAction();
    if (recorder_)
        recorder_->stopSending();
    closeOnceRecorded();
}

void MainWindowHandler::closeOnceRecorded()
{
    // Called again by each recording that ends.
    if (recorder_ && recorder_->recordingsUnderWay() > 0)
        return;
    closing_ = false;
    showRecordedNotices();
    if (connected_)
        disconnectAction([this] { window_.endAction(); });
    else
        window_.endAction();
}

MainWindowHandler& installMainWindowHandler(DialogWindow& window, std::unique_ptr<Transport> transport,
                                            std::chrono::milliseconds readLimit,
                                            std::optional<WindowRecording> recording)
{
    auto* handler = new MainWindowHandler(window, std::move(transport), readLimit, std::move(recording));
    window.onCommand = [handler](int id, int code) { handler->command(id, code); };
    window.onMessage = [handler](int message) { handler->message(message); };
    window.onActivation = [handler](bool active) { handler->activation(active); };
    window.onClose = [handler] { handler->close(); };
    // Over the graph: the numbers of the point under the pointer.
    window.onToolTip = [handler, &window](int id, QPoint at) -> std::optional<std::string> {
        if (id != control::graphArea)
            return std::nullopt;
        return pointTip(handler->record(), at.x(), window.control(id)->width(), 6);
    };
    // The close command during a measurement stops it, then closes.
    window.onCloseDuringAction = [handler] { handler->stop(); };
    // STOP takes its clicks while the measurement runs, and so does Escape,
    // which the desktop hands to the window's shortcuts before its input.
    window.setLiveDuringAction(control::stopButton);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, handler, [handler] { handler->stop(); });
    handler->initialise();
    return *handler;
}
