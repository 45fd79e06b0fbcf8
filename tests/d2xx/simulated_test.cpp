/*
 * Exercises SimulatedDriver, the in-memory d2xx driver that the counter tests run against. Bridges
 * are added with addBridge and then reached through the same calls a real driver offers.
 * countDevices and listDevices fill fixed-size records, open takes a position among the bridges
 * still plugged in and returns a handle, and later calls take that handle. Queue counts come first
 * from a bridge's scriptedCounts, in order, and then from a Poisson rate measured on the
 * ManualClock, so tests advance the clock to make counts appear. failCall scripts failures by call
 * kind, and calls, callRecords and callCount report what was asked.
 */
#include "simulated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "manual_clock.h"

namespace {

using d2xx::Handle;
using d2xx::kOk;
using d2xx::SimBridge;
using d2xx::SimCall;
using d2xx::SimulatedDriver;

// Each bridge built here gets the default block from makeConfig and the same default serial unless
// one is passed, so tests that need distinct serials name them.
SimBridge bridgeNamed(std::string description, std::string serial = "VN000001") {
    SimBridge bridge;
    bridge.description = std::move(description);
    bridge.serial = std::move(serial);
    bridge.config = SimulatedDriver::makeConfig();
    return bridge;
}

// Record i begins at i * kListRecordSize. strnlen is bounded by the rest of the record, so a
// description with no terminator ends at the record edge instead of running into record i + 1.
std::string descriptionOf(const std::vector<std::uint8_t>& records, std::size_t i) {
    const auto* text = reinterpret_cast<const char*>(records.data() + i * d2xx::kListRecordSize +
                                                     d2xx::kListDescriptionOffset);
    return std::string(text, strnlen(text, d2xx::kListRecordSize - d2xx::kListDescriptionOffset));
}

struct SimulatedDriverTest : ::testing::Test {
    os::ManualClock clock;
    // Seeded with 7 so the Poisson counts repeat from run to run; tests that need another seed
    // build their own driver.
    SimulatedDriver sim{clock, 7};

    // Uses EXPECT rather than ASSERT because a fatal assertion cannot sit in a function that
    // returns a value. On failure the handle stays 0.
    Handle openAt(std::int32_t position) {
        Handle handle = 0;
        EXPECT_EQ(sim.open(position, &handle), kOk);
        return handle;
    }
};

TEST_F(SimulatedDriverTest, RecordHoldsOnlyTheDescriptionAtByte32) {
    sim.addBridge(bridgeNamed("FT232R USB UART"));
    sim.addBridge(bridgeNamed("USB-QX770"));
    // 0xEE marks bytes the driver never wrote, so the zeros checked below prove it cleared the
    // whole record.
    std::vector<std::uint8_t> records(2 * d2xx::kListRecordSize, 0xEE);
    std::uint32_t n = 2;
    ASSERT_EQ(sim.listDevices(records.data(), &n), kOk);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(descriptionOf(records, 0), "FT232R USB UART");
    EXPECT_EQ(descriptionOf(records, 1), "USB-QX770");
    const std::uint8_t* second = records.data() + d2xx::kListRecordSize;
    for (std::uint32_t b = 0; b < d2xx::kListDescriptionOffset; ++b) EXPECT_EQ(second[b], 0) << b;
    // "USB-QX770" has 9 characters, so this check starts at its terminator, offset + 9, and runs
    // to the record end.
    for (std::uint32_t b = d2xx::kListDescriptionOffset + 9; b < d2xx::kListRecordSize; ++b)
        EXPECT_EQ(second[b], 0) << b;
}

TEST_F(SimulatedDriverTest, LongDescriptionIsCutToFitTheRecord) {
    sim.addBridge(bridgeNamed(std::string(200, 'x')));
    std::vector<std::uint8_t> records(2 * d2xx::kListRecordSize, 0xEE);
    std::uint32_t n = 1;
    ASSERT_EQ(sim.listDevices(records.data(), &n), kOk);
    // 200 characters shrink to the room after the offset less one byte, which keeps a terminator
    // inside the record.
    EXPECT_EQ(descriptionOf(records, 0),
              std::string(d2xx::kListRecordSize - d2xx::kListDescriptionOffset - 1, 'x'));
    // n = 1 allows one record, so the first byte of the second record must keep its 0xEE.
    EXPECT_EQ(records[d2xx::kListRecordSize], 0xEE) << "wrote past the record";
}

TEST_F(SimulatedDriverTest, ListFillsAtMostTheRecordsTheBufferHolds) {
    for (int i = 0; i < 3; ++i) sim.addBridge(bridgeNamed("USB-QX770"));
    struct Case {
        std::uint32_t capacity;
        std::uint32_t filled;
    };
    // n carries the capacity in and the number filled out. {0, 0} writes nothing, and {5, 3} stops
    // at the three bridges even though the buffer has room for five.
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{3, 3}, Case{5, 3}}) {
        // One spare record past the capacity lets the check below catch a write beyond the limit.
        std::vector<std::uint8_t> records((c.capacity + 1) * d2xx::kListRecordSize, 0xEE);
        std::uint32_t n = c.capacity;
        ASSERT_EQ(sim.listDevices(records.data(), &n), kOk);
        EXPECT_EQ(n, c.filled) << c.capacity;
        EXPECT_EQ(records[c.filled * d2xx::kListRecordSize], 0xEE) << c.capacity;
    }
}

