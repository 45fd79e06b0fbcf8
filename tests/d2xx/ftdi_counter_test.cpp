// The counter through the system's libftdi1 on emulated bridges: what the windows get.

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "counter.h"
#include "fake_usb.h"
#include "ftdi_counter_fixture.h"
#include "ftdi_fixture.h"
#include "manual_clock.h"
#include "simulated.h"

namespace {

using d2xx::SimulatedDriver;
using ftditesting::counterSetup;

std::vector<std::string> namesOf(const rtl::StringList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i) names.push_back(list.at(i));
    return names;
}

using FtdiCounterTest = ftditesting::CounterOnFakeBusTest;

// Four bridges are plugged, but only three are listed. The bridge that opens fully is listed by
// its port. The busy one and the access-denied one are listed by description alone. The serial
// cable carries another description, so it is not a counter and is left out. Indices are 1-based
// strings in list order.
TEST_F(FtdiCounterTest, ScanShowsCountersByPortAndOthersByDescription) {
    fakeusb::BridgeSetup serialCable = counterSetup();
    serialCable.description = "FT232R USB UART";
    serialCable.address = 2;
    fakeusb::plug(serialCable);
    fakeusb::plug(counterSetup());
    fakeusb::BridgeSetup held = counterSetup();
    held.address = 9;
    // The claim fails, so the driver cannot take this bridge, but it still shows up in the scan.
    held.claimError = LIBUSB_ERROR_BUSY;
    fakeusb::plug(held);
    fakeusb::BridgeSetup denied = counterSetup();
    denied.bus = 2;
    denied.address = 3;
    denied.openError = LIBUSB_ERROR_ACCESS;
    fakeusb::plug(denied);
    // This sysfs entry sits at the denied bridge's bus 2, address 3. It gives that bridge a
    // description even though libusb cannot open it to read its strings.
    addSysfsDevice("2-4", 2, 3, "USB-QX770");

    EXPECT_EQ(counter.EnumerateDevices(), 3);
    EXPECT_EQ(namesOf(counter.deviceNames),
              (std::vector<std::string>{"COM1005: USB-QX770", "USB-QX770", "USB-QX770"}));
    EXPECT_EQ(namesOf(counter.deviceIndices), (std::vector<std::string>{"1", "2", "3"}));
}

// With nothing plugged, the scan returns 0 and leaves the name list empty rather than holding a
// placeholder entry.
TEST_F(FtdiCounterTest, NoCounterAttachedListsNothing) {
    EXPECT_EQ(counter.EnumerateDevices(), 0);
    EXPECT_EQ(counter.deviceNames.count(), 0);
}

class FtdiCounterLayoutTest : public FtdiCounterTest,
                              public ::testing::WithParamInterface<fakeusb::Chip> {};

// Runs once per emulated chip, so the block decoding and the latency-timer request are checked on
// both chip layouts.
TEST_P(FtdiCounterLayoutTest, OpenDecodesTheBlockAndSetsTheLatencyTimer) {
    fakeusb::BridgeSetup bridgeSetup = counterSetup(GetParam());
    // The decoded fields trace back to these arguments: 1000 becomes rangeMax, 1234 becomes the
    // sensitivity, 90 becomes a dead time of 90 µs, 0x87 becomes detects, and -10 becomes
    // accuracy.
    bridgeSetup.userArea = SimulatedDriver::makeConfig(1000, 1234, 90, 0x87, -10, 2);
    const fakeusb::BridgeId bridge = fakeusb::plug(bridgeSetup);
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError << diagnostics();
    EXPECT_EQ(counter.info.model, "USB-QX770");
    EXPECT_EQ(counter.info.serialNumber, "VN3A0042");
    EXPECT_EQ(counter.info.portName, "COM1005");
    EXPECT_EQ(counter.rangeMax, 1000);
    // The block's 1234 is scaled by 60 × 0.01, so the counter holds 740.4.
    EXPECT_DOUBLE_EQ(counter.sensitivity, 1234 * 60 * 0.01);
    EXPECT_DOUBLE_EQ(counter.deadTime, 90 * 0.000001);
    EXPECT_EQ(counter.detects, 0x87);
    EXPECT_TRUE(counter.hasSpeaker);
    EXPECT_EQ(counter.accuracy, -10);
    // Open must have written the driver's own latency value into the bridge, not left the bridge's
    // default in place.
    EXPECT_EQ(fakeusb::latencyMs(bridge), static_cast<int>(d2xx::kLatencyTimerMs));
    EXPECT_TRUE(counter.Close());
    EXPECT_EQ(fakeusb::openHandles(bridge), 0);
    // Close must also hand the bridge back to its kernel driver, not just release the libusb
    // handle.
    EXPECT_TRUE(fakeusb::kernelDriverBound(bridge));
}

