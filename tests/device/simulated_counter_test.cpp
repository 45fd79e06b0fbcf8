// The counter against the simulated bridge driver, from scan to close.

#include <gtest/gtest.h>

#include "counter.h"
#include "manual_clock.h"
#include "rtl.h"
#include "simulated.h"

namespace {

using d2xx::SimBridge;
using d2xx::SimCall;
using d2xx::SimulatedDriver;

// A single ManualClock drives both the simulated driver and the counter, so clock.advance moves
// the time the counter samples at.
struct SimulatedCounterTest : ::testing::Test {
    os::ManualClock clock{1000, 46000.5};
    SimulatedDriver sim{clock};
    TCounter counter{sim, clock};

    // The first bridge has only a description and port 3, and the counter does not list it. The
    // second is the counter under test, so its driver index is 1.
    void SetUp() override {
        SimBridge other;
        other.description = "FT232R USB UART";
        other.port = 3;
        sim.addBridge(other);
        SimBridge qx;
        qx.serial = "VN004711";
        qx.port = 5;
        qx.config = SimulatedDriver::makeConfig(1000, 1000, 90, 0x84, 15);
        // The first three polls read 15+12+18 = 45 counts, and the fourth adds 30, giving 75.
        qx.scriptedCounts = {15, 12, 18, 30};
        sim.addBridge(qx);
    }
};

TEST_F(SimulatedCounterTest, ScanOpenSampleBeepAndClose) {
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    EXPECT_EQ(counter.deviceNames.at(0), "COM5: USB-QX770");
    // The listed index is the driver's index "1", not the list position 0, because the unlisted
    // bridge sits at 0.
    EXPECT_EQ(counter.deviceIndices.at(0), "1");
    // Enumerating leaves no handle open.
    EXPECT_EQ(sim.openHandles(), 0u);

    ASSERT_TRUE(counter.Open(rtl::StrToInt(counter.deviceIndices.at(0)))) << counter.lastError;
    EXPECT_EQ(counter.info.serialNumber, "VN004711");
    EXPECT_EQ(counter.info.model, "USB-QX770 (simulated)");
    EXPECT_EQ(counter.info.portName, "COM5");
    EXPECT_EQ(counter.rangeMax, 1000);
    EXPECT_DOUBLE_EQ(counter.sensitivity, 600.0);
    EXPECT_DOUBLE_EQ(counter.deadTime, 90e-6);
    EXPECT_TRUE(counter.hasSpeaker);
    EXPECT_EQ(counter.accuracy, 15);
    EXPECT_EQ(sim.callCount(SimCall::SetLatencyTimer), 1);

    ASSERT_TRUE(counter.SetBeep(true)) << counter.lastError;
    EXPECT_TRUE(sim.speakerState(1));

    // Three polls 3000 ms apart: 45 counts in 9 s gives 300 cpm.
    for (int k = 0; k < 3; ++k) {
        clock.advance(3000);
        ASSERT_TRUE(counter.Poll()) << counter.lastError;
    }
    EXPECT_DOUBLE_EQ(counter.cpm, 300.0);
    EXPECT_EQ(counter.total, 45u);
    EXPECT_DOUBLE_EQ(counter.lastSampleTime, clock.now());
    counter.units = 1;
    // Unit 1 compensates for dead time: 300 cpm is 5/s, and 5/(1−5×90e-6) ≈ 5.0023/s, which shows
    // as 300.1.
    EXPECT_EQ(counter.ValueText() + " " + counter.UnitsText(), "300.1 CPM");

    // With a window of one tick, only the last sample counts: 30 counts in 3 s is 600 cpm.
    counter.windowTicks = 1;
    clock.advance(3000);
    ASSERT_TRUE(counter.Poll());
    EXPECT_DOUBLE_EQ(counter.cpm, 600.0);
    EXPECT_EQ(counter.total, 75u);

    ASSERT_TRUE(counter.SetBeep(false)) << counter.lastError;
    EXPECT_FALSE(sim.speakerState(1));

    ASSERT_TRUE(counter.Close()) << counter.lastError;
    EXPECT_FALSE(counter.isOpen);
    EXPECT_EQ(sim.openHandles(), 0u);
    // The port name is still there after closing.
    EXPECT_EQ(counter.info.portName, "COM5");
}

TEST_F(SimulatedCounterTest, FailedReadIsReportedAndTheNextOpenWorks) {
    // Only the first configuration read fails. The failed Open leaves no handle behind, and the
    // next Open succeeds.
    sim.failCall(SimCall::ReadConfigArea, 1);
    EXPECT_FALSE(counter.Open(1));
    EXPECT_EQ(counter.lastError, "Failed to read device configuration");
    EXPECT_EQ(sim.openHandles(), 0u);
    EXPECT_TRUE(counter.Open(1)) << counter.lastError;
}

TEST_F(SimulatedCounterTest, HeldCounterIsListedButDoesNotOpen) {
    // A bridge held by another program is still listed, but by model name without a port, and
    // opening it fails.
    sim.bridge(1).heldByOtherProgram = true;
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    EXPECT_EQ(counter.deviceNames.at(0), "USB-QX770 (simulated)");
    EXPECT_FALSE(counter.Open(1));
    EXPECT_EQ(counter.lastError, "Failed to open port. Device not open!");
}

// A failed queue-status query during Poll closes the counter and releases its handle.
TEST_F(SimulatedCounterTest, FailingCountQueryClosesTheCounter) {
    ASSERT_TRUE(counter.Open(1));
    sim.failCall(SimCall::QueueStatus, 1);
    clock.advance(3000);
    EXPECT_FALSE(counter.Poll());
    EXPECT_EQ(counter.lastError, "Failed to get counts");
    EXPECT_FALSE(counter.isOpen);
    EXPECT_EQ(sim.openHandles(), 0u);
}

// A typical bridge has no scripted counts, so only loose bounds are checked over 20 polls.
TEST(SimulatedTypicalCounter, BackgroundRateStaysInRange) {
    os::ManualClock clock;
    SimulatedDriver sim(clock);
    sim.addBridge(SimulatedDriver::typicalCounter());
    TCounter counter(sim, clock);
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError;
    for (int k = 0; k < 20; ++k) {
        clock.advance(3000);
        ASSERT_TRUE(counter.Poll()) << counter.lastError;
    }
    EXPECT_GT(counter.total, 0u);
    EXPECT_GE(counter.cpm, 0.0);
    EXPECT_TRUE(counter.Close());
}

}  // namespace