TEST_F(SimulatedDriverTest, PositionsSkipUnpluggedBridges) {
    sim.addBridge(bridgeNamed("A", "S-A"));
    sim.addBridge(bridgeNamed("B", "S-B"));
    sim.addBridge(bridgeNamed("C", "S-C"));
    // Unplugged bridges are skipped in counting, listing and opening, so position 0 now means B.
    sim.bridge(0).unplugged = true;

    // Starting at 99 shows that countDevices writes the count rather than leaving the old value.
    std::uint32_t count = 99;
    ASSERT_EQ(sim.countDevices(&count), kOk);
    EXPECT_EQ(count, 2u);
    std::vector<std::uint8_t> records(2 * d2xx::kListRecordSize);
    std::uint32_t n = 2;
    ASSERT_EQ(sim.listDevices(records.data(), &n), kOk);
    EXPECT_EQ(descriptionOf(records, 0), "B");
    EXPECT_EQ(descriptionOf(records, 1), "C");

    // Position 1 among the two plugged-in bridges is C, the third one added.
    const Handle handle = openAt(1);
    char serial[d2xx::kSerialBufferSize];
    char description[d2xx::kDescriptionBufferSize];
    std::uint32_t type = 0, id = 0;
    ASSERT_EQ(sim.deviceInformation(handle, &type, &id, serial, description, nullptr), kOk);
    EXPECT_STREQ(serial, "S-C");
    EXPECT_STREQ(description, "C");

    Handle none = 0;
    // The positions are now 0 and 1: 2 is past the end and -1 is negative.
    EXPECT_NE(sim.open(2, &none), kOk);
    EXPECT_NE(sim.open(-1, &none), kOk);
}

TEST_F(SimulatedDriverTest, BridgeHeldByAnotherProgramDoesNotOpen) {
    sim.addBridge(bridgeNamed("USB-QX770"));
    sim.bridge(0).heldByOtherProgram = true;
    Handle handle = 0;
    EXPECT_NE(sim.open(0, &handle), kOk);
    EXPECT_EQ(sim.openHandles(), 0u);
}

TEST_F(SimulatedDriverTest, HandlesAreFreshAndDieWithClose) {
    sim.addBridge(bridgeNamed("USB-QX770"));
    const Handle first = openAt(0);
    ASSERT_EQ(sim.close(first), kOk);
    const Handle second = openAt(0);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    // Reopening the same bridge gives a new handle value, so a stale handle from before the close
    // cannot reach the new connection.
    EXPECT_NE(first, second);
    EXPECT_EQ(sim.openHandles(), 1u);

    std::int32_t port = 0;
    // Once closed, a handle is refused by every call, including a second close.
    EXPECT_NE(sim.comPortNumber(first, &port), kOk);
    EXPECT_NE(sim.close(first), kOk);
    EXPECT_NE(sim.comPortNumber(second + 1000, &port), kOk);
    ASSERT_EQ(sim.comPortNumber(second, &port), kOk);
    // bridgeNamed sets no port, so 3 is what a SimBridge holds unless it is told otherwise.
    EXPECT_EQ(port, 3);
}

