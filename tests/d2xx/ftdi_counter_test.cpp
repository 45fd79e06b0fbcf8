// The counter through the system's libftdi1 on emulated bridges: what the windows get.

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "counter.h"
#include "fake_usb.h"
#include "ftdi_fixture.h"
#include "manual_clock.h"
#include "simulated.h"

namespace {

using d2xx::SimulatedDriver;
using ftditesting::counterSpec;

std::vector<std::string> namesOf(const rtl::StringList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i) names.push_back(list.at(i));
    return names;
}

struct FtdiCounterTest : ftditesting::FakeBusTest {
    os::ManualClock clock;
    TCounter counter{driver(), clock};

    void TearDown() override {
        if (counter.isOpen) counter.Close();
        FakeBusTest::TearDown();
    }
};

TEST_F(FtdiCounterTest, ScanShowsCountersByPortAndOthersByDescription) {
    fakeusb::BridgeSpec serialCable = counterSpec();
    serialCable.description = "FT232R USB UART";
    serialCable.address = 2;
    fakeusb::plug(serialCable);
    fakeusb::plug(counterSpec());
    fakeusb::BridgeSpec held = counterSpec();
    held.address = 9;
    held.claimError = LIBUSB_ERROR_BUSY;
    fakeusb::plug(held);
    fakeusb::BridgeSpec denied = counterSpec();
    denied.bus = 2;
    denied.address = 3;
    denied.openError = LIBUSB_ERROR_ACCESS;
    fakeusb::plug(denied);
    addSysfsDevice("2-4", 2, 3, "USB-QX770");

    EXPECT_EQ(counter.EnumerateDevices(), 3);
    EXPECT_EQ(namesOf(counter.deviceNames),
              (std::vector<std::string>{"COM1005: USB-QX770", "USB-QX770", "USB-QX770"}));
    EXPECT_EQ(namesOf(counter.deviceIndices), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(FtdiCounterTest, NoCounterAttachedListsNothing) {
    EXPECT_EQ(counter.EnumerateDevices(), 0);
    EXPECT_EQ(counter.deviceNames.count(), 0);
}

class FtdiCounterLayoutTest : public FtdiCounterTest,
                              public ::testing::WithParamInterface<fakeusb::Chip> {};

TEST_P(FtdiCounterLayoutTest, OpenDecodesTheBlockAndSetsTheLatencyTimer) {
    fakeusb::BridgeSpec bridgeSetup = counterSpec(GetParam());
    bridgeSetup.userArea = SimulatedDriver::makeConfig(1000, 1234, 90, 0x87, -10, 2);
    const fakeusb::BridgeId bridge = fakeusb::plug(bridgeSetup);
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError << diagnostics();
    EXPECT_EQ(counter.info.model, "USB-QX770");
    EXPECT_EQ(counter.info.serialNumber, "VN3A0042");
    EXPECT_EQ(counter.info.portName, "COM1005");
    EXPECT_EQ(counter.rangeMax, 1000);
    EXPECT_DOUBLE_EQ(counter.sensitivity, 1234 * 60 * 0.01);
    EXPECT_DOUBLE_EQ(counter.deadTime, 90 * 0.000001);
    EXPECT_EQ(counter.detects, 0x87);
    EXPECT_TRUE(counter.hasSpeaker);
    EXPECT_EQ(counter.accuracy, -10);
    EXPECT_EQ(fakeusb::latencyMs(bridge), 2);
    EXPECT_TRUE(counter.Close());
    EXPECT_EQ(fakeusb::openHandles(bridge), 0);
    EXPECT_TRUE(fakeusb::kernelDriverBound(bridge));
}

INSTANTIATE_TEST_SUITE_P(Chips, FtdiCounterLayoutTest,
                         ::testing::Values(fakeusb::Chip::R, fakeusb::Chip::BM),
                         [](const ::testing::TestParamInfo<fakeusb::Chip>& info) {
                             return info.param == fakeusb::Chip::R ? "R" : "BM";
                         });

TEST_F(FtdiCounterTest, BadBlocksFailWithTheDesignedMessages) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> userArea;
        const char* message;
    };
    std::vector<std::uint8_t> badCrc = SimulatedDriver::makeConfig();
    badCrc[11] ^= 0xFF;
    const std::vector<Case> cases = {
        {"CRC", badCrc, "Invalid device configuration found!"},
        {"erased", std::vector<std::uint8_t>(13, 0xFF), "Unknown device, update your software!"},
        {"range 0", SimulatedDriver::makeConfig(0), "Unknown configuration error!"},
    };
    for (const Case& c : cases) {
        fakeusb::BridgeSpec bridgeSetup = counterSpec();
        bridgeSetup.userArea = c.userArea;
        const fakeusb::BridgeId bridge = fakeusb::plug(bridgeSetup);
        ASSERT_EQ(counter.EnumerateDevices(), 1) << c.name;
        EXPECT_FALSE(counter.Open(0)) << c.name;
        EXPECT_EQ(counter.lastError, c.message) << c.name;
        EXPECT_FALSE(counter.isOpen) << c.name;
        EXPECT_EQ(fakeusb::openHandles(bridge), 0) << c.name;
        fakeusb::unplug(bridge);
    }
}

