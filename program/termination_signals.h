#pragma once
/// @file
/// SIGTERM, SIGINT and SIGHUP (a kill, Ctrl+C in the terminal, the end of the session) reach the
/// program as an event of its own loop, so that it can end the way File > Exit ends it.

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace program {

/// While it lives, the three signals run `onArrival` from the event loop (from whichever loop
/// runs, a modal box's included) instead of ending the process on the spot. A signal that was
/// ignored when the program started (as `nohup` leaves SIGHUP) stays ignored. Only one may live
/// at a time; without a pipe for the signals the system's defaults stay in force.
class TerminationSignals {
  public:
    explicit TerminationSignals(std::function<void()> onArrival);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    /// True once a signal has been handed to `onArrival`.
    bool received() const { return received_; }

  private:
    void drain();

    std::function<void()> onArrival_;
    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool received_ = false;
};

}  // namespace program
