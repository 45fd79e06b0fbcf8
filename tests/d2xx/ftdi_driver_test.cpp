/*
 * Tests the driver of real FTDI bridges against the emulated USB bus. Each test plugs bridges with
 * fakeusb::plug, counts them with countDevices, and only then lists them or opens one by its
 * position in that count. It then checks the state the fake bus recorded: control requests, RTS
 * level, latency, queued transfers, kernel-driver binding and open handles. It also compares the
 * driver's diagnostics text word for word. The fixture's teardown destroys the driver and fails
 * the test if any libusb session, transfer or misuse is left behind.
 */
#include "ftdi_driver.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fake_usb.h"
#include "ftdi_fixture.h"
#include "simulated.h"

namespace {

using d2xx::FtdiDriver;
using d2xx::Handle;
using d2xx::kOk;
using ftditesting::counterSetup;

// bmRequestType for a host-to-device vendor request to the device, the only kind wasRequested
// matches.
constexpr std::uint8_t kVendorOut = 0x40;
// Request codes the driver sends to the bridge. Reset also takes a value that picks which buffer
// is flushed: 1 for transmit, 2 for receive, as the purge and open tests check.
constexpr std::uint8_t kResetRequest = 0x00;
constexpr std::uint8_t kModemControlRequest = 0x01;
constexpr std::uint8_t kBaudRateRequest = 0x03;
constexpr std::uint8_t kLatencyRequest = 0x09;

// Reads a text field of record `record` at byte `offset`, e.g. record 1, offset 32 starts at
// kListRecordSize + 32. strnlen stops at `size`, so a field filled to the end without a NUL still
// yields at most `size` characters.
std::string textAt(const std::vector<std::uint8_t>& records, std::size_t record, std::size_t offset,
                   std::size_t size) {
    const auto* text =
        reinterpret_cast<const char*>(records.data() + record * d2xx::kListRecordSize + offset);
    return std::string(text, strnlen(text, size));
}

// Assembles a little-endian 32-bit word. The cast on the top byte keeps a byte of 0x80 or more
// from being shifted into the sign bit of a promoted int. For list records the high half is the
// vendor and the low half the product, as the 0x6015 product set in the first test shows.
std::uint32_t wordAt(const std::vector<std::uint8_t>& records, std::size_t record,
                     std::size_t offset) {
    const std::uint8_t* at = records.data() + record * d2xx::kListRecordSize + offset;
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// True if any vendor-OUT request with this code and wValue was recorded, whatever its index or
// order. Recorded requests pile up until clearRequests, so those sent by the open also count.
bool wasRequested(fakeusb::BridgeId bridge, std::uint8_t request, std::uint16_t value) {
    for (const fakeusb::ControlRequest& r : fakeusb::requests(bridge))
        if (r.requestType == kVendorOut && r.request == request && r.value == value) return true;
    return false;
}

struct FtdiDriverTest : ftditesting::FakeBusTest {
    // EXPECT rather than ASSERT, so a failed count still returns n (0 unless the driver wrote it)
    // and the test goes on.
    std::uint32_t scan() {
        std::uint32_t n = 0;
        EXPECT_EQ(driver().countDevices(&n), kOk);
        return n;
    }

    std::vector<std::uint8_t> list(std::uint32_t n) {
        // The buffer is pre-filled with 0xEE so any field the driver leaves unwritten reads as
        // junk rather than as an empty string.
        std::vector<std::uint8_t> records(n * d2xx::kListRecordSize, 0xEE);
        EXPECT_EQ(driver().listDevices(records.data(), &n), kOk);
        // n is in/out: this checks that the driver reported exactly as many records as the buffer
        // was sized for.
        EXPECT_EQ(records.size(), n * d2xx::kListRecordSize);
        return records;
    }

    // position indexes the devices of the latest count. A failure message carries the diagnostics
    // to show why the open failed.
    Handle openAt(std::int32_t position) {
        Handle handle = 0;
        EXPECT_EQ(driver().open(position, &handle), kOk) << diagnostics();
        return handle;
    }
};

// Three bridges are plugged, but the third plug only is the mouse's counterpart: the one with
// vendor 0x046D keeps the counter's strings yet must be left out. So the vendor alone decides,
// giving 2. Records follow plug order.
TEST_F(FtdiDriverTest, ListsEveryBridgeOfTheVendorWithItsStrings) {
    fakeusb::BridgeSetup other = counterSetup();
    other.product = 0x6015;
    other.description = "FT232R USB UART";
    other.serial = "A10KXYZ";
    other.address = 3;
    fakeusb::plug(other);
    fakeusb::BridgeSetup mouse = counterSetup();
    mouse.vendor = 0x046D;
    mouse.address = 4;
    fakeusb::plug(mouse);
    fakeusb::plug(counterSetup());

    ASSERT_EQ(scan(), 2u);
    const std::vector<std::uint8_t> records = list(2);
    EXPECT_EQ(textAt(records, 0, 32, 64), "FT232R USB UART");
    EXPECT_EQ(textAt(records, 0, 16, 16), "A10KXYZ");
    EXPECT_EQ(wordAt(records, 0, 8), 0x04036015u);
    EXPECT_EQ(textAt(records, 1, 32, 64), "USB-QX770");
    EXPECT_EQ(textAt(records, 1, 16, 16), "VN3A0042");
    EXPECT_EQ(wordAt(records, 1, 8), 0x04036001u);
    // A listing where every bridge could be read writes no diagnostics at all.
    EXPECT_EQ(diagnostics(), "");
}

// An empty bus: the count is 0, listing into a zero-size buffer still succeeds, and opening
// position 0 fails.
TEST_F(FtdiDriverTest, NoBridgeListsNothing) {
    EXPECT_EQ(scan(), 0u);
    EXPECT_EQ(list(0).size(), 0u);
    Handle handle = 0;
    EXPECT_NE(driver().open(0, &handle), kOk);
}

// n starts at 7 so the test sees that a failed start of libusb resets it to 0. The second count
// must not repeat the message. After failInit(0) the next count starts libusb again and finds the
// bridge, so the failure is not remembered.
TEST_F(FtdiDriverTest, NoUsbAtAllListsNothingAndSaysSoOnce) {
    fakeusb::plug(counterSetup());
    fakeusb::failInit(LIBUSB_ERROR_OTHER);
    std::uint32_t n = 7;
    EXPECT_NE(driver().countDevices(&n), kOk);
    EXPECT_EQ(n, 0u);
    driver().countDevices(&n);
    EXPECT_EQ(diagnostics(),
              "USB-QX770 driver: libusb could not be started, so no counter can be found\n");
    fakeusb::failInit(0);
    EXPECT_EQ(scan(), 1u);
}

// A BM bridge with an empty serial is still listed: its serial field is written as an empty string
// over the 0xEE fill.
TEST_F(FtdiDriverTest, ABridgeWithoutSerialNumberIsListed) {
    fakeusb::BridgeSetup bridgeSetup = counterSetup(fakeusb::Chip::BM);
    bridgeSetup.serial = "";
    fakeusb::plug(bridgeSetup);
    ASSERT_EQ(scan(), 1u);
    const std::vector<std::uint8_t> records = list(1);
    EXPECT_EQ(textAt(records, 0, 32, 64), "USB-QX770");
    EXPECT_EQ(textAt(records, 0, 16, 16), "");
}

// While open, the kernel driver is detached and one libusb handle is held. Close gives both back,
// and a second close of the same handle fails.
TEST_F(FtdiDriverTest, OpeningAndClosingGivesTheKernelDriverBack) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    ASSERT_EQ(scan(), 1u);
    const Handle handle = openAt(0);
    EXPECT_FALSE(fakeusb::kernelDriverBound(bridge));
    EXPECT_EQ(fakeusb::openHandles(bridge), 1);
    EXPECT_EQ(driver().close(handle), kOk);
    EXPECT_TRUE(fakeusb::kernelDriverBound(bridge));
    EXPECT_EQ(fakeusb::openHandles(bridge), 0);
    EXPECT_EQ(driver().openHandles(), 0u);
    EXPECT_NE(driver().close(handle), kOk);
}

// libusb cannot open this bridge, so its strings come from the sysfs folder whose busnum and
// devnum match, 3 and 12, not the hub at 11. The listing stays silent. Only the open reports the
// failure, with the sysfs product name in brackets.
TEST_F(FtdiDriverTest, AccessDeniedBridgeIsListedBySysfsProductTextAndSaysWhy) {
    fakeusb::BridgeSetup bridgeSetup = counterSetup();
    bridgeSetup.openError = LIBUSB_ERROR_ACCESS;
    bridgeSetup.bus = 3;
    bridgeSetup.address = 12;
    fakeusb::plug(bridgeSetup);
    addSysfsDevice("3-1", 3, 11, "Some Hub");
    addSysfsDevice("3-1.2", 3, 12, "USB-QX770", "VN3A0042");

    ASSERT_EQ(scan(), 1u);
    const std::vector<std::uint8_t> records = list(1);
    EXPECT_EQ(textAt(records, 0, 32, 64), "USB-QX770");
    EXPECT_EQ(textAt(records, 0, 16, 16), "VN3A0042");
    EXPECT_EQ(diagnostics(), "");

    Handle handle = 0;
    EXPECT_EQ(driver().open(0, &handle), FtdiDriver::kDeviceNotOpened);
    EXPECT_EQ(diagnostics(),
              "USB-QX770 driver: cannot open the bridge on bus 3, device 12 (USB-QX770): Access "
              "denied (insufficient permissions)\n");
}

// The sysfs entry is at device 6, while the bridge sits at device 5, the default the message
// shows. Nothing matches, so the description is empty and the listing itself reports the failure
// once, with libusb's error text.
TEST_F(FtdiDriverTest, AccessDeniedBridgeUnknownToSysfsHasNoName) {
    fakeusb::BridgeSetup bridgeSetup = counterSetup();
    bridgeSetup.openError = LIBUSB_ERROR_ACCESS;
    fakeusb::plug(bridgeSetup);
    addSysfsDevice("1-3", 1, 6, "USB-QX770");
    ASSERT_EQ(scan(), 1u);
    EXPECT_EQ(textAt(list(1), 0, 32, 64), "");
    EXPECT_EQ(diagnostics(),
              "USB-QX770 driver: cannot read the name of the bridge on bus 1, device 5: Access "
              "denied (insufficient permissions)\n");
}

// The device opens, so its strings are read, but claiming the interface fails. The failed open
// must release its libusb handle and leave the kernel driver bound.
TEST_F(FtdiDriverTest, BridgeHeldByAnotherProgramIsListedButDoesNotOpen) {
    fakeusb::BridgeSetup bridgeSetup = counterSetup();
    bridgeSetup.claimError = LIBUSB_ERROR_BUSY;
    const fakeusb::BridgeId bridge = fakeusb::plug(bridgeSetup);
    ASSERT_EQ(scan(), 1u);
    EXPECT_EQ(textAt(list(1), 0, 32, 64), "USB-QX770");
    Handle handle = 0;
    EXPECT_EQ(driver().open(0, &handle), FtdiDriver::kDeviceNotOpened);
    EXPECT_EQ(diagnostics(),
              "USB-QX770 driver: cannot open the bridge on bus 1, device 5 (USB-QX770): Resource "
              "busy\n");
    EXPECT_EQ(fakeusb::openHandles(bridge), 0);
    EXPECT_TRUE(fakeusb::kernelDriverBound(bridge));
}

// Worked numbers: bus 2, address 7 gives 2 * 1000 + 7 = 2007, and bus 1, address 127 gives 1127.
// Positions follow plug order.
TEST_F(FtdiDriverTest, PortNumberIsBusTimesThousandPlusAddressAndStaysTheSame) {
    fakeusb::BridgeSetup first = counterSetup();
    first.bus = 2;
    first.address = 7;
    fakeusb::BridgeSetup second = counterSetup();
    second.bus = 1;
    second.address = 127;
    fakeusb::plug(first);
    fakeusb::plug(second);
    // A second count must not renumber positions or ports.
    for (int scanRound = 0; scanRound < 2; ++scanRound) {
        ASSERT_EQ(scan(), 2u);
        const std::int32_t expected[] = {2007, 1127};
        for (std::int32_t position = 0; position < 2; ++position) {
            const Handle handle = openAt(position);
            std::int32_t port = 0;
            EXPECT_EQ(driver().comPortNumber(handle, &port), kOk);
            EXPECT_EQ(port, expected[position]);
            EXPECT_EQ(driver().close(handle), kOk);
        }
    }
}

// Both buffers are filled with 'x', so EXPECT_STREQ fails if the driver leaves a string
// unterminated. The last argument may be null.
TEST_F(FtdiDriverTest, DeviceInformationGivesTheStringsChipAndIds) {
    fakeusb::plug(counterSetup());
    ASSERT_EQ(scan(), 1u);
    const Handle handle = openAt(0);
    std::uint32_t type = 99;
    std::uint32_t id = 0;
    char serial[d2xx::kSerialBufferSize];
    char description[d2xx::kDescriptionBufferSize];
    std::memset(serial, 'x', sizeof serial);
    std::memset(description, 'x', sizeof description);
    ASSERT_EQ(driver().deviceInformation(handle, &type, &id, serial, description, nullptr), kOk);
    EXPECT_STREQ(serial, "VN3A0042");
    EXPECT_STREQ(description, "USB-QX770");
    EXPECT_EQ(type, 5u);  // FT232R
    EXPECT_EQ(id, 0x04036001u);
    driver().close(handle);
}

// One layout of the EEPROM image: its strings, the gaps put between them, how many user-area bytes
// are written, and how many readConfigArea should report.
struct UserAreaCase {
    const char* name;
    fakeusb::Chip chip;
    std::string manufacturer;
    std::string description;
    std::string serial;
    fakeusb::EepromGaps gaps;
    std::size_t userAreaSize;
    std::uint32_t expectedBytes;
};

// Lets gtest name each parameter by its case name.
void PrintTo(const UserAreaCase& c, std::ostream* out) {
    *out << c.name;
}

class FtdiUserAreaTest : public FtdiDriverTest,
                         public ::testing::WithParamInterface<UserAreaCase> {};

// Worked example for the "R" case: the descriptors take 2 + 2*4 for "FTDI", 2 + 2*9 for
// "USB-QX770" and 2 + 2*8 for "VN3A0042". That makes 10 + 20 + 18 = 48, so 126 - 24 - 48 = 54
// bytes are expected.
TEST_P(FtdiUserAreaTest, ReadsFromRightAfterTheSerialNumber) {
    const UserAreaCase& c = GetParam();
    fakeusb::BridgeSetup bridgeSetup = counterSetup(c.chip);
    bridgeSetup.manufacturer = c.manufacturer;
    bridgeSetup.description = c.description;
    bridgeSetup.serial = c.serial;
    bridgeSetup.userArea.clear();
    // Byte i of the user area is 0xA0 + i, so any shift in where the read starts shows up in the
    // first compared byte.
    for (std::size_t i = 0; i < c.userAreaSize; ++i)
        bridgeSetup.userArea.push_back(static_cast<std::uint8_t>(0xA0 + i));
    fakeusb::plug(bridgeSetup, fakeusb::makeEeprom(bridgeSetup, c.gaps));
    ASSERT_EQ(scan(), 1u);
    const Handle handle = openAt(0);
    std::uint8_t area[d2xx::kConfigAreaSize] = {};
    std::uint32_t bytesRead = 0;
    ASSERT_EQ(driver().readConfigArea(handle, area, sizeof area, &bytesRead), kOk);
    EXPECT_EQ(bytesRead, c.expectedBytes);
    // Only bytes that were both written and reported are compared. Beyond userAreaSize the image
    // holds whatever makeEeprom put there.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(bytesRead, c.userAreaSize); ++i)
        EXPECT_EQ(area[i], 0xA0 + i) << i;
    driver().close(handle);
}

// 128 bytes less the checksum word, the strings' start, their descriptors (2 + 2 per char) and
// the gaps between them, at most 64.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FtdiUserAreaTest,
    ::testing::Values(
        UserAreaCase{"R", fakeusb::Chip::R, "FTDI", "USB-QX770", "VN3A0042", {}, 13, 126 - 24 - 48},
        UserAreaCase{
            "BM", fakeusb::Chip::BM, "FTDI", "USB-QX770", "VN3A0042", {}, 13, 126 - 20 - 48},
        UserAreaCase{"RLongStrings",
                     fakeusb::Chip::R,
                     "Velnor Instruments",
                     "USB-QX770 Geiger",
                     "VN3A0042",
                     {},
                     30,
                     126 - 24 - 90},
        UserAreaCase{"BMLongStrings",
                     fakeusb::Chip::BM,
                     "Velnor Instruments",
                     "USB-QX770 Geiger",
                     "VN3A0042",
                     {},
                     30,
                     126 - 20 - 90},
        UserAreaCase{"RGapsBetweenTheStrings",
                     fakeusb::Chip::R,
                     "FTDI",
                     "USB-QX770",
                     "VN3A0042",
                     {6, 4},
                     13,
                     126 - 24 - 48 - 10},
        UserAreaCase{"BMGapBeforeTheSerialNumber",
                     fakeusb::Chip::BM,
                     "FTDI",
                     "USB-QX770",
                     "VN3A0042",
                     {0, 16},
                     13,
                     126 - 20 - 48 - 16},
        UserAreaCase{
            "ShortStringsGiveAtMost64", fakeusb::Chip::R, "F", "USB-QX770", "1", {}, 13, 64},
        UserAreaCase{"NoRoomLeft",
                     fakeusb::Chip::R,
                     "Velnor Instruments Inc",
                     "USB-QX770 Geiger",
                     "VN3A004200",
                     {},
                     0,
                     0}),
    [](const ::testing::TestParamInfo<UserAreaCase>& info) { return info.param.name; });

