// The thread that measures. It owns the analyzer and its link, and runs the
// jobs it is given one at a time, in order; the thread that gave a job (the
// window's) gets its result back through its own event loop, after everything
// the job posted on the way, so points and the end of a measurement arrive in
// the order they happened. That thread never waits for the analyzer.
#pragma once

#include "link/analyzer.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

class MeasuringThread : public QObject {
    Q_OBJECT
public:
    // The thread starts at once; the analyzer is used on it from now on.
    explicit MeasuringThread(std::unique_ptr<Analyzer> analyzer, QObject* parent = nullptr);
    // Lets the job under way end, then closes the analyzer's link on the
    // thread that used it and ends the thread.
    ~MeasuringThread() override;

    // Runs job(analyzer) on the measuring thread, then done(result) on the thread
    // this object belongs to.
    template <typename Job, typename Done>
    void run(Job job, Done done)
    {
        ++jobs_;
        QMetaObject::invokeMethod(
            worker_,
            [this, job = std::move(job), done = std::move(done)]() mutable {
                auto result = job(*analyzer_);
                QMetaObject::invokeMethod(
                    this,
                    [this, result = std::move(result), done = std::move(done)]() mutable {
                        --jobs_;
                        done(std::move(result));
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    // From inside a job: runs what on the thread this object belongs to, in
    // order with everything else the job posts and before the job's done.
    template <typename What>
    void post(What what)
    {
        QMetaObject::invokeMethod(this, std::move(what), Qt::QueuedConnection);
    }

    // From inside a job: runs what on the thread this object belongs to, in
    // order with what the job posted before, and waits for its result (a box
    // the operator answers, say). Only the measuring thread waits; the window
    // keeps painting. Nothing when this object is being destroyed meanwhile.
    template <typename What>
    auto await(What what) -> std::optional<std::conditional_t<std::is_void_v<decltype(what())>, bool,
                                                              decltype(what())>>
    {
        using Result = decltype(what());
        using Held = std::conditional_t<std::is_void_v<Result>, bool, Result>;
        auto answer = std::make_shared<std::optional<Held>>();
        QMetaObject::invokeMethod(
            this,
            [this, answer, what = std::move(what)]() mutable {
                std::optional<Held> result;
                if constexpr (std::is_void_v<Result>) {
                    what();
                    result = true;
                } else {
                    result = what();
                }
                const std::lock_guard lock(handoff_);
                *answer = std::move(result);
                answered_.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(handoff_);
        answered_.wait(lock, [&] { return answer->has_value() || closing_; });
        return std::move(*answer);
    }

    // Jobs given and not yet done.
    int jobsUnderWay() const { return jobs_; }

    // Asks the job under way to stop within its reading (platform's stop
    // flag of the measuring thread); it stays asked until cleared, so jobs
    // given meanwhile stop at their first line too.
    void requestStop() { stop_ = true; }
    // The flag itself, for one who must set it where nothing else may be
    // called (a signal handler).
    std::atomic<bool>* stopFlag() { return &stop_; }
    void clearStop() { stop_ = false; }
    bool stopRequested() const { return stop_; }

    // The transport's name for the record of a run; from any thread, while
    // a job runs too.
    TransportName transportName() const { return analyzer_->link().transport().name(); }

private:
    std::atomic<bool> stop_{false};
    std::mutex handoff_;  // guards what await waits for, and closing_
    std::condition_variable answered_;
    bool closing_ = false;
    QThread thread_;
    QObject* worker_ = nullptr;  // lives on thread_, where the jobs run
    std::unique_ptr<Analyzer> analyzer_;
    int jobs_ = 0;
};
