// How the driver of real bridges reads a counter: readings even at a steady rate, and an overflow
// of the bridge's buffer told once each time it begins.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "counter.h"
#include "fake_usb.h"
#include "ftdi_fixture.h"
#include "manual_clock.h"
#include "simulated.h"

namespace {

using d2xx::Handle;
using d2xx::kOk;
using ftditesting::counterSetup;

constexpr char kOverflowLine[] =
    "USB-QX770 driver: counts were lost on port 1005 (USB-QX770): the bridge's buffer overflowed "
    "while the program was held up\n";

int linesIn(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

struct FtdiReadingTest : ftditesting::FakeBusTest {
    /// What a poll does: the counts waiting, then the purge that takes them.
    std::uint32_t poll(Handle handle) {
        std::uint32_t waiting = 0;
        EXPECT_EQ(driver().queueStatus(handle, &waiting), kOk);
        EXPECT_EQ(driver().purge(handle, d2xx::kPurgeAll), kOk);
        return waiting;
    }
};

// Each 3 s reading against the counts the counter sent in its interval: they differ only by what
// is on its way at the two polls, less than a packet's counts, never by a transfer's.
TEST_F(FtdiReadingTest, SteadyTopRateReadingsAreNotLumpedByTheTransfers) {
    os::ManualClock clock;
    TCounter counter{driver(), clock};
    fakeusb::BridgeSetup bridgeSetup = counterSetup();
    bridgeSetup.userArea = d2xx::SimulatedDriver::makeConfig(2000, 1000, 0, 0x84);
    const fakeusb::BridgeId bridge = fakeusb::plug(bridgeSetup);
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError;
    fakeusb::sendCounts(bridge, 600000, 1u << 30);
    std::uint64_t sentBefore = fakeusb::traffic(bridge).sent;
    std::vector<std::uint64_t> differences;
    for (int poll = 0; poll < 40; ++poll) {
        fakeusb::advance(3000);
        clock.advance(3000);
        ASSERT_TRUE(counter.Poll()) << counter.lastError;
        const std::uint64_t sent = fakeusb::traffic(bridge).sent;
        const std::uint64_t interval = sent - sentBefore;
        sentBefore = sent;
        ASSERT_EQ(interval, 30000u);
        const std::uint64_t reading = counter.counts[0];
        differences.push_back(reading > interval ? reading - interval : interval - reading);
    }
    std::sort(differences.begin(), differences.end());
    EXPECT_LE(differences[differences.size() / 2], 150u) << "median";
    EXPECT_LT(differences.back(), 62u) << "less than a packet's";
    EXPECT_GT(differences.back(), 0u) << "what is on its way changes from poll to poll";
    counter.Close();
}

TEST_F(FtdiReadingTest, EachOverflowOfTheBridgeIsToldOnceAndTheReadingsGoOn) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    const Handle handle = openTheOnlyBridge();
    constexpr std::uint64_t kSent = 150000;  // 15 s
    fakeusb::sendCounts(bridge, 600000, kSent);
    std::uint64_t counted = 0;
    for (int episode = 1; episode <= 2; ++episode) {
        fakeusb::advance(1000);
        counted += poll(handle);
        fakeusb::holdUpReader(bridge, 3000);
        fakeusb::advance(3100);
        counted += poll(handle);
        fakeusb::advance(3000);
        counted += poll(handle);
        EXPECT_EQ(linesIn(diagnostics()), episode) << diagnostics();
        EXPECT_EQ(fakeusb::traffic(bridge).overruns, static_cast<std::uint64_t>(episode));
    }
    EXPECT_EQ(diagnostics(), std::string(kOverflowLine) + kOverflowLine);
    ASSERT_TRUE(fakeusb::deliverAll(bridge));
    counted += poll(handle);
    const fakeusb::Traffic traffic = fakeusb::traffic(bridge);
    EXPECT_GT(traffic.dropped, 0u);
    EXPECT_EQ(counted + traffic.dropped, kSent) << "what reached the program all read";
    EXPECT_EQ(linesIn(diagnostics()), 2);
    driver().close(handle);
}

// A counter counts whether the program reads it or not: its bridge overflowed long before the
// open, and its first packet after the open still says so.
TEST_F(FtdiReadingTest, OverflowBeforeTheOpenIsNotTold) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    fakeusb::sendCounts(bridge, 600000, 1u << 30);
    fakeusb::advance(500);
    ASSERT_GT(fakeusb::traffic(bridge).dropped, 0u);
    const Handle handle = openTheOnlyBridge();
    fakeusb::advance(3000);
    poll(handle);
    fakeusb::advance(3000);
    poll(handle);
    EXPECT_EQ(fakeusb::traffic(bridge).overruns, 1u) << "the mark was sent";
    EXPECT_EQ(diagnostics(), "");
    driver().close(handle);
}

}  // namespace
