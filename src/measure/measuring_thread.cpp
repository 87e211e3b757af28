// The measuring thread's start and end.
#include "measure/measuring_thread.h"

#include "platform/host.h"

MeasuringThread::MeasuringThread(std::unique_ptr<Analyzer> analyzer, QObject* parent)
    : QObject(parent), analyzer_(std::move(analyzer))
{
    thread_.setObjectName(QStringLiteral("measuring"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    QMetaObject::invokeMethod(
        worker_, [this] { platform::setStopFlag(&stop_); }, Qt::QueuedConnection);
}

MeasuringThread::~MeasuringThread()
{
    // A job waiting for an answer from this thread gets none: this thread
    // answers nothing more.
    {
        const std::lock_guard lock(handoff_);
        closing_ = true;
    }
    answered_.notify_all();
    // The transport's sockets and ports were made on the measuring thread and
    // go there too.
    QMetaObject::invokeMethod(
        worker_, [this] { analyzer_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}
