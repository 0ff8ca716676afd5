#pragma once
// While it lives, every write of this process past the given file size fails (EFBIG), as
// on a disk that fills up half way through a write. The test process alone is affected.
#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Past the limit the kernel also sends SIGXFSZ, which would end the test.
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &Old) != 0 || Old.rlim_max < bytes) return;
        rlimit lowered = Old;
        lowered.rlim_cur = bytes;
        Active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        if (Active) setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool IsActive() const { return Active; }

private:
    rlimit Old{};
    bool Active = false;
    void (*OldHandler)(int) = SIG_DFL;
};
