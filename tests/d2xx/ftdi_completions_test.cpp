// A queued transfer's completion runs on whichever thread handles the bridge's USB events: the
// driver's reader, or the caller's thread inside one of its requests.

#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdint>
#include <ostream>

#include "fake_usb.h"
#include "ftdi_counter_fixture.h"
#include "ftdi_driver.h"
#include "ftdi_fixture.h"

namespace {

using d2xx::FtdiDriver;
using d2xx::Handle;
using d2xx::kOk;
using ftditesting::counterSetup;

using FtdiCompletionsTest = ftditesting::FakeBusTest;

struct HandOverCase {
    const char* name;
    int holdUpEveryMs;  ///< 0: the reader is never held up
    double holdUpMs;    ///< between two of its calls into libusb
};

void PrintTo(const HandOverCase& c, std::ostream* out) {
    *out << c.name;
}

class FtdiHandOverTest : public FtdiCompletionsTest,
                         public ::testing::WithParamInterface<HandOverCase> {};

// The caller asks for the counts and purges every 5 ms, and switches the speaker, while the
// counter sends at its top rate; each request may run completions on the caller's thread.
TEST_P(FtdiHandOverTest, EveryCountIsReportedOnceWhicheverThreadRunsTheCompletions) {
    const HandOverCase& c = GetParam();
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    const Handle handle = openTheOnlyBridge();
    constexpr std::uint64_t kCounts = 10000;
    fakeusb::sendCounts(bridge, 600000.0, kCounts);  // for one second
    std::uint64_t reported = 0;
    bool speaker = false;
    for (int ms = 0; ms < 1200; ++ms) {
        if (c.holdUpEveryMs > 0 && ms % c.holdUpEveryMs == 0)
            fakeusb::holdUpReadersBetweenCalls(c.holdUpMs);
        fakeusb::advance(1);
        if (ms % 5 != 4) continue;
        std::uint32_t waiting = 0;
        ASSERT_EQ(driver().queueStatus(handle, &waiting), kOk) << diagnostics();
        reported += waiting;
        ASSERT_EQ(driver().purge(handle, d2xx::kPurgeAll), kOk);
        speaker = !speaker;
        ASSERT_EQ(speaker ? driver().speakerOn(handle) : driver().speakerOff(handle), kOk);
    }
    fakeusb::advance(c.holdUpMs);  // the last hold-up ends
    ASSERT_TRUE(fakeusb::deliverAll(bridge));
    std::uint32_t waiting = 0;
    ASSERT_EQ(driver().queueStatus(handle, &waiting), kOk);
    reported += waiting;
    EXPECT_EQ(reported, kCounts);
    const fakeusb::Traffic traffic = fakeusb::traffic(bridge);
    EXPECT_EQ(traffic.dropped + traffic.flushed, 0u);
    if (c.holdUpEveryMs > 0) {
        EXPECT_GT(fakeusb::completionsHandledInRequests(bridge), 0u);
    }
    EXPECT_EQ(driver().close(handle), kOk);
}

INSTANTIATE_TEST_SUITE_P(Threads, FtdiHandOverTest,
                         ::testing::Values(HandOverCase{"Reader", 0, 0},
                                           HandOverCase{"ReaderAndCallerInTurn", 50, 20},
                                           HandOverCase{"CallerAlone", 1200, 1200}),
                         [](const ::testing::TestParamInfo<HandOverCase>& info) {
                             return info.param.name;
                         });

TEST_F(FtdiCompletionsTest, CloseAfterTheCallerRanTheLastCompletionsDoesNotWaitForTheReader) {
    const int readersBefore = ftditesting::readerThreadCount();
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    const Handle handle = openTheOnlyBridge();
    fakeusb::holdUpReadersBetweenCalls(100);
    std::uint64_t ended = 0;
    for (; fakeusb::transfersQueued(bridge) > 0; ++ended)
        fakeusb::endTransfer(bridge, LIBUSB_TRANSFER_ERROR);
    std::uint32_t waiting = 0;
    EXPECT_EQ(driver().queueStatus(handle, &waiting), FtdiDriver::kIoError);
    EXPECT_EQ(fakeusb::completionsHandledInRequests(bridge), ended);
    fakeusb::advance(100);  // the reader comes back to a bridge with nothing queued
    const int timedOut = fakeusb::idleEventWaitsTimedOut();
    EXPECT_EQ(driver().close(handle), kOk);
    EXPECT_EQ(fakeusb::idleEventWaitsTimedOut(), timedOut) << "close waited out the reader";
    EXPECT_EQ(ftditesting::readerThreadCount(), readersBefore);
    EXPECT_EQ(diagnostics(),
              "USB-QX770 driver: lost the bridge on port 1005 (USB-QX770): Input/Output Error\n");
}

using FtdiCounterCompletionsTest = ftditesting::CounterOnFakeBusTest;

// Each poll comes while the reader is held up outside libusb: the poll's own requests take over
// what has completed.
TEST_F(FtdiCounterCompletionsTest, PollsWhileTheReaderIsHeldUpCountEveryCountOnce) {
    const fakeusb::BridgeId bridge = fakeusb::plug(ftditesting::fastCounterSetup());
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError << diagnostics();
    const fakeusb::Traffic atOpen = fakeusb::traffic(bridge);
    constexpr std::uint32_t kPerPoll = 30000;  // 600,000 a minute
    constexpr int kPolls = 5;
    fakeusb::sendCounts(bridge, 600000, std::uint64_t{kPerPoll} * kPolls);
    for (int poll = 1; poll <= kPolls; ++poll) {
        wait(2950);
        fakeusb::holdUpReadersBetweenCalls(100);
        wait(50);
        const std::uint64_t before = fakeusb::completionsHandledInRequests(bridge);
        ASSERT_TRUE(counter.Poll()) << counter.lastError;
        EXPECT_GT(fakeusb::completionsHandledInRequests(bridge), before) << "poll " << poll;
        EXPECT_NEAR(counter.counts[0], kPerPoll, onTheWay(bridge, 600000)) << "poll " << poll;
    }
    wait(50);
    ASSERT_TRUE(fakeusb::deliverAll(bridge));
    wait(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;
    const fakeusb::Traffic traffic = fakeusb::traffic(bridge);
    EXPECT_EQ(traffic.dropped, atOpen.dropped);
    EXPECT_EQ(counter.total, std::uint64_t{kPerPoll} * kPolls);
}

}  // namespace