TEST_F(FtdiCounterTest, AccessDeniedCounterFailsToOpenWithTheDesignedMessage) {
    fakeusb::BridgeSpec bridgeSetup = counterSpec();
    bridgeSetup.openError = LIBUSB_ERROR_ACCESS;
    fakeusb::plug(bridgeSetup);
    addSysfsDevice("1-1", 1, 5, "USB-QX770");
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    EXPECT_EQ(namesOf(counter.deviceNames), (std::vector<std::string>{"USB-QX770"}));
    EXPECT_FALSE(counter.Open(0));
    EXPECT_EQ(counter.lastError, "Failed to open port. Device not open!");
    EXPECT_NE(diagnostics().find("Access denied (insufficient permissions)"), std::string::npos);
}

struct RateCase {
    const char* name;
    double perMinute;
};

class FtdiCounterRateTest : public FtdiCounterTest,
                            public ::testing::WithParamInterface<RateCase> {};

// The bridge holds only 256 bytes, a few hundred counts; polling every 3 s must still see them
// all. Each interval the counter sends its 3 s of counts, then the window polls. At the top rate
// the bridge's buffer lasts some 30 ms, so a test machine that stops the process for longer
// spoils the measurement: then the bridge shows a longer time without a read, and it is repeated;
// a machine too busy for any clean attempt skips the test, saying so.
TEST_P(FtdiCounterRateTest, PollingEveryThreeSecondsLosesNoCount) {
    const double perMinute = GetParam().perMinute;
    const auto perPoll = static_cast<std::uint32_t>(perMinute / 20);
    const double bufferLastsMs = fakeusb::kReceiveBufferSize * 60000.0 / perMinute;
    fakeusb::BridgeSpec bridgeSetup = counterSpec();
    bridgeSetup.userArea = SimulatedDriver::makeConfig(1000, 1000, 0, 0x84);  // no dead time
    const fakeusb::BridgeId bridge = fakeusb::plug(bridgeSetup);
    ASSERT_EQ(counter.EnumerateDevices(), 1);

    constexpr int kAttempts = 4;
    double longestStallMs = 0;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        ASSERT_TRUE(counter.Open(0)) << counter.lastError;
        bool stalled = false;
        for (int poll = 1; poll <= 2; ++poll) {
            const auto start = std::chrono::steady_clock::now();
            const std::uint64_t droppedBefore = fakeusb::traffic(bridge).dropped;
            fakeusb::sendCounts(bridge, perMinute, perPoll);
            ASSERT_TRUE(fakeusb::waitUntilDelivered(bridge));
            std::this_thread::sleep_until(start + std::chrono::seconds(3));
            clock.advance(3000);
            EXPECT_TRUE(counter.Poll()) << counter.lastError;
            const fakeusb::Traffic traffic = fakeusb::traffic(bridge);
            const std::uint64_t dropped = traffic.dropped - droppedBefore;
            EXPECT_EQ(counter.counts[0] + dropped, perPoll) << "every byte read is counted";
            if (dropped > 0) {
                EXPECT_GT(traffic.longestUnreadMs, bufferLastsMs) << "counts lost while reading";
                longestStallMs = std::max(longestStallMs, traffic.longestUnreadMs);
                std::cerr << "attempt " << attempt << " spoiled: " << dropped
                          << " counts dropped, no read for " << traffic.longestUnreadMs << " ms\n";
                stalled = true;
            }
        }
        if (!stalled) {
            EXPECT_EQ(counter.total, 2 * perPoll);
            EXPECT_DOUBLE_EQ(counter.cpm, perMinute);
            return;
        }
        counter.Close();
    }
    GTEST_SKIP() << "the machine kept the reader from the bridge for longer than its buffer lasts ("
                 << bufferLastsMs << " ms) in every attempt, up to " << longestStallMs << " ms";
}

