// The window's recordings, on a thread of their own: a shared database that
// is slow or locked never holds the window, which goes on taking STOP, its
// close and the next action while a run is recorded. Runs are recorded one
// after another in the order given, and each one's notices come back to the
// thread that gave it, through its event loop.
#pragma once

#include "core/notice.h"
#include "history/history_place.h"
#include "results/run_record.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

class RecordingThread : public QObject {
    Q_OBJECT
public:
    explicit RecordingThread(QObject* parent = nullptr);
    // Stops the sending, lets every run given be kept in the station's store
    // (which the sending comes after), then ends the thread. The notices of
    // runs not yet told are not told.
    ~RecordingThread() override;
    RecordingThread(const RecordingThread&) = delete;
    RecordingThread& operator=(const RecordingThread&) = delete;

    // Records the run where the setup says, then runs done(notices) on the
    // thread this object belongs to.
    void record(HistorySetup setup, RunRecord run, std::function<void(Notices)> done);

    // Runs given whose done has not run yet.
    int recordingsUnderWay() const { return recordings_; }

    // Nothing more goes to the shared database, and a statement under way
    // there ends at once: the runs given wait in the station's outbox for the
    // next recording or tessavox --history --sync. Once they are all done,
    // the next run given is sent again.
    void stopSending() { stop_ = true; }

private:
    std::atomic<bool> stop_{false};
    QThread thread_;
    QObject* worker_ = nullptr;  // lives on thread_, where the recordings run
    int recordings_ = 0;
};