// Once EEPROM reads fail on the bridge, readConfigArea returns kEepromReadFailed rather than a
// partial area.
TEST_F(FtdiDriverTest, FailedEepromReadFailsTheCall) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    ASSERT_EQ(scan(), 1u);
    const Handle handle = openAt(0);
    fakeusb::failEepromReads(bridge, true);
    std::uint8_t area[d2xx::kConfigAreaSize] = {};
    std::uint32_t bytesRead = 0;
    EXPECT_EQ(driver().readConfigArea(handle, area, sizeof area, &bytesRead),
              FtdiDriver::kEepromReadFailed);
    driver().close(handle);
}

// The open leaves RTS high. speakerOn drives it low and speakerOff high again, and the two
// modem-control values differ only in bit 1, the level given to RTS.
TEST_F(FtdiDriverTest, SpeakerDrivesRtsAndLatencyAndLineSpeedReachTheBridge) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    ASSERT_EQ(scan(), 1u);
    const Handle handle = openAt(0);
    EXPECT_TRUE(fakeusb::rtsHigh(bridge));

    EXPECT_EQ(driver().speakerOn(handle), kOk);
    EXPECT_FALSE(fakeusb::rtsHigh(bridge));
    EXPECT_TRUE(wasRequested(bridge, kModemControlRequest, 0x0200));
    EXPECT_EQ(driver().speakerOff(handle), kOk);
    EXPECT_TRUE(fakeusb::rtsHigh(bridge));
    EXPECT_TRUE(wasRequested(bridge, kModemControlRequest, 0x0202));

    // The open has already set the latency to kLatencyTimerMs.
    EXPECT_EQ(fakeusb::latencyMs(bridge), static_cast<int>(d2xx::kLatencyTimerMs))
        << "set by the open";
    EXPECT_EQ(driver().setLatencyTimer(handle, 2), kOk);
    EXPECT_EQ(fakeusb::latencyMs(bridge), 2);
    EXPECT_TRUE(wasRequested(bridge, kLatencyRequest, 2));
    // 0 and 256 fall outside the accepted range, and a rejected value leaves the earlier setting
    // of 2 in place.
    EXPECT_NE(driver().setLatencyTimer(handle, 0), kOk);
    EXPECT_NE(driver().setLatencyTimer(handle, 256), kOk);
    EXPECT_EQ(fakeusb::latencyMs(bridge), 2);

    // Cleared first so exactly one request, the baud-rate one, is counted for this call.
    fakeusb::clearRequests(bridge);
    EXPECT_EQ(driver().setLineSpeed(handle, d2xx::kLineSpeed), kOk);
    const std::vector<fakeusb::ControlRequest> sent = fakeusb::requests(bridge);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request, kBaudRateRequest);
    EXPECT_NE(driver().setLineSpeed(handle, 50), kOk);
    driver().close(handle);
}