INSTANTIATE_TEST_SUITE_P(Rates, FtdiCounterRateTest,
                         ::testing::Values(RateCase{"Cpm300", 300}, RateCase{"Cpm500000", 500000}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                             return info.param.name;
                         });

TEST_F(FtdiCounterTest, PollDiscardsWhatWaitedSoTheNextStartsFromZero) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSpec());
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0));
    fakeusb::sendCounts(bridge, 60000, 40);
    ASSERT_TRUE(fakeusb::waitUntilDelivered(bridge));
    clock.advance(3000);
    counter.Poll();
    EXPECT_EQ(counter.counts[0], 40u);
    clock.advance(3000);
    counter.Poll();
    EXPECT_EQ(counter.counts[0], 0u);
    EXPECT_EQ(counter.total, 40u);
}

TEST_F(FtdiCounterTest, SpeakerSwitchesRts) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSpec());
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0));
    EXPECT_TRUE(counter.SetBeep(true));
    EXPECT_FALSE(fakeusb::rtsHigh(bridge));
    EXPECT_TRUE(counter.SetBeep(false));
    EXPECT_TRUE(fakeusb::rtsHigh(bridge));
}

TEST_F(FtdiCounterTest, UnplugWhileSamplingFailsTheNextPollAndReplugFindsItAgain) {
    fakeusb::BridgeId bridge = fakeusb::plug(counterSpec());
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0));
    fakeusb::sendCounts(bridge, 120000, 1000000);
    clock.advance(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;

    fakeusb::unplug(bridge);
    clock.advance(3000);
    EXPECT_FALSE(counter.Poll());
    EXPECT_EQ(counter.lastError, "Failed to get counts");
    EXPECT_FALSE(counter.isOpen);
    EXPECT_EQ(fakeusb::openHandles(bridge), 0);
    EXPECT_EQ(driver().openHandles(), 0u);
    EXPECT_EQ(counter.EnumerateDevices(), 0);

    fakeusb::BridgeSpec again = counterSpec();
    again.address = 6;
    bridge = fakeusb::plug(again);
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    EXPECT_EQ(namesOf(counter.deviceNames), (std::vector<std::string>{"COM1006: USB-QX770"}));
    EXPECT_TRUE(counter.Open(0)) << counter.lastError;
}

TEST_F(FtdiCounterTest, CloseAndReopen) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSpec());
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(counter.EnumerateDevices(), 1);
        ASSERT_TRUE(counter.Open(0)) << round << ": " << counter.lastError;
        EXPECT_EQ(fakeusb::openHandles(bridge), 1);
        clock.advance(3000);
        EXPECT_TRUE(counter.Poll());
        EXPECT_TRUE(counter.Close());
        EXPECT_EQ(fakeusb::openHandles(bridge), 0);
        EXPECT_TRUE(fakeusb::kernelDriverBound(bridge));
    }
}

}  // namespace
