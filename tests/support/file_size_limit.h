// A full disk, as far as this process sees it: a limit on the size of the
// files it writes (RLIMIT_FSIZE), with SIGXFSZ ignored so that a write past
// it fails with EFBIG instead of ending the process. Both are restored when
// the limit goes out of scope.
#pragma once

#include <sys/resource.h>
#include <csignal>

namespace velcarn::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(long long bytes) {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return ok_; }

  private:
    rlimit saved_{};
    void (*handler_)(int) = nullptr;
    bool ok_ = false;
};

}  // namespace velcarn::test
