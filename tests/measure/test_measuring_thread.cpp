// The measuring thread: jobs run on it, one at a time and in order, with the
// analyzer it owns; what a job posts and its end come back to the window's
// thread in the order they happened; and that thread stays free meanwhile.
#include "link/sim_transport.h"
#include "measure/measurements.h"
#include "measure/measuring_thread.h"

#include <QTimer>
#include <QtTest>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<Analyzer> simulatedAnalyzer(sim::Pace pace = sim::Pace::Instant)
{
    sim::SimSettings settings;
    settings.pace = pace;
    return std::make_unique<Analyzer>(std::make_unique<SimTransport>(settings));
}

}  // namespace

class TestMeasuringThread : public QObject {
    Q_OBJECT
private slots:
    void pointsAndTheEndArriveInOrderOnTheCallersThread()
    {
        MeasuringThread measuring(simulatedAnalyzer());
        QThread* const home = QThread::currentThread();
        std::vector<std::string> arrived;
        bool jobOnAnotherThread = false;
        bool allHome = true;
        MeasuringThread* thread = &measuring;
        measuring.run(
            [&, thread](Analyzer&) {
                jobOnAnotherThread = QThread::currentThread() != home;
                for (int i = 0; i < 200; ++i)
                    thread->post([&, i] {
                        allHome = allHome && QThread::currentThread() == home;
                        arrived.push_back("point " + std::to_string(i));
                    });
                return 42;
            },
            [&](int result) {
                allHome = allHome && QThread::currentThread() == home;
                arrived.push_back("end " + std::to_string(result));
            });
        QCOMPARE(measuring.jobsUnderWay(), 1);
        QTRY_COMPARE(measuring.jobsUnderWay(), 0);
        QVERIFY(jobOnAnotherThread);
        QVERIFY(allHome);
        QCOMPARE(arrived.size(), std::size_t(201));
        for (int i = 0; i < 200; ++i)
            QCOMPARE(arrived[std::size_t(i)], "point " + std::to_string(i));
        QCOMPARE(arrived.back(), std::string("end 42"));
    }

    void jobsRunOneAfterAnotherInTheOrderGiven()
    {
        MeasuringThread measuring(simulatedAnalyzer());
        std::vector<int> ran;
        std::vector<int> ended;
        std::atomic<int> atOnce{0};
        std::atomic<int> mostAtOnce{0};
        for (int job = 0; job < 5; ++job) {
            measuring.run(
                [&, job](Analyzer&) {
                    mostAtOnce = std::max(mostAtOnce.load(), ++atOnce);
                    ran.push_back(job);  // only the measuring thread touches it while jobs run
                    --atOnce;
                    return job;
                },
                [&](int job) { ended.push_back(job); });
        }
        QTRY_COMPARE(measuring.jobsUnderWay(), 0);
        QCOMPARE(ran, (std::vector<int>{0, 1, 2, 3, 4}));
        QCOMPARE(ended, (std::vector<int>{0, 1, 2, 3, 4}));
        QCOMPARE(mostAtOnce.load(), 1);
    }

    // The job waits until the window's thread has served a timer: it could not,
    // were that thread waiting for the job.
    void theCallersThreadStaysFreeWhileAJobWaits()
    {
        MeasuringThread measuring(simulatedAnalyzer());
        std::promise<void> timerServed;
        std::future<void> served = timerServed.get_future();
        bool timerFiredWhileBusy = false;
        QTimer::singleShot(20, this, [&] {
            timerFiredWhileBusy = measuring.jobsUnderWay() == 1;
            timerServed.set_value();
        });
        bool ended = false;
        measuring.run(
            [&served](Analyzer&) { return served.wait_for(std::chrono::seconds(20)) == std::future_status::ready; },
            [&](bool waitedForTheTimer) {
                ended = true;
                QVERIFY(waitedForTheTimer);
            });
        QTRY_VERIFY(ended);
        QVERIFY(timerFiredWhileBusy);
    }