INSTANTIATE_TEST_SUITE_P(Chips, FtdiCounterLayoutTest,
                         ::testing::Values(fakeusb::Chip::R, fakeusb::Chip::BM),
                         [](const ::testing::TestParamInfo<fakeusb::Chip>& info) {
                             // The generated test names become Chips/…/R and Chips/…/BM.
                             return info.param == fakeusb::Chip::R ? "R" : "BM";
                         });

TEST_F(FtdiCounterTest, BadBlocksFailWithTheDesignedMessages) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> userArea;
        const char* message;
    };
    // Flipping every bit of byte 11 leaves a well-formed block that fails its check. That makes it
    // a different failure from the erased block of all-0xFF bytes.
    std::vector<std::uint8_t> badCrc = SimulatedDriver::makeConfig();
    badCrc[11] ^= 0xFF;
    const std::vector<Case> cases = {
        {"CRC", badCrc, "Invalid device configuration found!"},
        {"erased", std::vector<std::uint8_t>(13, 0xFF), "Unknown device, update your software!"},
        {"range 0", SimulatedDriver::makeConfig(0), "Unknown configuration error!"},
    };
    // Each case plugs its own bridge and unplugs it at the end, so the next case's scan finds
    // exactly one counter.
    for (const Case& c : cases) {
        fakeusb::BridgeSetup bridgeSetup = counterSetup();
        bridgeSetup.userArea = c.userArea;
        const fakeusb::BridgeId bridge = fakeusb::plug(bridgeSetup);
        ASSERT_EQ(counter.EnumerateDevices(), 1) << c.name;
        EXPECT_FALSE(counter.Open(0)) << c.name;
        EXPECT_EQ(counter.lastError, c.message) << c.name;
        EXPECT_FALSE(counter.isOpen) << c.name;
        // A rejected block must not leave the bridge held open.
        EXPECT_EQ(fakeusb::openHandles(bridge), 0) << c.name;
        fakeusb::unplug(bridge);
    }
}

// The sysfs entry lets the denied bridge be listed by description. Open then fails with the
// counter's fixed message. The underlying libusb error text goes only to the diagnostics.
TEST_F(FtdiCounterTest, AccessDeniedCounterFailsToOpenWithTheDesignedMessage) {
    fakeusb::BridgeSetup bridgeSetup = counterSetup();
    bridgeSetup.openError = LIBUSB_ERROR_ACCESS;
    fakeusb::plug(bridgeSetup);
    addSysfsDevice("1-1", 1, 5, "USB-QX770");
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    EXPECT_EQ(namesOf(counter.deviceNames), (std::vector<std::string>{"USB-QX770"}));
    EXPECT_FALSE(counter.Open(0));
    EXPECT_EQ(counter.lastError, "Failed to open port. Device not open!");
    EXPECT_NE(diagnostics().find("Access denied (insufficient permissions)"), std::string::npos);
}

/// A counter that was counting before the program connected, and overflowed the bridge's buffer.
/// No dead time, and room above the top rate: a reading may run ahead of its interval by a packet.
fakeusb::BridgeId countingCounter(double perMinute) {
    // A range of 2000 and no dead time leave headroom above 600,000 counts a minute, so a reading
    // can exceed its interval's share without being clipped.
    fakeusb::BridgeSetup bridgeSetup = counterSetup();
    bridgeSetup.userArea = SimulatedDriver::makeConfig(2000, 1000, 0, 0x84);
    const fakeusb::BridgeId bridge = fakeusb::plug(bridgeSetup);
    // 2^30 counts is a stream that never runs out within a test.
    fakeusb::sendCounts(bridge, perMinute, 1u << 30);
    // The 500 ms before the open let the bridge's buffer overflow, so the open has to discard that
    // backlog.
    fakeusb::advance(500);
    return bridge;
}