// At 600000 a minute (10000 a second) for 100 ms, the bridge's receive buffer fills before the
// open. The open must set the latency, flush that buffer, and keep more than one read transfer
// queued.
TEST_F(FtdiDriverTest, OpenEmptiesTheBridgeAndSetsItsLatencyBeforeReading) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    fakeusb::sendCounts(bridge, 600000.0, 1000000);
    fakeusb::advance(100);
    ASSERT_EQ(fakeusb::traffic(bridge).buffered, fakeusb::kReceiveBufferSize);
    ASSERT_EQ(scan(), 1u);
    const Handle handle = openAt(0);
    EXPECT_TRUE(wasRequested(bridge, kLatencyRequest, d2xx::kLatencyTimerMs));
    EXPECT_TRUE(wasRequested(bridge, kResetRequest, 2)) << "the receive buffer flushed";
    EXPECT_EQ(fakeusb::traffic(bridge).buffered, 0u);
    EXPECT_GT(fakeusb::transfersQueued(bridge), 1) << "reading goes on while a transfer completes";
    driver().close(handle);
}

// 60000 a minute is 1000 a second, so 700 counts arrive. The queue reports 700, and the purge
// flushes only the bridge's transmit side while taking the counts the query reported.
TEST_F(FtdiDriverTest, PurgeTakesWhatWasReportedAndKeepsWhatIsStillOnItsWay) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    ASSERT_EQ(scan(), 1u);
    const Handle handle = openAt(0);
    fakeusb::sendCounts(bridge, 60000.0, 700);  // 1000 a second
    ASSERT_TRUE(fakeusb::deliverAll(bridge));
    std::uint32_t waiting = 0;
    ASSERT_EQ(driver().queueStatus(handle, &waiting), kOk);
    EXPECT_EQ(waiting, 700u);
    fakeusb::clearRequests(bridge);
    EXPECT_EQ(driver().purge(handle, d2xx::kPurgeAll), kOk);
    EXPECT_TRUE(wasRequested(bridge, kResetRequest, 1)) << "the transmit buffer flushed";
    EXPECT_FALSE(wasRequested(bridge, kResetRequest, 2)) << "the receive buffer kept";
    ASSERT_EQ(driver().queueStatus(handle, &waiting), kOk);
    EXPECT_EQ(waiting, 0u);

    // Counts arrive between the query and the purge, and more are in the bridge and in
    // transfers not yet completed: all of them count in the next query.
    fakeusb::sendCounts(bridge, 600000.0, 20000);
    // One second at 10000 a second sends about 10000 counts, so first must exceed 9900.
    fakeusb::advance(1000);
    std::uint32_t first = 0;
    ASSERT_EQ(driver().queueStatus(handle, &first), kOk);
    fakeusb::advance(5);
    // A few counts are still in the bridge or in pending transfers when the purge comes. It must
    // take only what the previous query reported, leaving these for second.
    EXPECT_GT(fakeusb::traffic(bridge).onTheWay(), 0u);
    EXPECT_EQ(driver().purge(handle, d2xx::kPurgeAll), kOk);
    ASSERT_TRUE(fakeusb::deliverAll(bridge));
    std::uint32_t second = 0;
    ASSERT_EQ(driver().queueStatus(handle, &second), kOk);
    EXPECT_GT(first, 9900u);
    // Every sent count is read exactly once: none dropped in the bridge and none flushed.
    EXPECT_EQ(first + second, 20000u);
    const fakeusb::Traffic traffic = fakeusb::traffic(bridge);
    EXPECT_EQ(traffic.dropped + traffic.flushed, 0u);

    // Without a query since the last purge, a purge takes everything received.
    EXPECT_EQ(driver().purge(handle, d2xx::kPurgeAll), kOk);
    // With no query since the previous purge, that purge emptied everything received.
    ASSERT_EQ(driver().queueStatus(handle, &waiting), kOk);
    EXPECT_EQ(waiting, 0u);
    driver().close(handle);
}

