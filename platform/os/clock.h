#pragma once
/// @file
/// The clock the programs read: the millisecond tick count and the local date-time.

#include <cstdint>

#include "rtl.h"

namespace os {

class Clock {
public:
    virtual ~Clock() = default;
    /// Milliseconds of a monotonic clock, unsigned 32-bit, wrapping (GetTickCount's role).
    virtual std::uint32_t tickCount() const = 0;
    /// The local date and time now.
    virtual rtl::TDateTime now() const = 0;
};

/// The system's clock.
Clock& systemClock();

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
