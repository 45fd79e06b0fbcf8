/*
 * Turns SIGTERM, SIGINT and SIGHUP into an event of the Qt loop through a pipe. The constructor
 * makes the pipe and watches its read end with a QSocketNotifier. It then installs onSignal, which
 * writes the signal's number as one byte to the write end. When the loop sees bytes, drain empties
 * the pipe, sets received_ and calls onArrival_. The write end and the saved handlers are
 * file-scope state shared by every object, so only one may exist at a time.
 */
#include "termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <utility>

namespace program {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler may run on any thread, at any moment: it only writes to the pipe.
std::atomic<int> writeEnd{-1};
std::array<struct sigaction, kSignals.size()> previous{};
std::array<bool, kSignals.size()> installed{};

extern "C" void onSignal(int number) {
    // write may change errno, and the code the signal interrupted must find errno as it left it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(writeEnd.load(), &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onArrival)
    : onArrival_(std::move(onArrival)) {
    int ends[2];
    // Close-on-exec: the programs the shell starts must not hold the pipe.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd_ = ends[0];
    writeEnd.store(ends[1]);
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { drain(); });

    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(kSignals[i], nullptr, &previous[i]) != 0) continue;
        if (previous[i].sa_handler == SIG_IGN) continue;
        installed[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (installed[i]) sigaction(kSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
    notifier_.reset();
    if (readEnd_ < 0) return;
    // The handlers are already restored above, so no handler is left to write to the closed
    // descriptor.
    close(writeEnd.exchange(-1));
    close(readEnd_);
}

void TerminationSignals::drain() {
    unsigned char bytes[16];
    // The pipe is non-blocking, so the loop stops once it is empty; several signals that arrive
    // together make one call of onArrival_.
    while (read(readEnd_, bytes, sizeof bytes) > 0) {
    }
    received_ = true;
    if (onArrival_) onArrival_();
}

}  // namespace program
