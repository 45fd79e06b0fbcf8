/*
 * Chooses the counter driver from the VELNOR_D2XX environment variable. Unset, empty or "ftdi"
 * gives the driver of real bridges. "sim" gives one simulated counter, and "sim:N" gives N of
 * them. Any other value returns null and sets `error`.
 */
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "driver.h"
#include "ftdi_driver.h"
#include "simulated.h"

namespace d2xx {

namespace {

constexpr char kSimulated[] = "sim";
constexpr char kSimulatedCountPrefix[] = "sim:";

// Folds the high 32 bits of the clock's count into the low ones, so the seed changes from run to
// run.
std::uint32_t seedFromTime() {
    const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
}

std::unique_ptr<Driver> simulatedCounters(os::Clock& clock, int count) {
    auto driver = std::make_unique<SimulatedDriver>(clock, seedFromTime());
    for (int i = 0; i < count; ++i) {
        SimBridge bridge = SimulatedDriver::typicalCounter();
        // Each counter is numbered from the typical one. i = 1 gives port 4 and serial "VN3A0043",
        // because 43 is zero-padded to four digits.
        bridge.port += i;
        const std::string number = std::to_string(42 + i);
        bridge.serial =
            "VN3A" + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number;
        driver->addBridge(std::move(bridge));
    }
    return driver;
}

// The N of "sim:N": decimal digits only.
bool parseCount(std::string_view text, int& count) {
    if (text.empty()) return false;
    // A value out of int's range sets an error. Trailing characters leave `end` short, so "3x"
    // fails.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc{} && end == text.data() + text.size() && count >= 0;
}

}  // namespace

std::unique_ptr<Driver> loadDriver(os::Clock& clock, std::string& error) {
    const char* variable = std::getenv("VELNOR_D2XX");
    const std::string value = variable ? variable : "";
    if (value == kSimulated) return simulatedCounters(clock, 1);
    const std::string_view prefix = kSimulatedCountPrefix;
    int count = 0;
    // "sim:" with nothing after it fails parseCount, so it is not counted and ends in the
    // unknown-driver error below. "sim:0" gives a driver with no bridges.
    const bool counted = value.starts_with(prefix) &&
                         parseCount(std::string_view(value).substr(prefix.size()), count);
    if (counted && count <= kMaxSimulatedCounters) return simulatedCounters(clock, count);
    if (counted) {
        error = "Too many simulated counters in VELNOR_D2XX=" + value + " (at most " +
                std::to_string(kMaxSimulatedCounters) + ").";
        return nullptr;
    }
    if (value.empty() || value == "ftdi") return std::make_unique<FtdiDriver>();
    error = "Unknown counter driver \"" + value +
            "\" in VELNOR_D2XX (use \"ftdi\", \"sim\" or \"sim:N\").";
    return nullptr;
}

}  // namespace d2xx
