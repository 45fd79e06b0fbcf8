// What the counter's owners see when the bridge or libusb fails the driver of real bridges.

#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fake_usb.h"
#include "ftdi_counter_fixture.h"
#include "ftdi_driver.h"
#include "ftdi_fixture.h"
#include "simulated.h"

namespace {

using d2xx::kOk;
using ftditesting::fastCounterSetup;

// Vendor requests of FTDI bridges, as libftdi sends them.
constexpr std::uint8_t kResetRequest = 0x00;
// These are passed as the reset request's value to pick which side the bridge flushes.
constexpr int kFlushTransmit = 1;
constexpr int kFlushReceive = 2;
constexpr std::uint8_t kLatencyRequest = 0x09;

// Every failure here must end with the counter closed and the bridge handed back, whichever step
// failed.
struct FtdiFailureTest : ftditesting::CounterOnFakeBusTest {
    /// The bridge is given back: closed, its kernel driver bound again, no reader left.
    void expectBridgeGivenBack(fakeusb::BridgeId bridge, int readersBefore) {
        EXPECT_FALSE(counter.isOpen);
        EXPECT_EQ(fakeusb::openHandles(bridge), 0);
        EXPECT_TRUE(fakeusb::kernelDriverBound(bridge));
        EXPECT_EQ(driver().openHandles(), 0u);
        // Comparing with the count taken before the plug shows that the driver's reader thread has
        // ended, not merely gone idle.
        EXPECT_EQ(ftditesting::readerThreadCount(), readersBefore);
    }
};

// ---------------------------------------------------------------------------------------------
// Reading stops: a transfer ends badly, or the bridge refuses one back.

struct ReadingStopsCase {
    const char* name;
    // The stop function injects the ending into the emulated bus.
    void (*stop)(fakeusb::BridgeId bridge);
    // This is libusb's error text for that ending, and it is expected at the end of the diagnostic
    // line.
    const char* reason;
};

void PrintTo(const ReadingStopsCase& c, std::ostream* out) {
    *out << c.name;
}

class FtdiReadingStopsTest : public FtdiFailureTest,
                             public ::testing::WithParamInterface<ReadingStopsCase> {};

// fastCounterSetup has no dead time, so 60000 counts a minute yields about 3000 per 3 s poll.
TEST_P(FtdiReadingStopsTest, TheNextPollFailsSaysWhyAndTheCounterOpensAgain) {
    const ReadingStopsCase& c = GetParam();
    const int readersBefore = ftditesting::readerThreadCount();
    const fakeusb::BridgeId bridge = fakeusb::plug(fastCounterSetup());
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError << diagnostics();
    fakeusb::sendCounts(bridge, 60000, 1u << 30);
    wait(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;
    EXPECT_NEAR(counter.counts[0], 3000, onTheWay(bridge, 60000));

    // The failure lands between two polls, so it only surfaces at the next poll.
    c.stop(bridge);
    wait(3000);
    EXPECT_FALSE(counter.Poll());
    EXPECT_EQ(counter.lastError, "Failed to get counts");
    // The failing poll leaves the total at zero; the 3000 counted before the failure are not kept.
    EXPECT_EQ(counter.total, 0u);
    expectBridgeGivenBack(bridge, readersBefore);
    EXPECT_EQ(diagnostics(),
              std::string("USB-QX770 driver: lost the bridge on port 1005 (USB-QX770): ") +
                  c.reason + "\n");

    // The bridge is still there and counts again.
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    // The stream of 2^30 counts is still running, so the reopened counter sees the same rate right
    // away.
    ASSERT_TRUE(counter.Open(0)) << counter.lastError;
    wait(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;
    EXPECT_NEAR(counter.counts[0], 3000, onTheWay(bridge, 60000));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FtdiReadingStopsTest,
    ::testing::Values(
        ReadingStopsCase{
            "Stall", [](fakeusb::BridgeId b) { fakeusb::endTransfer(b, LIBUSB_TRANSFER_STALL); },
            "Pipe error"},
        ReadingStopsCase{
            "Overflow",
            [](fakeusb::BridgeId b) { fakeusb::endTransfer(b, LIBUSB_TRANSFER_OVERFLOW); },
            "Overflow"},
        ReadingStopsCase{
            "Error", [](fakeusb::BridgeId b) { fakeusb::endTransfer(b, LIBUSB_TRANSFER_ERROR); },
            "Input/Output Error"},
        ReadingStopsCase{
            "ResubmissionRefused",
            [](fakeusb::BridgeId b) { fakeusb::failTransferSubmission(b, 0, LIBUSB_ERROR_NO_MEM); },
            "Insufficient memory"}),
    [](const ::testing::TestParamInfo<ReadingStopsCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Reading cannot start: open() fails after libftdi has opened the bridge.

struct StartFailsCase {
    const char* name;
    void (*inject)(fakeusb::BridgeId bridge);
    // This undoes the injected fault, so the second open in the same test can succeed.
    void (*clear)(fakeusb::BridgeId bridge);
    const char* reason;
};

void PrintTo(const StartFailsCase& c, std::ostream* out) {
    *out << c.name;
}

class FtdiStartFailsTest : public FtdiFailureTest,
                           public ::testing::WithParamInterface<StartFailsCase> {};

TEST_P(FtdiStartFailsTest, OpenFailsSaysWhyAndGivesTheBridgeBack) {
    const StartFailsCase& c = GetParam();
    const int readersBefore = ftditesting::readerThreadCount();
    const fakeusb::BridgeId bridge = fakeusb::plug(fastCounterSetup());
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    // The fault is armed after the scan, so the scan itself runs clean.
    c.inject(bridge);
    EXPECT_FALSE(counter.Open(0));
    EXPECT_EQ(counter.lastError, "Failed to open port. Device not open!");
    EXPECT_EQ(
        diagnostics(),
        std::string("USB-QX770 driver: cannot read the bridge on bus 1, device 5 (USB-QX770): ") +
            c.reason + "\n");
    expectBridgeGivenBack(bridge, readersBefore);

    // After the fault is cleared, the same bridge must open. This shows the failed open left
    // nothing behind that blocks it.
    c.clear(bridge);
    EXPECT_TRUE(counter.Open(0)) << counter.lastError << diagnostics();
}

// Used for the allocation and submission faults. The test expects these faults to be gone after
// they fire once, so there is nothing to clear.
void noFaultLeft(fakeusb::BridgeId) {}

INSTANTIATE_TEST_SUITE_P(
    Steps, FtdiStartFailsTest,
    ::testing::Values(
        StartFailsCase{
            "LatencyTimer",
            [](fakeusb::BridgeId b) {
                fakeusb::failRequests(b, kLatencyRequest, -1, LIBUSB_ERROR_PIPE);
            },
            [](fakeusb::BridgeId b) { fakeusb::failRequests(b, kLatencyRequest, -1, 0); },
            "unable to set latency timer"},
        StartFailsCase{
            "ReceiveFlush",
            [](fakeusb::BridgeId b) {
                fakeusb::failRequests(b, kResetRequest, kFlushReceive, LIBUSB_ERROR_PIPE);
            },
            [](fakeusb::BridgeId b) { fakeusb::failRequests(b, kResetRequest, kFlushReceive, 0); },
            "FTDI purge of RX buffer failed"},
        StartFailsCase{"FirstAllocation",
                       [](fakeusb::BridgeId) { fakeusb::failTransferAllocation(0); }, noFaultLeft,
                       "out of memory"},
        StartFailsCase{"LaterAllocation",
                       [](fakeusb::BridgeId) { fakeusb::failTransferAllocation(10); }, noFaultLeft,
                       "out of memory"},
        StartFailsCase{
            "FirstSubmission",
            [](fakeusb::BridgeId b) { fakeusb::failTransferSubmission(b, 0, LIBUSB_ERROR_IO); },
            noFaultLeft, "Input/Output Error"},
        StartFailsCase{"LaterSubmission",
                       [](fakeusb::BridgeId b) {
                           // This case differs from FirstSubmission only in this numeric argument
                           // and in the error code.
                           fakeusb::failTransferSubmission(b, 10, LIBUSB_ERROR_NO_MEM);
                       },
                       noFaultLeft, "Insufficient memory"}),
    [](const ::testing::TestParamInfo<StartFailsCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The bridge refuses to flush its transmit side, which every purge asks for.

enum class Step { Open, Poll, ResetCounter };

struct TransmitFlushCase {
    const char* name;
    // The refusal is armed just before this operation and stays armed for the rest of the test.
    Step failing;  ///< the first operation that meets the refusal
    bool result;
    // This is the counter's lastError afterwards. It is empty when the operation succeeds.
    const char* message;
    bool openAfterwards;
};

void PrintTo(const TransmitFlushCase& c, std::ostream* out) {
    *out << c.name;
}

class FtdiTransmitFlushTest : public FtdiFailureTest,
                              public ::testing::WithParamInterface<TransmitFlushCase> {};

TEST_P(FtdiTransmitFlushTest, RefusalFailsWhatReadsThePurgeAndCountsEveryCountOnce) {
    const TransmitFlushCase& c = GetParam();
    const int readersBefore = ftditesting::readerThreadCount();
    const fakeusb::BridgeId bridge = fakeusb::plug(fastCounterSetup());
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    // The bridge rejects only the transmit-side reset; receive flushes still work.
    const auto refuse = [bridge] {
        fakeusb::failRequests(bridge, kResetRequest, kFlushTransmit, LIBUSB_ERROR_PIPE);
    };
    // Open already asks for a transmit flush, because its failure message is the reset-counter
    // one.
    if (c.failing == Step::Open) refuse();
    const bool opened = counter.Open(0);
    ASSERT_EQ(opened, c.failing != Step::Open) << counter.lastError;
    constexpr std::uint32_t kPerPoll = 3000;
    fakeusb::sendCounts(bridge, 60000, kPerPoll * 3);
    // In the Open case the result is just whether Open succeeded.
    bool result = opened;
    if (c.failing == Step::Poll) {
        refuse();
        wait(3000);
        // The poll goes through despite the refusal and reports no error, so the counter stays
        // open.
        result = counter.Poll();
    } else if (c.failing == Step::ResetCounter) {
        refuse();
        result = counter.ResetCounter();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(counter.lastError, c.message);
    EXPECT_EQ(counter.isOpen, c.openAfterwards);
    // A refused transmit flush only shows in lastError; no diagnostic line is written.
    EXPECT_EQ(diagnostics(), "");
    if (!c.openAfterwards) {
        expectBridgeGivenBack(bridge, readersBefore);
        return;
    }
    // Counts still waiting at the refused purge are not counted again.
    wait(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;
    // The second poll still reads about one poll's worth. A count taken at the refused purge and
    // then counted again would push it higher.
    EXPECT_NEAR(counter.counts[0], kPerPoll, onTheWay(bridge, 60000));
    ASSERT_TRUE(fakeusb::deliverAll(bridge));
    wait(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;
    // After everything is delivered and one more poll runs, the total is exactly the 9000 sent.
    EXPECT_EQ(counter.total, kPerPoll * 3);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FtdiTransmitFlushTest,
    ::testing::Values(TransmitFlushCase{"Open", Step::Open, false,
                                        "Failed to reset counter. Device not open!", false},
                      TransmitFlushCase{"Poll", Step::Poll, true, "", true},
                      TransmitFlushCase{"ResetCounter", Step::ResetCounter, false,
                                        "Failed to reset counter", false}),
    [](const ::testing::TestParamInfo<TransmitFlushCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Bridges of every chip the vendor numbers: listed with the vendor's number, and a counter
// behind any of them opens.

struct ChipCase {
    const char* name;
    // Only 0x0600 is emulated as an R chip; every other release is emulated as BM.
    std::uint16_t release;  ///< bcdDevice
    bool hasSerial;
    std::uint32_t type;  ///< as the vendor's driver numbers the chip
};

void PrintTo(const ChipCase& c, std::ostream* out) {
    *out << c.name;
}

class FtdiChipTest : public FtdiFailureTest, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(FtdiChipTest, ListedWithTheVendorsNumberAndTheCounterOpens) {
    const ChipCase& c = GetParam();
    fakeusb::BridgeSetup bridgeSetup = fastCounterSetup();
    bridgeSetup.chip = c.release == 0x0600 ? fakeusb::Chip::R : fakeusb::Chip::BM;
    bridgeSetup.release = c.release;
    // Without a serial number, the counter must report an empty one rather than fail to open.
    if (!c.hasSerial) bridgeSetup.serial.clear();
    const fakeusb::BridgeId bridge = fakeusb::plug(bridgeSetup);

    std::uint32_t n = 0;
    ASSERT_EQ(driver().countDevices(&n), kOk);
    ASSERT_EQ(n, 1u);
    // listDevices fills one record of kListRecordSize bytes per bridge, and here there is exactly
    // one.
    std::vector<std::uint8_t> record(d2xx::kListRecordSize);
    ASSERT_EQ(driver().listDevices(record.data(), &n), kOk);
    std::uint32_t listedType = 0;
    // Bytes 4 to 7 of the record are read little-endian. For example, the bytes 05 00 00 00 give
    // type 5.
    for (int i = 3; i >= 0; --i) listedType = listedType << 8 | record[4 + i];
    EXPECT_EQ(listedType, c.type);

    ASSERT_EQ(counter.EnumerateDevices(), 1);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError << diagnostics();
    EXPECT_EQ(counter.deviceType, c.type);
    EXPECT_EQ(counter.info.serialNumber, c.hasSerial ? "VN3A0042" : "");
    EXPECT_EQ(counter.rangeMax, 1000);
    fakeusb::sendCounts(bridge, 60000, 3000);
    ASSERT_TRUE(fakeusb::deliverAll(bridge));
    wait(3000);
    ASSERT_TRUE(counter.Poll()) << counter.lastError;
    // With every count delivered before the poll, the reading is exact rather than within a
    // latency's slack.
    EXPECT_EQ(counter.counts[0], 3000u);
    EXPECT_EQ(diagnostics(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Chips, FtdiChipTest,
    ::testing::Values(ChipCase{"FT232BM", 0x0400, true, 0},
                      ChipCase{"FT232BMWithoutSerialNumber", 0x0200, false, 0},
                      ChipCase{"FT232AM", 0x0200, true, 1},
                      ChipCase{"UnknownRelease", 0x0300, true, 3},
                      ChipCase{"FT2232C", 0x0500, true, 4}, ChipCase{"FT232R", 0x0600, true, 5},
                      ChipCase{"FT2232H", 0x0700, true, 6}, ChipCase{"FT4232H", 0x0800, true, 7},
                      ChipCase{"FT232H", 0x0900, true, 8}, ChipCase{"FTXSeries", 0x1000, true, 9}),
    [](const ::testing::TestParamInfo<ChipCase>& info) { return info.param.name; });

}  // namespace