// 30 a minute for 10000 ms sends 5 counts. An idle bridge still completes transfers, but no more
// than once per latency period, and no more than 100 a second, or 1000 over these 10 s.
TEST_F(FtdiDriverTest, IdleBridgeWakesTheReaderAtMostOncePerLatencyPeriod) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    ASSERT_EQ(scan(), 1u);
    const Handle handle = openAt(0);
    fakeusb::sendCounts(bridge, 30.0, 1000);
    const std::uint64_t before = fakeusb::traffic(bridge).completions;
    fakeusb::advance(10000);
    const std::uint64_t completions = fakeusb::traffic(bridge).completions - before;
    EXPECT_LE(completions, 10000u / d2xx::kLatencyTimerMs);
    EXPECT_LE(completions, 100u * 10) << "at most 100 a second";
    EXPECT_GT(completions, 0u);
    std::uint32_t waiting = 0;
    ASSERT_EQ(driver().queueStatus(handle, &waiting), kOk);
    EXPECT_EQ(waiting, 5u);
    driver().close(handle);
}

// One way the reader stands when the bridge is unplugged.
struct UnplugCase {
    const char* name;
    double holdUpMs;  ///< the reader held up from before the unplug to after it
};

void PrintTo(const UnplugCase& c, std::ostream* out) {
    *out << c.name;
}