TEST_F(SimulatedDriverTest, EveryCallButCloseFailsOnABridgeUnpluggedAfterOpening) {
    sim.addBridge(bridgeNamed("USB-QX770"));
    const Handle handle = openAt(0);
    // Unplugging after the open models a cable pulled while the handle is held.
    sim.bridge(0).unplugged = true;

    std::int32_t port = 0;
    std::uint32_t type = 0, id = 0, n = 0;
    char serial[d2xx::kSerialBufferSize];
    char description[d2xx::kDescriptionBufferSize];
    std::uint8_t area[d2xx::kConfigAreaSize];
    EXPECT_NE(sim.comPortNumber(handle, &port), kOk);
    EXPECT_NE(sim.setLineSpeed(handle, d2xx::kLineSpeed), kOk);
    EXPECT_NE(sim.deviceInformation(handle, &type, &id, serial, description, nullptr), kOk);
    EXPECT_NE(sim.readConfigArea(handle, area, sizeof area, &n), kOk);
    EXPECT_NE(sim.queueStatus(handle, &n), kOk);
    EXPECT_NE(sim.purge(handle, d2xx::kPurgeAll), kOk);
    EXPECT_NE(sim.speakerOn(handle), kOk);
    EXPECT_NE(sim.speakerOff(handle), kOk);
    EXPECT_NE(sim.setLatencyTimer(handle, 2), kOk);
    EXPECT_EQ(sim.close(handle), kOk) << "closing releases the handle of a vanished bridge";
    EXPECT_EQ(sim.openHandles(), 0u);
    EXPECT_NE(sim.close(handle), kOk) << "a handle closed already";
    // The failed speakerOn left the speaker off.
    EXPECT_FALSE(sim.speakerState(0));
}

