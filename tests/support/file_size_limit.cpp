// The file size limit of the tests' full disk.
#include "file_size_limit.h"

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGXFSZ, &ignore, &savedSignal_) != 0)
        return;
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    if (!active_)
        ::sigaction(SIGXFSZ, &savedSignal_, nullptr);
}

FileSizeLimit::~FileSizeLimit()
{
    if (!active_)
        return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &savedSignal_, nullptr);
}