class FtdiUnplugTest : public FtdiDriverTest, public ::testing::WithParamInterface<UnplugCase> {};

// Each open starts one reader thread. Unplugging cancels every queued transfer, and every query
// after it fails with kIoError. Close still succeeds and ends the reader. The loss is reported
// once, on port 1 * 1000 + 5 = 1005, and a new count finds nothing.
TEST_P(FtdiUnplugTest, UnpluggedBridgeFailsTheNextCountQueryAndClosesCleanly) {
    const int threadsBefore = ftditesting::readerThreadCount();
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    ASSERT_EQ(scan(), 1u);
    const Handle handle = openAt(0);
    EXPECT_EQ(ftditesting::readerThreadCount(), threadsBefore + 1) << "one reader";
    fakeusb::sendCounts(bridge, 600000.0, 1000000);
    fakeusb::advance(100);
    std::uint32_t waiting = 0;
    ASSERT_EQ(driver().queueStatus(handle, &waiting), kOk);
    // For the HeldUp case, half the 60 ms hold-up passes first, so the unplug lands while the
    // reader is held up.
    if (GetParam().holdUpMs > 0) {
        fakeusb::holdUpReader(bridge, GetParam().holdUpMs);
        fakeusb::advance(GetParam().holdUpMs / 2);
    }
    ASSERT_GT(fakeusb::transfersQueued(bridge), 0);
    fakeusb::unplug(bridge);
    EXPECT_EQ(fakeusb::transfersQueued(bridge), 0);
    fakeusb::advance(GetParam().holdUpMs);
    EXPECT_EQ(driver().queueStatus(handle, &waiting), FtdiDriver::kIoError);
    EXPECT_EQ(driver().queueStatus(handle, &waiting), FtdiDriver::kIoError);
    EXPECT_EQ(driver().close(handle), kOk);
    EXPECT_EQ(fakeusb::openHandles(bridge), 0);
    EXPECT_EQ(driver().openHandles(), 0u);
    EXPECT_EQ(ftditesting::readerThreadCount(), threadsBefore) << "no reader left";
    EXPECT_NE(diagnostics().find("USB-QX770 driver: lost the bridge on port 1005 (USB-QX770): "),
              std::string::npos)
        << diagnostics();
    // The only newline is the last character, so the loss was told in a single line.
    EXPECT_EQ(diagnostics().find('\n'), diagnostics().size() - 1) << "said once";
    EXPECT_EQ(scan(), 0u);
}

