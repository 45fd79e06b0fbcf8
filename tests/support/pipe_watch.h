#pragma once
// A guard for tests that put a named pipe where a file is expected. Should the code under test
// open or read a pipe and wait, the guard lets it go on after a time limit (a writer comes and
// goes, so a waiting open returns and a read finds the end), and the test fails instead of
// hanging.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velnor_testing {

class PipeWatch {
  public:
    explicit PipeWatch(std::vector<std::string> pipes,
                       std::chrono::milliseconds limit = std::chrono::seconds(3))
        : pipes_(std::move(pipes)), thread_([this, limit] { Watch(limit); }) {}
    ~PipeWatch() { Stop(); }
    PipeWatch(const PipeWatch&) = delete;
    PipeWatch& operator=(const PipeWatch&) = delete;

    /// Ends the watch; true when something had to be let go on (it waited on a pipe).
    bool Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

  private:
    void Watch(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, limit, [this] { return stopped_; })) return;
        fired_ = true;
        do {
            for (const std::string& pipe : pipes_) {
                const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) close(fd);
            }
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopped_; }));
    }

    std::vector<std::string> pipes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace velnor_testing
