/*
 * Checks how d2xx::loadDriver picks a driver from the VELNOR_D2XX environment variable. "sim" and
 * "sim:N" give a SimulatedDriver with one or N counters. An unset variable, an empty string or
 * "ftdi" gives an FtdiDriver. Any other value gives a null pointer and an error text that quotes
 * the value. Each case sets the variable through its own DriverVariable, so no value carries into
 * the next loop pass or test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "counter.h"
#include "driver.h"
#include "fake_usb.h"
#include "ftdi_driver.h"
#include "manual_clock.h"
#include "scratch.h"
#include "simulated.h"

namespace {

using d2xx::SimulatedDriver;

// Sets VELNOR_D2XX (or unsets it for nullopt) and restores the old value afterwards.
class DriverVariable {
  public:
    // A nullopt removes the variable, so loadDriver sees it as absent; the tests below treat that
    // as a different case from the empty string.
    explicit DriverVariable(std::optional<std::string> value) {
        if (value) {
            environment_.set("VELNOR_D2XX", *value);
        } else {
            environment_.unset("VELNOR_D2XX");
        }
    }

  private:
    // Holds the change for the life of the DriverVariable. Each test and loop body declares one
    // before calling loadDriver, so the value stays set for that call.
    scratch::Environment environment_;
};

TEST(LoadDriver, SimGivesOneTypicalCounter) {
    DriverVariable variable("sim");
    os::ManualClock clock;
    std::string error;
    auto driver = d2xx::loadDriver(clock, error);
    // The cast yields null unless the driver really is a SimulatedDriver, so the ASSERT below also
    // checks which driver was chosen.
    auto* sim = dynamic_cast<SimulatedDriver*>(driver.get());
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(error, "");
    ASSERT_EQ(sim->bridges().size(), 1u);
    EXPECT_EQ(sim->bridge(0).description, "USB-QX770 (simulated)");
    EXPECT_EQ(sim->bridge(0).port, 3);
    EXPECT_EQ(sim->bridge(0).config, SimulatedDriver::makeConfig());
}

TEST(LoadDriver, SimWithACountGivesThatManyCountersOnSuccessivePorts) {
    os::ManualClock clock;
    // A count of 0 checks that an empty simulation is still a driver. kMaxSimulatedCounters checks
    // that the limit itself is accepted.
    for (const int count : {0, 2, 12, d2xx::kMaxSimulatedCounters}) {
        DriverVariable variable("sim:" + std::to_string(count));
        std::string error;
        auto driver = d2xx::loadDriver(clock, error);
        auto* sim = dynamic_cast<SimulatedDriver*>(driver.get());
        ASSERT_NE(sim, nullptr) << count << ": " << error;
        ASSERT_EQ(sim->bridges().size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(sim->bridge(i).description, "USB-QX770 (simulated)");
            // Ports count up from 3, so the twelfth counter (i = 11) sits on port 14.
            EXPECT_EQ(sim->bridge(i).port, 3 + i);
            // Compares each counter with every earlier one, so no two simulated counters may share
            // a serial.
            for (int j = 0; j < i; ++j) EXPECT_NE(sim->bridge(i).serial, sim->bridge(j).serial);
        }
    }
}

TEST(LoadDriver, TooManySimulatedCountersAreRefused) {
    os::ManualClock clock;
    // 17 is the first count past the limit the message names; 1000 checks that a far larger count
    // gets the same text.
    for (const std::string value : {"sim:17", "sim:1000"}) {
        DriverVariable variable(value);
        std::string error;
        EXPECT_EQ(d2xx::loadDriver(clock, error), nullptr) << value;
        EXPECT_EQ(error, "Too many simulated counters in VELNOR_D2XX=" + value + " (at most 16).");
    }
}

// With no counter attached, the programs start on the driver of real bridges and their scan
// finds nothing, so the windows show "(None Found)".
TEST(LoadDriver, UnsetOrFtdiGivesRealBridgesAndAnEmptyBusListsNothing) {
    os::ManualClock clock;
    for (const std::optional<std::string>& value :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"ftdi"}}) {
        DriverVariable variable(value);
        std::string error;
        std::unique_ptr<d2xx::Driver> driver = d2xx::loadDriver(clock, error);
        ASSERT_NE(dynamic_cast<d2xx::FtdiDriver*>(driver.get()), nullptr)
            << value.value_or("(unset)");
        EXPECT_EQ(error, "");
        // The counter is declared after the driver it is built on, so it is destroyed first at the
        // end of each pass.
        TCounter counter(*driver, clock);
        EXPECT_EQ(counter.EnumerateDevices(), 0);
        EXPECT_EQ(counter.deviceNames.count(), 0);
    }
    // Every pass has destroyed its FtdiDriver by now, so no USB context may remain open.
    EXPECT_EQ(fakeusb::liveContexts(), 0);
}

TEST(LoadDriver, UnknownValuesAreNamedInTheError) {
    os::ManualClock clock;
    // The match is case-sensitive, and the count must be plain digits straight after the colon. An
    // empty, signed, space-led or letter-tailed count is refused, and so is a value with no colon.
    for (const std::string value :
         {"bogus", "SIM", "FTDI", "sim:", "sim:-1", "sim:2x", "sim: 2", "sim2"}) {
        DriverVariable variable(value);
        std::string error;
        EXPECT_EQ(d2xx::loadDriver(clock, error), nullptr) << value;
        EXPECT_EQ(error, "Unknown counter driver \"" + value +
                             "\" in VELNOR_D2XX (use \"ftdi\", \"sim\" or \"sim:N\").");
    }
}

}  // namespace