// Counts queued after the open are split between the first reading and what is still in transit.
// Nothing from before the open may appear in the reading, so the two parts sum to exactly 15000.
TEST_F(FtdiCounterTest, FirstSampleAfterOpenHoldsEveryCountSinceTheOpen) {
    const fakeusb::BridgeId bridge = countingCounter(300000);
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError;
    fakeusb::sendCounts(bridge, 300000, 15000);
    const fakeusb::Traffic atOpen = fakeusb::traffic(bridge);
    wait(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;
    const fakeusb::Traffic traffic = fakeusb::traffic(bridge);
    EXPECT_EQ(traffic.dropped, atOpen.dropped);
    // This only adds up if the open flushed the 500 ms backlog: leftover old counts would push the
    // sum above 15000.
    EXPECT_EQ(counter.counts[0] + traffic.onTheWay(), 15000u);
    EXPECT_LT(traffic.onTheWay(), 62u) << "less than a packet's";
}

struct RateCase {
    const char* name;
    double perMinute;
    int polls;
    double holdUpMs;  ///< the reader held up once between two polls
};

void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.name;
}

class FtdiCounterRateTest : public FtdiCounterTest,
                            public ::testing::WithParamInterface<RateCase> {};

// The bridge holds only 256 bytes, a few hundred counts, and the window polls every 3 s. Every
// count the counter sends after the open lands in exactly one reading: the counts still on their
// way at a poll land in the next.
TEST_P(FtdiCounterRateTest, PollingEveryThreeSecondsLosesNoCount) {
    const RateCase& c = GetParam();
    // A poll every 3 s covers one twentieth of a minute. For example, 600000 per minute gives
    // 30000 per poll, and 300 gives 15.
    const auto perPoll = static_cast<std::uint32_t>(c.perMinute / 20);
    const fakeusb::BridgeId bridge = countingCounter(c.perMinute);
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError;
    const fakeusb::Traffic atOpen = fakeusb::traffic(bridge);
    fakeusb::sendCounts(bridge, c.perMinute, std::uint64_t{perPoll} * c.polls);
    // What may be on its way at a poll: the counts of a latency period, less than a packet's.
    const double slack = std::min(c.perMinute / 60000 * d2xx::kLatencyTimerMs, 62.0) + 1;
    // The slack is a count rate per ms times the latency period, capped at 62 and then given one
    // extra count. At 300 per minute it stays close to 1.
    for (int poll = 1; poll <= c.polls; ++poll) {
        // The hold-up starts 1 s into the interval, leaving 2000 ms minus the hold-up for the
        // reader to catch up. With 1900 ms only 100 ms remain before the poll.
        if (c.holdUpMs > 0) {
            wait(1000);
            fakeusb::holdUpReader(bridge, c.holdUpMs);
            wait(2000);
        } else {
            wait(3000);
        }
        ASSERT_TRUE(counter.Poll()) << counter.lastError;
        EXPECT_NEAR(counter.counts[0], perPoll, slack) << "poll " << poll;
    }
    // After the polls, everything still in transit is delivered and one last poll collects it.
    // Only then must the total match exactly.
    ASSERT_TRUE(fakeusb::deliverAll(bridge));
    wait(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;
    const fakeusb::Traffic traffic = fakeusb::traffic(bridge);
    // The comparisons are against the traffic at the open, because the backlog from before the
    // open was already dropped and flushed.
    EXPECT_EQ(traffic.dropped, atOpen.dropped) << "lost in the bridge";
    EXPECT_EQ(traffic.flushed, atOpen.flushed) << "flushed after the open";
    EXPECT_EQ(counter.total, std::uint64_t{perPoll} * c.polls);
    // A run that loses nothing must write no diagnostic line at all.
    EXPECT_EQ(diagnostics(), "") << "nothing lost, nothing told";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FtdiCounterRateTest,
    ::testing::Values(RateCase{"Cpm300", 300, 3, 0}, RateCase{"Cpm60000", 60000, 3, 0},
                      RateCase{"Cpm600000", 600000, 3, 0},
                      RateCase{"Cpm600000HeldUp100MsEveryPollForAMinute", 600000, 20, 100},
                      RateCase{"Cpm600000HeldUp1sEveryPoll", 600000, 4, 1000},
                      RateCase{"Cpm600000HeldUp1900Ms", 600000, 2, 1900},
                      RateCase{"Cpm60000HeldUp1sEveryPoll", 60000, 4, 1000},
                      RateCase{"Cpm300HeldUp1sEveryPoll", 300, 4, 1000}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// At 600000 per minute, a 2500 ms hold-up is 25000 counts. That is more than the queued transfers
// and the bridge can hold, so the bridge drops some. Every count that is not dropped must still be
// counted, and the loss is reported once.
TEST_F(FtdiCounterTest, HoldUpLongerThanTheQueueAndTheBridgeCoverLosesOnlyWhatTheBridgeDropped) {
    const fakeusb::BridgeId bridge = countingCounter(600000);
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError;
    const fakeusb::Traffic atOpen = fakeusb::traffic(bridge);
    fakeusb::sendCounts(bridge, 600000, 30000);
    wait(500);
    fakeusb::holdUpReader(bridge, 2500);
    ASSERT_TRUE(fakeusb::deliverAll(bridge));
    wait(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;
    const std::uint64_t dropped = fakeusb::traffic(bridge).dropped - atOpen.dropped;
    EXPECT_GT(dropped, 0u);
    // The reading is kept rather than thrown away, so counted plus dropped accounts for all 30000.
    EXPECT_EQ(counter.total + dropped, 30000u) << "the reading kept";
    EXPECT_EQ(diagnostics(),
              "USB-QX770 driver: counts were lost on port 1005 (USB-QX770): the bridge's buffer "
              "overflowed while the program was held up\n");
}

TEST_F(FtdiCounterTest, PollTakesWhatWaitedSoTheNextStartsFromZero) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0));
    fakeusb::sendCounts(bridge, 60000, 40);
    ASSERT_TRUE(fakeusb::deliverAll(bridge));
    // The counts are already delivered, so only the counter's clock needs to reach the 3 s poll;
    // the bus is not advanced.
    clock.advance(3000);
    counter.Poll();
    EXPECT_EQ(counter.counts[0], 40u);
    wait(3000);
    counter.Poll();
    // The first poll took all 40 counts, so the second reading is empty while the total stays at
    // 40.
    EXPECT_EQ(counter.counts[0], 0u);
    EXPECT_EQ(counter.total, 40u);
}

TEST_F(FtdiCounterTest, SpeakerSwitchesRts) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0));
    // The speaker is driven by RTS with inverted sense: beep on pulls RTS low, and beep off drives
    // it high.
    EXPECT_TRUE(counter.SetBeep(true));
    EXPECT_FALSE(fakeusb::rtsHigh(bridge));
    EXPECT_TRUE(counter.SetBeep(false));
    EXPECT_TRUE(fakeusb::rtsHigh(bridge));
}

