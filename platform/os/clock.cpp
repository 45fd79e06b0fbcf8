/*
 * Serves one shared clock: millisecond ticks read from the monotonic clock, and the local
 * date-time from rtl::SystemNow.
 */
#include "clock.h"

#include <ctime>

namespace os {
namespace {

class SystemClock : public Clock {
  public:
    std::uint32_t tickCount() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                        static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
        // Keeps the low 32 bits, so the count wraps every 2^32 ms, about 49.7 days.
        return static_cast<std::uint32_t>(ms);
    }
    rtl::TDateTime now() const override { return rtl::SystemNow(); }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace os
