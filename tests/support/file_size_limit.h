// A full disk for tests, without a special mount: while a FileSizeLimit lives,
// no file this process writes can grow beyond the given size. A write past it
// fails with EFBIG ("File too large"), as one on a full disk fails with
// ENOSPC; the signal the system sends with it is ignored meanwhile. Only the
// soft limit is lowered, so it can be raised back without privileges.
#pragma once

#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit is in force; false when the system refused it.
    bool active() const { return active_; }

private:
    rlimit saved_{};
    struct sigaction savedSignal_ {};
    bool active_ = false;
};