TEST_F(SimulatedDriverTest, DeviceInformationCutsTextsToTheirBuffers) {
    sim.addBridge(bridgeNamed(std::string(100, 'd'), "ABCDEFGHIJKLMNOPQRST"));
    const Handle handle = openAt(0);
    char serial[d2xx::kSerialBufferSize + 1];
    char description[d2xx::kDescriptionBufferSize + 1];
    // Filling with 'Z' shows where the driver stopped writing: the byte past each buffer must
    // still be 'Z'.
    std::memset(serial, 'Z', sizeof serial);
    std::memset(description, 'Z', sizeof description);
    std::uint32_t type = 0, id = 0;
    ASSERT_EQ(sim.deviceInformation(handle, &type, &id, serial, description, nullptr), kOk);
    // The 20-character serial keeps its first 15 characters plus a terminator.
    EXPECT_STREQ(serial, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(std::string(description), std::string(d2xx::kDescriptionBufferSize - 1, 'd'));
    EXPECT_EQ(serial[d2xx::kSerialBufferSize], 'Z');
    EXPECT_EQ(description[d2xx::kDescriptionBufferSize], 'Z');
}

TEST_F(SimulatedDriverTest, ConfigReadCopiesTheShorterOfAreaAndBuffer) {
    struct Case {
        std::size_t areaSize;
        std::uint32_t bufferSize;
        std::uint32_t expected;
    };
    // The copy length is the smaller of area and buffer: area 100 with buffer 64 copies 64, area
    // 13 with buffer 5 copies 5, and an empty area copies nothing.
    for (const Case c : {Case{0, 64, 0}, Case{1, 64, 1}, Case{13, 64, 13}, Case{64, 64, 64},
                         Case{100, 64, 64}, Case{13, 5, 5}}) {
        // A fresh driver for each case keeps the one bridge at position 0.
        SimulatedDriver driver(clock);
        SimBridge bridge = bridgeNamed("USB-QX770");
        bridge.config.resize(c.areaSize);
        // The values run from 1 up to at most 100, so a shifted or skipped copy shows as a wrong
        // value and none can be mistaken for the 0xEE sentinel.
        for (std::size_t i = 0; i < c.areaSize; ++i)
            bridge.config[i] = static_cast<std::uint8_t>(i + 1);
        driver.addBridge(bridge);
        Handle handle = 0;
        ASSERT_EQ(driver.open(0, &handle), kOk);
        std::vector<std::uint8_t> buffer(c.bufferSize + 1, 0xEE);
        // 12345 shows that the count is written even when it is 0.
        std::uint32_t read = 12345;
        ASSERT_EQ(driver.readConfigArea(handle, buffer.data(), c.bufferSize, &read), kOk);
        EXPECT_EQ(read, c.expected) << c.areaSize << "/" << c.bufferSize;
        for (std::uint32_t i = 0; i < c.expected; ++i) EXPECT_EQ(buffer[i], i + 1);
        EXPECT_EQ(buffer[c.expected], 0xEE) << c.areaSize << "/" << c.bufferSize;
    }
}

TEST_F(SimulatedDriverTest, ScriptedCountsComeFirstThenThePoissonRate) {
    SimBridge bridge = bridgeNamed("USB-QX770");
    bridge.scriptedCounts = {15, 12, 18};
    bridge.ratePerMinute = 600000.0;  // ten a millisecond
    sim.addBridge(bridge);
    const Handle handle = openAt(0);
    std::uint32_t n = 0;
    for (const std::uint32_t scripted : {15u, 12u, 18u}) {
        // Each scripted count is served regardless of the rate; 3 s at ten a millisecond would
        // otherwise give about 30000.
        clock.advance(3000);
        ASSERT_EQ(sim.queueStatus(handle, &n), kOk);
        EXPECT_EQ(n, scripted);
        // The purge moves on to the next scripted count.
        ASSERT_EQ(sim.purge(handle, d2xx::kPurgeAll), kOk);
    }
    ASSERT_EQ(sim.queueStatus(handle, &n), kOk);
    EXPECT_EQ(n, 0u) << "no time has passed since the purge";
    clock.advance(100);
    ASSERT_EQ(sim.queueStatus(handle, &n), kOk);
    // Once the script is used up, the rate applies: 100 ms at 10 per ms has a mean of 1000 and a
    // Poisson spread of about 32, well inside 200.
    EXPECT_NEAR(n, 1000.0, 200.0);
}

TEST_F(SimulatedDriverTest, PoissonCountsHaveTheRateAsMeanAndVariance) {
    SimBridge bridge = bridgeNamed("USB-QX770");
    bridge.ratePerMinute = 30.0;
    sim.addBridge(bridge);
    clock.setTick(0xFFFF0000u);  // the tick count wraps half way through
    const Handle handle = openAt(0);
    constexpr int kSamples = 2000;
    constexpr double kExpectedMean = 1.5;  // 30 per minute over 3 s
    double sum = 0, sumSquares = 0;
    for (int k = 0; k < kSamples; ++k) {
        // The tick reaches 2^32 after 65536 ms, during the 22nd of 2000 polls, so the counts must
        // stay right across the wrap.
        clock.advance(3000);
        std::uint32_t n = 0;
        ASSERT_EQ(sim.queueStatus(handle, &n), kOk);
        ASSERT_EQ(sim.purge(handle, d2xx::kPurgeAll), kOk);
        sum += n;
        sumSquares += double(n) * n;
    }
    const double mean = sum / kSamples;
    // For a Poisson count the variance equals the mean, so both are compared with 1.5; the
    // variance scatters more over 2000 samples and gets the wider tolerance.
    const double variance = sumSquares / kSamples - mean * mean;
    EXPECT_NEAR(mean, kExpectedMean, 0.2);
    EXPECT_NEAR(variance, kExpectedMean, 0.5);
}

TEST_F(SimulatedDriverTest, CountsAccumulateUntilPurged) {
    SimBridge bridge = bridgeNamed("USB-QX770");
    bridge.ratePerMinute = 600000.0;
    sim.addBridge(bridge);
    const Handle handle = openAt(0);
    std::uint32_t first = 0, again = 0, later = 0, afterPurge = 0;
    clock.advance(100);
    ASSERT_EQ(sim.queueStatus(handle, &first), kOk);
    ASSERT_EQ(sim.queueStatus(handle, &again), kOk);
    EXPECT_EQ(again, first) << "asking again takes nothing out of the queue";
    clock.advance(100);
    ASSERT_EQ(sim.queueStatus(handle, &later), kOk);
    // 200 ms at ten a millisecond is about 2000.
    EXPECT_NEAR(later, 2000.0, 300.0);
    EXPECT_GT(later, first);

    ASSERT_EQ(sim.purge(handle, d2xx::kPurgeAll), kOk);
    ASSERT_EQ(sim.queueStatus(handle, &afterPurge), kOk);
    EXPECT_EQ(afterPurge, 0u);
    clock.advance(50);
    ASSERT_EQ(sim.queueStatus(handle, &afterPurge), kOk);
    // Counting restarts at the purge: 50 ms gives about 500.
    EXPECT_NEAR(afterPurge, 500.0, 150.0);
}

TEST_F(SimulatedDriverTest, SameSeedGivesTheSameCounts) {
    // Each run builds its own driver. The shared clock has moved on between runs, so equal results
    // also require counts to depend on elapsed time rather than on the absolute tick.
    auto run = [this](std::uint32_t seed) {
        SimulatedDriver driver(clock, seed);
        driver.addBridge(SimulatedDriver::typicalCounter());
        Handle handle = 0;
        EXPECT_EQ(driver.open(0, &handle), kOk);
        std::vector<std::uint32_t> counts;
        for (int k = 0; k < 50; ++k) {
            clock.advance(3000);
            std::uint32_t n = 0;
            driver.queueStatus(handle, &n);
            driver.purge(handle, d2xx::kPurgeAll);
            counts.push_back(n);
        }
        return counts;
    };
    EXPECT_EQ(run(11), run(11));
    // A different seed must give a different sequence of 50 counts.
    EXPECT_NE(run(11), run(12));
}

TEST_F(SimulatedDriverTest, FailCallFailsTheNextCallsOrForEver) {
    sim.addBridge(bridgeNamed("USB-QX770"));
    const Handle handle = openAt(0);
    std::uint32_t n = 0;

    // The second argument says how many coming calls of that kind fail; calls of other kinds are
    // untouched.
    sim.failCall(SimCall::QueueStatus, 2);
    EXPECT_EQ(sim.queueStatus(handle, &n), SimulatedDriver::kScriptedFailure);
    EXPECT_EQ(sim.speakerOn(handle), kOk) << "other calls are not affected";
    EXPECT_EQ(sim.queueStatus(handle, &n), SimulatedDriver::kScriptedFailure);
    EXPECT_EQ(sim.queueStatus(handle, &n), kOk);

    // With no count, the failure lasts until clearFailures.
    sim.failCall(SimCall::Purge);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(sim.purge(handle, d2xx::kPurgeAll), SimulatedDriver::kScriptedFailure);
    sim.clearFailures();
    EXPECT_EQ(sim.purge(handle, d2xx::kPurgeAll), kOk);

    sim.failCall(SimCall::Open, 1);
    Handle other = 0;
    EXPECT_EQ(sim.open(0, &other), SimulatedDriver::kScriptedFailure);
    EXPECT_EQ(sim.openHandles(), 1u);
    // Failed calls are still counted: 2 failed and 1 good QueueStatus, 5 failed and 1 good Purge,
    // and for Open the fixture's openAt plus the refused open.
    EXPECT_EQ(sim.callCount(SimCall::QueueStatus), 3);
    EXPECT_EQ(sim.callCount(SimCall::Purge), 6);
    EXPECT_EQ(sim.callCount(SimCall::Open), 2);
}

TEST_F(SimulatedDriverTest, SpeakerStateAndCallLog) {
    sim.addBridge(bridgeNamed("A"));
    sim.addBridge(bridgeNamed("B"));
    const Handle handle = openAt(1);
    // speakerState takes a bridge position, not a handle; bridge 0 was never opened.
    EXPECT_FALSE(sim.speakerState(1));
    ASSERT_EQ(sim.speakerOn(handle), kOk);
    EXPECT_TRUE(sim.speakerState(1));
    EXPECT_FALSE(sim.speakerState(0));
    ASSERT_EQ(sim.speakerOff(handle), kOk);
    EXPECT_FALSE(sim.speakerState(1));
    EXPECT_EQ(sim.setLineSpeed(handle, d2xx::kLineSpeed), kOk);
    EXPECT_EQ(sim.setLatencyTimer(handle, 2), kOk);
    EXPECT_EQ(sim.close(handle), kOk);
    EXPECT_EQ(sim.calls(), (std::vector<SimCall>{SimCall::Open, SimCall::SpeakerOn,
                                                 SimCall::SpeakerOff, SimCall::SetLineSpeed,
                                                 SimCall::SetLatencyTimer, SimCall::Close}));
    sim.clearCalls();
    EXPECT_TRUE(sim.calls().empty());
}

TEST_F(SimulatedDriverTest, FailCallGivesTheStatusItNames) {
    sim.addBridge(bridgeNamed("USB-QX770"));
    const Handle handle = openAt(0);
    std::uint32_t n = 0;
    // The third argument is the status the failing call returns; -1 below makes the failure last
    // indefinitely.
    sim.failCall(SimCall::QueueStatus, 1, 6);
    EXPECT_EQ(sim.queueStatus(handle, &n), 6u);
    EXPECT_EQ(sim.queueStatus(handle, &n), kOk);
    sim.failCall(SimCall::Close, -1, 9);
    EXPECT_EQ(sim.close(handle), 9u);
    EXPECT_EQ(sim.close(handle), 9u);
    EXPECT_EQ(sim.openHandles(), 1u) << "a failing call has no other effect";
}

TEST_F(SimulatedDriverTest, CallRecordsHoldTheHandleAndTheArgument) {
    sim.addBridge(bridgeNamed("A"));
    sim.addBridge(bridgeNamed("B"));
    const Handle handle = openAt(1);
    Handle none = 0;
    EXPECT_NE(sim.open(5, &none), kOk);
    sim.failCall(SimCall::SetLineSpeed, 1);
    EXPECT_EQ(sim.setLineSpeed(handle, 9600), SimulatedDriver::kScriptedFailure);
    EXPECT_EQ(sim.purge(handle, 1), kOk);
    EXPECT_EQ(sim.close(handle), kOk);
    using d2xx::SimCallRecord;
    // Each record holds the kind, the handle and one integer argument. Open records the handle it
    // gave (0 when refused) and the position asked, Purge its mask and Close 0. The scripted
    // SetLineSpeed failure is recorded like a real call.
    EXPECT_EQ(sim.callRecords(), (std::vector<SimCallRecord>{{SimCall::Open, handle, 1},
                                                             {SimCall::Open, 0, 5},
                                                             {SimCall::SetLineSpeed, handle, 9600},
                                                             {SimCall::Purge, handle, 1},
                                                             {SimCall::Close, handle, 0}}));
}

// A connection that polls for days keeps a log of bounded length: the latest calls, and a count
// of every call.
TEST_F(SimulatedDriverTest, TheCallLogKeepsTheLatestCallsAndCountsThemAll) {
    sim.addBridge(bridgeNamed("A"));
    const Handle handle = openAt(0);
    // Three times the log length is enough to push the Open out of the log.
    const int polls = static_cast<int>(SimulatedDriver::kCallLogLength) * 3;
    std::uint32_t waiting = 0;
    for (int i = 0; i < polls; ++i) ASSERT_EQ(sim.queueStatus(handle, &waiting), kOk);
    ASSERT_EQ(sim.close(handle), kOk);
    const std::vector<SimCall> calls = sim.calls();
    ASSERT_EQ(calls.size(), SimulatedDriver::kCallLogLength);
    EXPECT_EQ(calls.back(), SimCall::Close);
    // Open has left the log, so the oldest entry kept is a QueueStatus.
    EXPECT_EQ(calls.front(), SimCall::QueueStatus);
    EXPECT_EQ(sim.callCount(SimCall::QueueStatus), polls);
    EXPECT_EQ(sim.callCount(SimCall::Open), 1);
    sim.clearCalls();
    // clearCalls resets the per-kind counts as well as the log.
    EXPECT_EQ(sim.callCount(SimCall::QueueStatus), 0);
}

TEST(SimulatedConfigBlock, LayoutAndCrcMatchHandComputedBlocks) {
    struct Case {
        std::vector<std::uint8_t> block;
        std::vector<std::uint8_t> expected;
    };
    // Each block is compared whole against bytes worked out by hand, including the CRC in its last
    // two bytes, so a change in layout or in the CRC shows as a mismatch.
    const Case cases[] = {
        {SimulatedDriver::makeConfig(),
         {0x01, 0x01, 0xE8, 0x03, 0xE8, 0x03, 0x5A, 0x00, 0x00, 0x84, 0x0F, 0xA8, 0x1C}},
        {SimulatedDriver::makeConfig(0, 1000, 50, 0x80, -10, 2),
         {0x01, 0x02, 0x00, 0x00, 0xE8, 0x03, 0x32, 0x00, 0x00, 0x80, 0xF6, 0x15, 0x49}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.block, c.expected);
}

TEST(SimulatedTypicalCounter, IsTheCounterPeopleSee) {
    const SimBridge bridge = SimulatedDriver::typicalCounter();
    EXPECT_EQ(bridge.description, "USB-QX770 (simulated)");
    EXPECT_EQ(bridge.serial, "VN3A0042");
    EXPECT_EQ(bridge.port, 3);
    EXPECT_EQ(bridge.config, SimulatedDriver::makeConfig());
    EXPECT_NE(bridge.config.at(9) & 0x80, 0);
    // Between 5 and 100 per minute, a 3 s window holds from a quarter of a count to five counts on
    // average.
    EXPECT_GT(bridge.ratePerMinute, 5.0);
    EXPECT_LT(bridge.ratePerMinute, 100.0);
    EXPECT_FALSE(bridge.unplugged);
    EXPECT_FALSE(bridge.heldByOtherProgram);
}

}  // namespace