    // A real measurement at the analyzer's own pace: the gain reading takes
    // 300 ms after the 500 ms wait, and the caller's thread serves its events
    // throughout.
    void aMeasurementAtInstrumentPaceLeavesTheCallerFree()
    {
        MeasuringThread measuring(simulatedAnalyzer(sim::Pace::Instrument));
        int ticksWhileMeasuring = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            if (measuring.jobsUnderWay() > 0)
                ++ticksWhileMeasuring;
        });
        tick.start(10);
        std::optional<double> gain;
        measuring.run(
            [](Analyzer& analyzer) {
                std::optional<Notice> failure = analyzer.connect(LinkAddress{});
                Measured<GainMeasurement> measured = measureGain(analyzer, 1.0, 100);
                return failure ? std::optional<double>() : measured.value ? std::optional(measured.value->gain)
                                                                          : std::optional<double>();
            },
            [&](std::optional<double> measured) { gain = measured.value_or(-1); });
        QTRY_VERIFY_WITH_TIMEOUT(gain.has_value(), 10000);
        QVERIFY(qAbs(*gain - 20) < 0.1);
        QVERIFY2(ticksWhileMeasuring > 10, qPrintable(QString::number(ticksWhileMeasuring)));
    }

    // Gone while a job runs: the end waits for the job, its result is
    // delivered to no one, and the analyzer goes with the thread that used it.
    // What a job awaits runs on the caller's thread after everything the job
    // posted before, and its result comes back to the job.
    void awaitAnswersTheJobAfterWhatItPosted()
    {
        MeasuringThread measuring(simulatedAnalyzer());
        QThread* const home = QThread::currentThread();
        std::vector<std::string> arrived;
        std::optional<int> answered;
        MeasuringThread* thread = &measuring;
        measuring.run(
            [&, thread](Analyzer&) {
                for (int i = 0; i < 3; ++i)
                    thread->post([&, i] { arrived.push_back("point " + std::to_string(i)); });
                const std::optional<int> answer = thread->await([&] {
                    arrived.push_back(QThread::currentThread() == home ? "asked at home" : "asked elsewhere");
                    return 7;
                });
                thread->await([&] { arrived.push_back("told"); });
                return answer;
            },
            [&](std::optional<int> answer) { answered = answer; });
        QTRY_COMPARE(measuring.jobsUnderWay(), 0);
        QCOMPARE(answered, std::optional<int>(7));
        const std::vector<std::string> expected = {"point 0", "point 1", "point 2", "asked at home", "told"};
        QCOMPARE(arrived, expected);
    }

    // A window that goes while a job waits for its answer leaves the job
    // none, rather than both waiting for ever.
    void endingWhileAJobAwaitsAnAnswerGivesItNone()
    {
        std::promise<void> waiting;
        std::atomic<int> gotNone{0};
        bool asked = false;
        auto measuring = std::make_unique<MeasuringThread>(simulatedAnalyzer());
        MeasuringThread* thread = measuring.get();
        measuring->run(
            [&, thread](Analyzer&) {
                waiting.set_value();
                const std::optional<int> answer = thread->await([&] {
                    asked = true;
                    return 1;
                });
                gotNone = answer ? 1 : 2;
                return 0;
            },
            [](int) {});
        waiting.get_future().wait();
        measuring.reset();  // no event of this thread has run meanwhile
        QCOMPARE(gotNone.load(), 2);
        QCoreApplication::processEvents();
        QVERIFY(!asked);
    }

    void endingWhileAJobRunsWaitsForIt()
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> started;
        std::atomic<bool> jobEnded{false};
        bool delivered = false;
        auto measuring = std::make_unique<MeasuringThread>(simulatedAnalyzer());
        measuring->run(
            [released, &started, &jobEnded](Analyzer&) {
                started.set_value();
                released.wait_for(std::chrono::seconds(20));
                jobEnded = true;
                return 0;
            },
            [&](int) { delivered = true; });
        started.get_future().wait();
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            release.set_value();
        });
        measuring.reset();  // while the job still waits
        releaser.join();
        QVERIFY(jobEnded);
        QCoreApplication::processEvents();
        QVERIFY(!delivered);
    }
};

QTEST_MAIN(TestMeasuringThread)
#include "test_measuring_thread.moc"