// A steady stream at 120000 per minute keeps transfers in flight when the bridge disappears.
TEST_F(FtdiCounterTest, UnplugWhileSamplingFailsTheNextPollAndReplugFindsItAgain) {
    const int threadsBefore = ftditesting::readerThreadCount();
    fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0));
    fakeusb::sendCounts(bridge, 120000, 1000000);
    wait(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;

    fakeusb::unplug(bridge);
    wait(3000);
    // The failed poll closes the counter itself. It leaves no libusb handle, no driver handle and
    // no reader thread.
    EXPECT_FALSE(counter.Poll());
    EXPECT_EQ(counter.lastError, "Failed to get counts");
    EXPECT_FALSE(counter.isOpen);
    EXPECT_EQ(fakeusb::openHandles(bridge), 0);
    EXPECT_EQ(driver().openHandles(), 0u);
    EXPECT_EQ(ftditesting::readerThreadCount(), threadsBefore) << "no reader left";
    EXPECT_EQ(counter.EnumerateDevices(), 0);

    // The port name follows the device address: address 5 gave COM1005, and address 6 gives
    // COM1006.
    fakeusb::BridgeSetup again = counterSetup();
    again.address = 6;
    bridge = fakeusb::plug(again);
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    EXPECT_EQ(namesOf(counter.deviceNames), (std::vector<std::string>{"COM1006: USB-QX770"}));
    EXPECT_TRUE(counter.Open(0)) << counter.lastError;
}

TEST_F(FtdiCounterTest, CloseAndReopen) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    // Three rounds show that a close leaves the bridge ready for the next open. Each open must
    // find exactly one handle, and each close must rebind the kernel driver.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(counter.EnumerateDevices(), 1);
        ASSERT_TRUE(counter.Open(0)) << round << ": " << counter.lastError;
        EXPECT_EQ(fakeusb::openHandles(bridge), 1);
        wait(3000);
        EXPECT_TRUE(counter.Poll());
        EXPECT_TRUE(counter.Close());
        EXPECT_EQ(fakeusb::openHandles(bridge), 0);
        EXPECT_TRUE(fakeusb::kernelDriverBound(bridge));
    }
}

}  // namespace
