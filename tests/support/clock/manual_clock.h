#pragma once
/// @file
/// The clock of the tests and benchmarks.

#include <cstdint>

#include "clock.h"

namespace os {

/// A clock that moves only when told to; tests script time with it.
class ManualClock : public Clock {
  public:
    explicit ManualClock(std::uint32_t tick = 1000, rtl::TDateTime now = 46000.5)
        : tick_(tick), now_(now) {}
    std::uint32_t tickCount() const override { return tick_; }
    rtl::TDateTime now() const override { return now_; }
    void setTick(std::uint32_t tick) { tick_ = tick; }
    void setNow(rtl::TDateTime now) { now_ = now; }
    /// Moves the tick count (wrapping) and the date-time on by the same milliseconds.
    void advance(std::uint32_t ms) {
        tick_ += ms;
        now_ += ms / 86400000.0;
    }

  private:
    std::uint32_t tick_;
    rtl::TDateTime now_;
};

}  // namespace os
