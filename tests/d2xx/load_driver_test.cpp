#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "clock.h"
#include "driver.h"
#include "simulated.h"

namespace {

using d2xx::SimulatedDriver;

// Sets VELNOR_D2XX (or unsets it for nullopt) and restores the old value afterwards.
class DriverVariable {
  public:
    explicit DriverVariable(std::optional<std::string> value) {
        if (const char* old = getenv(kName)) old_ = old;
        if (value)
            setenv(kName, value->c_str(), 1);
        else
            unsetenv(kName);
    }
    ~DriverVariable() {
        if (old_)
            setenv(kName, old_->c_str(), 1);
        else
            unsetenv(kName);
    }

  private:
    static constexpr char kName[] = "VELNOR_D2XX";
    std::optional<std::string> old_;
};

TEST(LoadDriver, SimGivesOneTypicalCounter) {
    DriverVariable variable("sim");
    os::ManualClock clock;
    std::string error;
    auto driver = d2xx::loadDriver(clock, error);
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
    for (const int count : {0, 2, 12}) {
        DriverVariable variable("sim:" + std::to_string(count));
        std::string error;
        auto driver = d2xx::loadDriver(clock, error);
        auto* sim = dynamic_cast<SimulatedDriver*>(driver.get());
        ASSERT_NE(sim, nullptr) << count << ": " << error;
        ASSERT_EQ(sim->bridges().size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(sim->bridge(i).description, "USB-QX770 (simulated)");
            EXPECT_EQ(sim->bridge(i).port, 3 + i);
            for (int j = 0; j < i; ++j) EXPECT_NE(sim->bridge(i).serial, sim->bridge(j).serial);
        }
    }
}

TEST(LoadDriver, RealBridgesAreNotInThisBuild) {
    const std::string expected =
        "The USB-QX770 driver for real counters is not part of this build. Set VELNOR_D2XX=sim "
        "to use the simulated counter.";
    os::ManualClock clock;
    for (const std::optional<std::string>& value :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"ftdi"}}) {
        DriverVariable variable(value);
        std::string error;
        EXPECT_EQ(d2xx::loadDriver(clock, error), nullptr);
        EXPECT_EQ(error, expected) << value.value_or("(unset)");
    }
}

TEST(LoadDriver, UnknownValuesAreNamedInTheError) {
    os::ManualClock clock;
    for (const std::string value : {"bogus", "SIM", "sim:", "sim:-1", "sim:2x", "sim: 2", "sim2"}) {
        DriverVariable variable(value);
        std::string error;
        EXPECT_EQ(d2xx::loadDriver(clock, error), nullptr) << value;
        EXPECT_EQ(error, "Unknown counter driver \"" + value + "\" in VELNOR_D2XX (use \"sim\").");
    }
}

}  // namespace