// Runs the unplug test with the reader free and with it held up.
INSTANTIATE_TEST_SUITE_P(Readers, FtdiUnplugTest,
                         ::testing::Values(UnplugCase{"Reading", 0}, UnplugCase{"HeldUp", 60}),
                         [](const ::testing::TestParamInfo<UnplugCase>& info) {
                             return info.param.name;
                         });

// After close, every call on the handle returns kInvalidHandle, not an I/O error.
TEST_F(FtdiDriverTest, CallsOnAHandleNotOpenFail) {
    fakeusb::plug(counterSetup());
    ASSERT_EQ(scan(), 1u);
    const Handle handle = openAt(0);
    ASSERT_EQ(driver().close(handle), kOk);
    std::uint32_t n = 0;
    std::int32_t port = 0;
    EXPECT_EQ(driver().queueStatus(handle, &n), FtdiDriver::kInvalidHandle);
    EXPECT_EQ(driver().purge(handle, d2xx::kPurgeAll), FtdiDriver::kInvalidHandle);
    EXPECT_EQ(driver().speakerOn(handle), FtdiDriver::kInvalidHandle);
    EXPECT_EQ(driver().comPortNumber(handle, &port), FtdiDriver::kInvalidHandle);
    EXPECT_EQ(driver().setLatencyTimer(handle, 2), FtdiDriver::kInvalidHandle);
}

// The handle is left open with counts flowing, so only the driver's destruction in TearDown can
// release it and its transfers.
TEST_F(FtdiDriverTest, DestroyingTheDriverClosesWhatIsOpen) {
    const fakeusb::BridgeId bridge = fakeusb::plug(counterSetup());
    ASSERT_EQ(scan(), 1u);
    openAt(0);
    fakeusb::sendCounts(bridge, 600000.0, 1000000);
    fakeusb::advance(50);
    // The fixture destroys the driver and checks that no libusb session or transfer is left.
    EXPECT_EQ(fakeusb::openHandles(bridge), 1);
}

}  // namespace
