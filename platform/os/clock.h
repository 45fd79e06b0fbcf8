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

}  // namespace os
