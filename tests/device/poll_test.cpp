/*
 * Tests TCounter::Poll against a simulated driver and a manual clock that the tests advance by
 * hand. The PollTest fixture attaches one counter bridge; open writes a config block into it and
 * opens the counter, and pollAfter queues one count reading, advances the clock and polls. The
 * tests check how cpm is derived from a window over the newest count and interval histories, how
 * the running total and 32-bit tick wrap behave, and the queue status then purge call order. They
 * also check what a poll does when the counter is closed, when driver calls fail, or when the
 * reading exceeds the block's range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "counter.h"
#include "manual_clock.h"
#include "sim_testing.h"

namespace {

using d2xx::SimCall;
using d2xx::SimulatedDriver;
using sim_testing::argumentsOf;
using sim_testing::BlockFields;
using sim_testing::counterBridge;
using sim_testing::makeBlock;

constexpr const char* kOverRangeMessage = "CAUTION: READING OVERRANGE!  DATA IS INVALID!";

struct PollTest : ::testing::Test {
    os::ManualClock clock{5000, 46000.25};
    SimulatedDriver driver{clock};
    TCounter counter{driver, clock};

    PollTest() { driver.addBridge(counterBridge()); }

    void open(const BlockFields& fields = {}) {
        driver.bridge(0).config = makeBlock(fields);
        ASSERT_TRUE(counter.Open(0)) << counter.lastError;
    }
    // The count is queued before the clock moves, so the poll sees exactly ms elapsed since the
    // previous sample or since Open.
    bool pollAfter(std::uint32_t ms, std::uint32_t counts) {
        driver.bridge(0).scriptedCounts.push_back(counts);
        clock.advance(ms);
        return counter.Poll();
    }
};

TEST_F(PollTest, FirstPollAveragesOverTheTimeSinceOpen) {
    open();
    EXPECT_TRUE(pollAfter(2500, 7));
    // 7 counts in 2500 ms give 7 × 60000 / 2500 = 168 cpm.
    EXPECT_DOUBLE_EQ(counter.cpm, 7 * 60000.0 / 2500);
    EXPECT_EQ(counter.counts[0], 7u);
    EXPECT_EQ(counter.intervalsMs[0], 2500u);
    EXPECT_EQ(counter.total, 7u);
    EXPECT_EQ(counter.lastTick, clock.tickCount());
    EXPECT_DOUBLE_EQ(counter.lastSampleTime, clock.now());
}

TEST_F(PollTest, PollCountsThenPurgesTheQueue) {
    open();
    driver.clearCalls();
    EXPECT_TRUE(pollAfter(3000, 1));
    // Clearing the call log after open leaves only the poll's own calls: the queue query first,
    // then one purge.
    EXPECT_EQ(driver.calls(), (std::vector<SimCall>{SimCall::QueueStatus, SimCall::Purge}));
    EXPECT_EQ(argumentsOf(driver, SimCall::Purge), std::vector<std::int64_t>{3});
}

TEST_F(PollTest, WindowAveragesTheSamplesTakenSoFar) {
    open();
    EXPECT_TRUE(pollAfter(3000, 15));
    EXPECT_TRUE(pollAfter(3000, 12));
    EXPECT_TRUE(pollAfter(3000, 18));
    // 45 counts over 9000 ms give 45 × 60000 / 9000 = 300 cpm, so the default window covers all
    // three samples.
    EXPECT_DOUBLE_EQ(counter.cpm, 300.0);
    EXPECT_EQ(counter.total, 45u);
}

TEST_F(PollTest, WindowTakesOnlyTheNewestSamples) {
    open();
    counter.windowTicks = 2;
    EXPECT_TRUE(pollAfter(3000, 100));
    EXPECT_TRUE(pollAfter(1000, 10));
    EXPECT_TRUE(pollAfter(2000, 20));
    // With a window of 2, the 100-count sample is left out: 10 + 20 counts over 1000 + 2000 ms
    // give 600 cpm.
    EXPECT_DOUBLE_EQ(counter.cpm, 30 * 60000.0 / 3000);
}

struct WindowCase {
    const char* name;
    std::int32_t windowTicks;
    double cpm;
};

TEST_F(PollTest, WindowLengthsOutsideTheHistoriesStayWithinThem) {
    // 250 samples of 6 counts in 1000 ms: 360 cpm over any window of at least one sample.
    const WindowCase cases[] = {
        {"zero", 0, 0.0},    {"negative", -3, 0.0},  {"one", 1, 360.0},
        {"all", 200, 360.0}, {"beyond", 201, 360.0}, {"far beyond", 1 << 30, 360.0},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own driver and counter so no history carries over. The shared clock
        // keeps advancing, but intervals are measured from each Open.
        SimulatedDriver fresh{clock};
        fresh.addBridge(counterBridge());
        TCounter probe(fresh, clock);
        ASSERT_TRUE(probe.Open(0));
        probe.windowTicks = c.windowTicks;
        for (int k = 0; k < 250; ++k) {
            fresh.bridge(0).scriptedCounts.push_back(6);
            clock.advance(1000);
            ASSERT_TRUE(probe.Poll());
        }
        // A window of zero or less gives 0 cpm, while any window past 200 uses the 200 samples the
        // histories hold.
        EXPECT_DOUBLE_EQ(probe.cpm, c.cpm);
    }
}

TEST_F(PollTest, TwoPollsInOneMillisecondGiveZero) {
    open();
    counter.windowTicks = 1;
    EXPECT_TRUE(pollAfter(3000, 5));
    EXPECT_TRUE(pollAfter(0, 5));
    EXPECT_EQ(counter.intervalsMs[0], 0u);
    // A zero-length window interval gives 0 cpm instead of dividing by zero.
    EXPECT_EQ(counter.cpm, 0.0);
}

TEST_F(PollTest, TickCountWrapGivesTheElapsedTime) {
    clock.setTick(0xFFFFFFFFu - 255u);  // 256 ms before the wrap
    open();
    clock.setTick(16);
    driver.bridge(0).scriptedCounts.push_back(1);
    EXPECT_TRUE(counter.Poll());
    // 256 ms up to the wrap plus 16 after it give 272 ms.
    EXPECT_EQ(counter.intervalsMs[0], 272u);
}

TEST_F(PollTest, The201stSampleDropsTheFirst) {
    open();
    for (std::uint32_t n = 1; n <= 201; ++n) ASSERT_TRUE(pollAfter(3000, n));
    EXPECT_EQ(counter.counts[0], 201u);
    // Index 0 holds the newest sample, so after 201 polls index 199 holds sample 2 and sample 1
    // has been dropped.
    EXPECT_EQ(counter.counts[199], 2u);
    EXPECT_EQ(counter.intervalsMs[199], 3000u);
    // total keeps every count, including the dropped first sample: 1 + … + 201 = 20301.
    EXPECT_EQ(counter.total, 201u * 202u / 2u);
}

TEST_F(PollTest, SumsAndTotalWrapIn32Bits) {
    open({.rangeMax = 65535});
    counter.windowTicks = 2;
    EXPECT_FALSE(pollAfter(3000, 0x80000000u));  // far over the range
    // Two 0x80000000 counts add to 2^32, which is 0 in 32 bits, for both the window sum and total.
    EXPECT_TRUE(pollAfter(3000, 0x80000000u));   // the window sum wraps to 0
    EXPECT_EQ(counter.cpm, 0.0);
    EXPECT_EQ(counter.total, 0u);
}

TEST_F(PollTest, PollOnAClosedCounterChangesNothing) {
    // The counter was never opened; these values are set only to show that Poll leaves them alone.
    counter.counts[0] = 4;
    counter.total = 9;
    counter.lastTick = 77;
    clock.advance(3000);
    EXPECT_FALSE(counter.Poll());
    EXPECT_EQ(counter.lastError, "Device not open!");
    EXPECT_EQ(counter.counts[0], 4u);
    EXPECT_EQ(counter.total, 9u);
    EXPECT_EQ(counter.lastTick, 77u);
    EXPECT_EQ(counter.lastSampleTime, 0.0);
    // A closed counter must fail before it asks the driver anything.
    EXPECT_TRUE(driver.calls().empty());
}

TEST_F(PollTest, FailingCountQueryCloses) {
    const struct {
        bool closeFails;
        const char* message;
    } cases[] = {{false, "Failed to get counts"}, {true, "Failed to close device"}};
    for (const auto& c : cases) {
        SimulatedDriver fresh{clock};
        fresh.addBridge(counterBridge());
        TCounter probe(fresh, clock);
        ASSERT_TRUE(probe.Open(0));
        fresh.failCall(SimCall::QueueStatus, -1, 4);
        if (c.closeFails) fresh.failCall(SimCall::Close, -1, 4);
        // The failing queue query makes Poll close the counter. When close fails as well, its
        // message replaces the count message.
        EXPECT_FALSE(probe.Poll());
        EXPECT_EQ(probe.lastError, c.message);
        EXPECT_FALSE(probe.isOpen);
        // No purge follows a failed count query, so the only purge seen is the one from Open.
        EXPECT_EQ(fresh.callCount(SimCall::Purge), 1);  // the one of Open
    }
}

TEST_F(PollTest, FailingPurgeDoesNotFailThePoll) {
    open();
    driver.failCall(SimCall::Purge, -1, 4);
    // A failed purge is ignored, and the poll still reports its reading.
    EXPECT_TRUE(pollAfter(3000, 3));
    EXPECT_TRUE(counter.isOpen);
}

struct RangeCase {
    const char* name;
    std::uint8_t deadTimeUs;
    std::uint32_t counts;  // in 3000 ms
    std::uint8_t units;    // the display unit, which the test does not use
    bool passes;
};

TEST_F(PollTest, OverRangeTest) {
    // rangeMax 10 mR/hr at 600 cpm per mR/hr: 6000 cpm, 300 counts in 3000 ms, is the limit.
    // With 90 us dead time the compensation passes its pole at about 666 667 cpm, where the
    // dose rate turns negative: over-range too.
    const RangeCase cases[] = {
        {"exactly the range", 0, 300, 2, true},
        {"exactly the range, CPM (uncomp) shown", 0, 300, 0, true},
        {"exactly the range, unknown unit shown", 0, 300, 255, true},
        {"one count above", 0, 301, 2, false},
        {"one count above, CPM (uncomp) shown", 0, 301, 0, false},
        {"one count above, unknown unit shown", 0, 301, 255, false},
        {"beyond the pole", 90, 35000, 2, false},
        {"beyond the pole, CPM (uncomp) shown", 90, 35000, 0, false},
        {"beyond the pole, unknown unit shown", 90, 35000, 255, false},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDriver fresh{clock};
        fresh.addBridge(counterBridge());
        TCounter probe(fresh, clock);
        // The three unit values per case show that the outcome does not depend on the unit shown.
        probe.units = c.units;
        fresh.bridge(0).config = makeBlock({.rangeMax = 10, .deadTimeUs = c.deadTimeUs});
        ASSERT_TRUE(probe.Open(0));
        fresh.bridge(0).scriptedCounts.push_back(c.counts);
        clock.advance(3000);
        EXPECT_EQ(probe.Poll(), c.passes);
        // An over-range reading still leaves the counter open and records its counts in the
        // history and total.
        EXPECT_TRUE(probe.isOpen);
        EXPECT_EQ(probe.counts[0], c.counts);
        EXPECT_EQ(probe.total, c.counts);
        if (c.passes) {
            // 60000 / 3000 = 20, so a 3000 ms sample reads as counts × 20 cpm.
            EXPECT_DOUBLE_EQ(probe.cpm, c.counts * 20.0);
        } else {
            // -1 marks an over-range reading, which ValueText shows as OVERRANGE.
            EXPECT_EQ(probe.cpm, -1.0);
            EXPECT_EQ(probe.lastError, kOverRangeMessage);
            EXPECT_EQ(probe.ValueText(), "OVERRANGE");
        }
    }
}

TEST_F(PollTest, OverRangeMarkLastsUntilTheNextGoodPoll) {
    open({.rangeMax = 10, .deadTimeUs = 0});
    counter.windowTicks = 1;
    // 1000 counts in 3000 ms are 20000 cpm, above the 6000 cpm limit.
    EXPECT_FALSE(pollAfter(3000, 1000));
    EXPECT_EQ(counter.cpm, -1.0);
    // With a window of 1, the over-range sample drops out, and 30 counts in 3000 ms read as 600
    // cpm.
    EXPECT_TRUE(pollAfter(3000, 30));
    EXPECT_DOUBLE_EQ(counter.cpm, 600.0);
}

}  // namespace
