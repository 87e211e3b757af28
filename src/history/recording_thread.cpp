// The recording thread's start, its jobs and its end.
#include "history/recording_thread.h"

#include "history/history_recorder.h"

#include <utility>

RecordingThread::RecordingThread(QObject* parent) : QObject(parent)
{
    thread_.setObjectName(QStringLiteral("recording"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

RecordingThread::~RecordingThread()
{
    stop_ = true;
    // Queued behind every run given, so each of them is kept before the
    // thread ends; the connections were made there and are closed there.
    QMetaObject::invokeMethod(worker_, [this] { thread_.quit(); }, Qt::QueuedConnection);
    thread_.wait();
}

void RecordingThread::record(HistorySetup setup, RunRecord run, std::function<void(Notices)> done)
{
    // A stop asked for before counts for the runs under way, not this one.
    if (recordings_ == 0)
        stop_ = false;
    ++recordings_;
    QMetaObject::invokeMethod(
        worker_,
        [this, setup = std::move(setup), run = std::move(run), done = std::move(done)]() mutable {
            Notices notices = recordRun(setup, run, &stop_);
            QMetaObject::invokeMethod(
                this,
                [this, notices = std::move(notices), done = std::move(done)]() mutable {
                    --recordings_;
                    done(std::move(notices));
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
