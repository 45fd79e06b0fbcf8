/*
 * Tests TCounter, which drives a counting device through a d2xx::Driver and a clock. Open makes a
 * fixed sequence of driver calls, reads a 13-byte configuration block, checks its header, size and
 * CRC, decodes its fields and starts sampling. Each failing step shown ends with the counter
 * closed and a message in lastError. Close, EnumerateDevices, ResetTotals, ResetCounter and
 * SetBeep are tested the same way against a SimulatedDriver whose bridges, failures and call log
 * the test sets up and reads back. The ManualClock moves only when a test moves it.
 */
#include "counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manual_clock.h"
#include "sim_testing.h"

namespace {

using d2xx::SimCall;
using d2xx::SimulatedDriver;
using sim_testing::argumentsOf;
using sim_testing::BlockFields;
using sim_testing::counterBridge;
using sim_testing::handlesOf;
using sim_testing::listedBridge;
using sim_testing::makeBlock;

struct CounterTest : ::testing::Test {
    // The second argument is the time now(); Open copies it into totalsStart, which the open test
    // checks as 46000.25.
    os::ManualClock clock{5000, 46000.25};
    SimulatedDriver driver{clock};
    // Declared after driver, which it is built on, so it is destroyed first.
    TCounter counter{driver, clock};

    // Each test starts with one counter bridge at position 0.
    CounterTest() { driver.addBridge(counterBridge()); }
    /// The configuration area of the counter the tests open.
    std::vector<std::uint8_t>& area() { return driver.bridge(0).config; }
};

// ---- construction and CRC ----

TEST_F(CounterTest, NewCounterHoldsItsStartValues) {
    EXPECT_FALSE(counter.isOpen);
    EXPECT_EQ(counter.units, 2);
    EXPECT_EQ(counter.windowTicks, 10);
    EXPECT_EQ(counter.info.portName, "COM?");
    EXPECT_TRUE(counter.lastError.empty());
    EXPECT_TRUE(counter.deviceNames.empty());
    EXPECT_TRUE(counter.deviceIndices.empty());
    for (int k = 0; k < TCounter::kHistorySize; ++k) {
        EXPECT_EQ(counter.counts[k], 0u);
        EXPECT_EQ(counter.intervalsMs[k], 0u);
    }
    EXPECT_EQ(counter.cpm, 0.0);
    // Building a counter makes no driver call.
    EXPECT_TRUE(driver.calls().empty());

    EXPECT_EQ(counter.deviceIndex, 0);
    EXPECT_EQ(counter.total, 0u);
    EXPECT_EQ(counter.totalsStart, 0.0);
    EXPECT_EQ(counter.lastTick, 0u);
    EXPECT_EQ(counter.lastSampleTime, 0.0);
    EXPECT_TRUE(counter.info.unusedText.empty());
    EXPECT_EQ(counter.info.serial0, 0);
    EXPECT_EQ(counter.info.serial1, 0);
    EXPECT_TRUE(counter.info.serialNumber.empty());
    EXPECT_TRUE(counter.info.model.empty());
    EXPECT_EQ(counter.info.portNumber, 0);
    for (int k = 0; k < TCounter::kConfigSize; ++k) EXPECT_EQ(counter.config[k], 0) << k;
    EXPECT_FALSE(counter.hasSpeaker);
    EXPECT_EQ(counter.rangeMax, 0);
    EXPECT_EQ(counter.sensitivity, 0.0);
    EXPECT_EQ(counter.deadTime, 0.0);
    EXPECT_EQ(counter.configByte7x10, 0);
    EXPECT_EQ(counter.configByte8, 0);
    EXPECT_EQ(counter.detects, 0);
    EXPECT_EQ(counter.accuracy, 0);
    EXPECT_EQ(counter.handle, 0u);
    EXPECT_EQ(counter.lastStatus, 0u);
    EXPECT_EQ(counter.deviceType, 0u);
    EXPECT_EQ(counter.deviceId, 0u);
}

TEST(Crc16, IsCrc16Arc) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
    // The customary nine-digit check string. A length of 0 or less returns 0, the starting value.
    EXPECT_EQ(TCounter::Crc16(bytes, 9), 0xBB3D);
    EXPECT_EQ(TCounter::Crc16(bytes, 0), 0);
    EXPECT_EQ(TCounter::Crc16(bytes, -4), 0);
    EXPECT_EQ(TCounter::Crc16(bytes, 1), 0xD4C1);
}

TEST(Crc16, EverySingleByteChangeOfTheBlockChangesTheCrc) {
    const std::vector<std::uint8_t> block = makeBlock();
    // The CRC covers bytes 0 to 10; bytes 11 and 12 hold it.
    const std::uint16_t good = TCounter::Crc16(block.data(), 11);
    for (int at = 0; at < 11; ++at) {
        // All 255 nonzero XOR patterns at each of the 11 positions, 2805 changes in all; a 16-bit
        // CRC catches any error confined to one byte.
        for (int flip = 1; flip < 256; ++flip) {
            std::vector<std::uint8_t> changed = block;
            changed[at] = static_cast<std::uint8_t>(changed[at] ^ flip);
            ASSERT_NE(TCounter::Crc16(changed.data(), 11), good) << "byte " << at << " ^ " << flip;
        }
    }
}

// ---- configuration block decoding ----

struct DecodeCase {
    const char* name;
    BlockFields fields;
    bool hasSpeaker;
    std::uint8_t detects;
    std::int8_t accuracy;
    double sensitivity;
};

TEST_F(CounterTest, BlockDecodesIntoTheConfigurationFields) {
    // Sensitivity is the stored word times 0.6, so 1 gives 0.6, 65535 gives 39321 and the default
    // 600.0 stands for 1000. Accuracy 0xF6 is read as the signed byte -10. The speaker bit 0x80 is
    // kept inside detects and also sets hasSpeaker.
    const DecodeCase cases[] = {
        {"speaker bit stays in detects", {.flags = 0x80}, true, 0x80, 15, 600.0},
        {"no speaker", {.flags = 0x07}, false, 0x07, 15, 600.0},
        {"negative accuracy", {.accuracy = 0xF6}, true, 0x84, -10, 600.0},
        {"sensitivity word 1", {.sensitivity = 1}, true, 0x84, 15, 0.6},
        {"sensitivity word 65535", {.sensitivity = 65535}, true, 0x84, 15, 39321.0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        area() = makeBlock(c.fields);
        ASSERT_TRUE(counter.Open(0)) << counter.lastError;
        EXPECT_EQ(counter.hasSpeaker, c.hasSpeaker);
        EXPECT_EQ(counter.detects, c.detects);
        EXPECT_EQ(counter.accuracy, c.accuracy);
        EXPECT_DOUBLE_EQ(counter.sensitivity, c.sensitivity);
        EXPECT_EQ(counter.rangeMax, c.fields.rangeMax);
        // deadTime is stored in microseconds and kept in seconds.
        EXPECT_DOUBLE_EQ(counter.deadTime, c.fields.deadTimeUs * 1e-6);
        EXPECT_EQ(counter.configByte7x10, c.fields.byte7 * 10);
        EXPECT_EQ(counter.configByte8, c.fields.byte8);
        for (int k = 0; k < 13; ++k) EXPECT_EQ(counter.config[k], area()[k]);
        // Closing lets the next case open from a closed counter.
        ASSERT_TRUE(counter.Close());
    }
}

TEST_F(CounterTest, BytesAfterTheBlockAreIgnored) {
    area() = makeBlock();
    // Only the first 13 bytes form the block, so padding to 64 changes nothing.
    area().resize(64, 0xAB);
    EXPECT_TRUE(counter.Open(0)) << counter.lastError;
}

TEST_F(CounterTest, AnyChangedByteAfterTheHeaderFailsTheCrcComparison) {
    // Bytes 0 and 1 are left out, because a change there fails the header checks first.
    for (int at = 2; at < 11; ++at) {
        area() = makeBlock();
        area()[at] ^= 0x01;
        EXPECT_FALSE(counter.Open(0)) << "byte " << at;
        EXPECT_EQ(counter.lastError, "Invalid device configuration found!") << "byte " << at;
    }
}

TEST_F(CounterTest, CrcStoredWithSwappedBytesFailsOnlyWhenTheyDiffer) {
    area() = makeBlock();
    ASSERT_NE(area()[11], area()[12]);
    // The stored CRC has a fixed byte order, so swapping its two bytes must fail whenever they
    // differ.
    std::swap(area()[11], area()[12]);
    EXPECT_FALSE(counter.Open(0));
    EXPECT_EQ(counter.lastError, "Invalid device configuration found!");

    // A block whose two CRC bytes are equal reads the same either way.
    std::optional<std::vector<std::uint8_t>> palindromic;
    // Searches bytes 7 and 8, at most 65536 tries, for a block whose two CRC bytes are equal.
    for (int b7 = 0; b7 < 256 && !palindromic; ++b7)
        for (int b8 = 0; b8 < 256 && !palindromic; ++b8) {
            auto block = makeBlock(
                {.byte7 = static_cast<std::uint8_t>(b7), .byte8 = static_cast<std::uint8_t>(b8)});
            if (block[11] == block[12]) palindromic = block;
        }
    ASSERT_TRUE(palindromic);
    area() = *palindromic;
    std::swap(area()[11], area()[12]);
    EXPECT_TRUE(counter.Open(0)) << counter.lastError;
}

// ---- Open ----

TEST_F(CounterTest, SuccessfulOpenMakesTheCallsInOrderAndStartsSampling) {
    // A distinctive tick that Open must copy into lastTick.
    clock.setTick(123456);
    ASSERT_TRUE(counter.Open(0)) << counter.lastError;
    const std::vector<SimCall> expected = {
        SimCall::Open,           SimCall::SetLineSpeed,  SimCall::DeviceInformation,
        SimCall::ReadConfigArea, SimCall::ComPortNumber, SimCall::Purge,
        SimCall::SetLatencyTimer};
    EXPECT_EQ(driver.calls(), expected);
    EXPECT_EQ(argumentsOf(driver, SimCall::SetLineSpeed), std::vector<std::int64_t>{921600});
    EXPECT_EQ(argumentsOf(driver, SimCall::Purge), std::vector<std::int64_t>{3});
    EXPECT_EQ(argumentsOf(driver, SimCall::SetLatencyTimer),
              std::vector<std::int64_t>{d2xx::kLatencyTimerMs});
    const d2xx::Handle given = handlesOf(driver, SimCall::Open).at(0);
    EXPECT_TRUE(counter.isOpen);
    EXPECT_EQ(counter.deviceIndex, 0);
    EXPECT_NE(given, 0u);
    EXPECT_EQ(counter.handle, given);
    EXPECT_EQ(counter.lastStatus, 0u);
    // Values come from counterBridge. serial0 and serial1 are the serial's first two characters,
    // and portName is "COM" followed by the port number.
    EXPECT_EQ(counter.info.serialNumber, "VN0042");
    EXPECT_EQ(counter.info.serial0, 'V');
    EXPECT_EQ(counter.info.serial1, 'N');
    EXPECT_EQ(counter.info.model, "USB-QX770");
    EXPECT_EQ(counter.info.portNumber, 7);
    EXPECT_EQ(counter.info.portName, "COM7");
    EXPECT_EQ(counter.deviceType, 5u);
    EXPECT_EQ(counter.deviceId, 0x04036001u);
    EXPECT_EQ(counter.lastTick, 123456u);
    EXPECT_EQ(counter.total, 0u);
    EXPECT_DOUBLE_EQ(counter.totalsStart, 46000.25);
}

TEST_F(CounterTest, RevisionTwoIsAccepted) {
    area() = makeBlock({.revision = 2});
    EXPECT_TRUE(counter.Open(0)) << counter.lastError;
}

struct OpenFailure {
    const char* name;
    // The driver call made to fail; empty when the area itself is what fails.
    std::optional<SimCall> failingCall;
    std::optional<std::vector<std::uint8_t>> area;  // none: a valid block
    const char* message;
    // Expected Close calls: 0 when the driver open itself failed, as there is then nothing to
    // close.
    int closeCalls;
    // Whether DeviceInformation succeeded, which overwrites model and serialNumber.
    bool infoRead;
    // Whether the block passed the CRC and its fields were decoded before Open refused them.
    bool configDecoded;
};

// A valid block cut, or zero-padded, to size bytes.
std::vector<std::uint8_t> truncated(std::size_t size) {
    auto block = makeBlock();
    block.resize(size);
    return block;
}

// Takes the block by value and returns the changed copy, so cases can be built inline.
std::vector<std::uint8_t> withByte(std::vector<std::uint8_t> block, int at, std::uint8_t value) {
    block[static_cast<std::size_t>(at)] = value;
    return block;
}

TEST_F(CounterTest, EveryFailingStepOfOpenEndsClosedWithItsMessage) {
    // The driver steps fail in the order Open makes them. The area cases fail after the read, so
    // the information read has already landed. Format 0 with two bytes is refused on its format
    // before its size. Range or sensitivity 0 passes the CRC, is decoded, and is then refused.
    const OpenFailure cases[] = {
        {"open", SimCall::Open, {}, "Failed to open port. Device not open!", 0, false, false},
        {"line speed", SimCall::SetLineSpeed, {}, "Failed to change baud rate", 1, false, false},
        {"information",
         SimCall::DeviceInformation,
         {},
         "Failed to get device information",
         1,
         false,
         false},
        {"read",
         SimCall::ReadConfigArea,
         {},
         "Failed to read device configuration",
         1,
         true,
         false},
        {"empty area", {}, truncated(0), "No device configuration found!", 1, true, false},
        {"one byte", {}, truncated(1), "No device configuration found!", 1, true, false},
        {"format 2",
         {},
         withByte(makeBlock(), 0, 2),
         "Unknown device, update your software!",
         1,
         true,
         false},
        {"format 0, two bytes",
         {},
         std::vector<std::uint8_t>{0, 1},
         "Unknown device, update your software!",
         1,
         true,
         false},
        {"revision 0",
         {},
         withByte(makeBlock(), 1, 0),
         "Unknown device revision, update your software!",
         1,
         true,
         false},
        {"revision 3",
         {},
         withByte(makeBlock(), 1, 3),
         "Unknown device revision, update your software!",
         1,
         true,
         false},
        {"two good bytes only", {}, truncated(2), "Invalid configuration size!", 1, true, false},
        {"twelve bytes", {}, truncated(12), "Invalid configuration size!", 1, true, false},
        // The revision is judged before the size.
        {"twelve bytes, revision 3",
         {},
         withByte(truncated(12), 1, 3),
         "Unknown device revision, update your software!",
         1,
         true,
         false},
        {"bad CRC",
         {},
         withByte(makeBlock(), 12, 0),
         "Invalid device configuration found!",
         1,
         true,
         false},
        {"range 0", {}, makeBlock({.rangeMax = 0}), "Unknown configuration error!", 1, true, true},
        {"sensitivity 0",
         {},
         makeBlock({.sensitivity = 0}),
         "Unknown configuration error!",
         1,
         true,
         true},
        {"port number", SimCall::ComPortNumber, {}, "Failed to get port number", 1, true, true},
        {"reset", SimCall::Purge, {}, "Failed to reset counter. Device not open!", 1, true, true},
    };
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDriver fresh{clock};
        fresh.addBridge(counterBridge());
        TCounter probe(fresh, clock);
        // -1 makes the step fail on every try, with status 4.
        if (c.failingCall) fresh.failCall(*c.failingCall, -1, 4);
        if (c.area) fresh.bridge(0).config = *c.area;
        // A new description and serial show whether DeviceInformation reached info, since a fresh
        // counter holds empty strings there.
        fresh.bridge(0).description = "QX770 new";
        fresh.bridge(0).serial = "NEW1";

        EXPECT_FALSE(probe.Open(0));
        EXPECT_EQ(probe.lastError, c.message);
        EXPECT_FALSE(probe.isOpen);
        EXPECT_EQ(fresh.callCount(SimCall::Close), c.closeCalls);
        // SetLatencyTimer is the last step, so no failing Open reaches it.
        EXPECT_EQ(fresh.callCount(SimCall::SetLatencyTimer), 0);
        EXPECT_EQ(probe.info.model, c.infoRead ? "QX770 new" : "");
        EXPECT_EQ(probe.info.serialNumber, c.infoRead ? "NEW1" : "");
        // The port number is read just before the purge, so only a failing purge leaves COM7 set.
        EXPECT_EQ(probe.info.portName, c.failingCall == SimCall::Purge ? "COM7" : "COM?");
        if (c.configDecoded) {
            // rangeMax is bytes 2 and 3, low byte first.
            EXPECT_EQ(probe.rangeMax, fresh.bridge(0).config[2] | (fresh.bridge(0).config[3] << 8));
            EXPECT_DOUBLE_EQ(probe.deadTime, 90e-6);
            EXPECT_EQ(probe.detects, 0x84);
            EXPECT_TRUE(probe.hasSpeaker);
        } else {
            EXPECT_EQ(probe.rangeMax, 0);
            EXPECT_EQ(probe.sensitivity, 0.0);
            EXPECT_FALSE(probe.hasSpeaker);
        }
    }
}

TEST_F(CounterTest, DeviceIndexIsTakenOnceTheDriverHasOpenedTheDevice) {
    driver.addBridge(counterBridge());
    driver.addBridge(counterBridge());  // a counter at position 2
    // Open fails at the line speed, after the driver has already opened position 2 of the three
    // bridges.
    driver.failCall(SimCall::SetLineSpeed, -1, 4);
    EXPECT_FALSE(counter.Open(2));
    EXPECT_EQ(counter.deviceIndex, 2);
    EXPECT_FALSE(counter.isOpen);
    EXPECT_EQ(counter.lastStatus, 0u);  // the open call itself succeeded

    driver.clearFailures();
    driver.failCall(SimCall::Open, -1, 7);
    // Position 5 does not exist and the open itself fails with 7, so deviceIndex keeps 2 and
    // lastStatus takes 7.
    EXPECT_FALSE(counter.Open(5));
    EXPECT_EQ(counter.deviceIndex, 2);
    EXPECT_EQ(counter.lastStatus, 7u);
    EXPECT_FALSE(counter.isOpen);
}

TEST_F(CounterTest, BlockWithBadCrcIsKeptInConfigButNotDecoded) {
    area() = withByte(makeBlock(), 12, 0);
    ASSERT_FALSE(counter.Open(0));
    // The raw block is copied into config before the CRC check, even though no field is decoded.
    for (int k = 0; k < 13; ++k) EXPECT_EQ(counter.config[k], area()[k]);
    EXPECT_EQ(counter.rangeMax, 0);
}

TEST_F(CounterTest, FailingCloseReplacesTheOpenMessage) {
    const struct {
        SimCall step;
        const char* message;
    } cases[] = {
        {SimCall::SetLineSpeed, "Failed to close device"},
        {SimCall::ComPortNumber, "Failed to close device"},
        // The reset closes the device itself, then Open finds it closed.
        {SimCall::Purge, "Failed to reset counter. Device not open!"},
    };
    for (const auto& c : cases) {
        SimulatedDriver fresh{clock};
        fresh.addBridge(counterBridge());
        TCounter probe(fresh, clock);
        fresh.failCall(c.step, -1, 4);
        // Close fails with 9 throughout. Where Open closes after a failed step, the close message
        // replaces the step's.
        fresh.failCall(SimCall::Close, -1, 9);
        EXPECT_FALSE(probe.Open(0));
        // In the reset case the message ends with ". Device not open!", which Close appends when
        // it finds the counter already closed.
        EXPECT_EQ(probe.lastError, c.message);
        EXPECT_FALSE(probe.isOpen);
    }
}

TEST_F(CounterTest, FailedOpenKeepsTheFieldsOfTheDeviceBefore) {
    ASSERT_TRUE(counter.Open(0));
    ASSERT_TRUE(counter.Close());
    driver.failCall(SimCall::DeviceInformation, -1, 4);
    // DeviceInformation fails, so the new description never reaches info.
    driver.bridge(0).description = "other";
    EXPECT_FALSE(counter.Open(0));
    EXPECT_EQ(counter.info.model, "USB-QX770");
    EXPECT_EQ(counter.info.portName, "COM7");
    // 1000 and 600.0 are the fields decoded by the first, successful Open.
    EXPECT_EQ(counter.rangeMax, 1000);
    EXPECT_DOUBLE_EQ(counter.sensitivity, 600.0);
}

TEST_F(CounterTest, OpenWhileOpenClosesTheHeldDeviceFirst) {
    ASSERT_TRUE(counter.Open(0));
    const d2xx::Handle first = counter.handle;
    ASSERT_TRUE(counter.Open(0));
    // Exactly one Close, on the first handle, before the new open.
    EXPECT_EQ(handlesOf(driver, SimCall::Close), std::vector<d2xx::Handle>{first});
    EXPECT_NE(counter.handle, first);
    EXPECT_TRUE(counter.isOpen);
}

// ---- Close ----

TEST_F(CounterTest, CloseOnAClosedCounterAppendsEachTime) {
    counter.lastError = "Failed to set beep";
    // Each Close on a closed counter returns false and appends ". Device not open!" to whatever
    // lastError holds, without calling the driver.
    EXPECT_FALSE(counter.Close());
    EXPECT_FALSE(counter.Close());
    EXPECT_EQ(counter.lastError, "Failed to set beep. Device not open!. Device not open!");
    EXPECT_TRUE(driver.calls().empty());
}

TEST_F(CounterTest, CloseClearsTheSamplingStateAndKeepsTheRest) {
    counter.windowTicks = 37;
    ASSERT_TRUE(counter.Open(0));
    // Two polls with scripted counts fill the history, so that the clearing below is visible.
    driver.bridge(0).scriptedCounts = {40, 50};
    clock.advance(3000);
    counter.Poll();
    clock.advance(3000);
    counter.Poll();
    counter.units = 4;
    const d2xx::Handle handle = counter.handle;

    ASSERT_TRUE(counter.Close());
    const std::vector<d2xx::Handle> closed = handlesOf(driver, SimCall::Close);
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(closed.back(), handle);
    EXPECT_FALSE(counter.isOpen);
    EXPECT_EQ(counter.counts[0], 0u);
    EXPECT_EQ(counter.counts[1], 0u);
    EXPECT_EQ(counter.intervalsMs[0], 0u);
    EXPECT_EQ(counter.total, 0u);
    EXPECT_EQ(counter.lastTick, 0u);
    EXPECT_EQ(counter.cpm, 0.0);
    EXPECT_EQ(counter.totalsStart, 0.0);
    EXPECT_EQ(counter.lastSampleTime, 0.0);
    // Settings, the handle value and the last device's details survive the close; only the
    // sampling state is cleared.
    EXPECT_EQ(counter.windowTicks, 37);
    EXPECT_EQ(counter.units, 4);
    EXPECT_EQ(counter.handle, handle);
    EXPECT_EQ(counter.info.portName, "COM7");
    EXPECT_EQ(counter.rangeMax, 1000);

    // Reopening does not put windowTicks back to its start value of 10.
    ASSERT_TRUE(counter.Open(0));
    EXPECT_EQ(counter.windowTicks, 37);
}

TEST_F(CounterTest, CloseThatTheDriverRefusesStillLeavesTheCounterClosed) {
    ASSERT_TRUE(counter.Open(0));
    driver.failCall(SimCall::Close, -1, 4);
    EXPECT_FALSE(counter.Close());
    // The driver refused the close, yet isOpen is cleared anyway.
    EXPECT_EQ(counter.lastError, "Failed to close device");
    EXPECT_FALSE(counter.isOpen);
}

TEST(CounterLifetime, DestroyingAnOpenCounterMakesNoDriverCall) {
    os::ManualClock clock;
    SimulatedDriver driver{clock};
    driver.addBridge(counterBridge());
    auto counter = std::make_unique<TCounter>(driver, clock);
    ASSERT_TRUE(counter->Open(0));
    driver.clearCalls();
    // The destructor makes no Close call, so the driver's handle is left open.
    counter.reset();
    EXPECT_TRUE(driver.calls().empty());
}

// ---- device scan ----

struct ScanCase {
    const char* name;
    std::vector<d2xx::SimBridge> bridges;
    std::vector<std::string> names;
    std::vector<std::string> indices;
    // How many probe opens the scan closed; a bridge held by another program cannot be opened, so
    // it adds none.
    int probesClosed;
};

TEST_F(CounterTest, ScanListsTheMatchingBridges) {
    // A bridge matches when "USB-QX770" appears in its description, with case counting. A match
    // the scan can open and that has a port above 0 is listed as "COMn: USB-QX770". One it cannot
    // open, or one with port 0 or less, is listed by its plain description. deviceIndices holds
    // each match's list position as text.
    const ScanCase cases[] = {
        {"none", {}, {}, {}, 0},
        {"only the second of three matches",
         {listedBridge("FT232R USB UART", 3, false), listedBridge("USB-QX770", 4, false),
          listedBridge("Other", 5, false)},
         {"COM4: USB-QX770"},
         {"1"},
         1},
        {"held by another program: plain description",
         {listedBridge("Velnor USB-QX770 B", 4, true)},
         {"Velnor USB-QX770 B"},
         {"0"},
         0},
        {"no port: plain description",
         {listedBridge("USB-QX770", 0, false)},
         {"USB-QX770"},
         {"0"},
         1},
        {"negative port: plain description",
         {listedBridge("USB-QX770", -2, false)},
         {"USB-QX770"},
         {"0"},
         1},
        {"match is case-sensitive", {listedBridge("usb-qx770", 3, false)}, {}, {}, 0},
        {"two counters",
         {listedBridge("USB-QX770", 3, false), listedBridge("x", 1, false),
          listedBridge("USB-QX770 A", 12, false)},
         {"COM3: USB-QX770", "COM12: USB-QX770"},
         {"0", "2"},
         2},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The bridge list is replaced whole for each case, and the log is cleared so that Close
        // counts are per case.
        driver.bridges() = c.bridges;
        driver.clearCalls();
        EXPECT_EQ(counter.EnumerateDevices(), static_cast<int>(c.names.size()));
        EXPECT_EQ(counter.deviceNames.items(), c.names);
        EXPECT_EQ(counter.deviceIndices.items(), c.indices);
        EXPECT_EQ(driver.callCount(SimCall::Close), c.probesClosed);
    }
}

TEST_F(CounterTest, ScanStartsAfreshAndAFailingListLeavesItEmpty) {
    ASSERT_EQ(counter.EnumerateDevices(), 1);
    // The first scan sees the fixture's counter; a failing ListDevices must then leave both lists
    // empty rather than keep the earlier result.
    driver.failCall(SimCall::ListDevices, -1, 2);
    EXPECT_EQ(counter.EnumerateDevices(), 0);
    EXPECT_TRUE(counter.deviceNames.empty());
    EXPECT_TRUE(counter.deviceIndices.empty());
}

TEST(CounterScan, ScanReadsNoMoreRecordsThanItsBufferHolds) {
    os::ManualClock clock;
    sim_testing::OverclaimingListDriver driver{clock};
    driver.addBridge(counterBridge());
    // The driver reports 1000 more records than the bridges it holds; the scan must still stop at
    // its buffer and find the one real counter.
    driver.extraRecords = 1000;
    TCounter counter(driver, clock);
    EXPECT_EQ(counter.EnumerateDevices(), 1);
}

TEST_F(CounterTest, ScanWithNoDeviceAsksForNoList) {
    driver.bridges().clear();
    EXPECT_EQ(counter.EnumerateDevices(), 0);
    // With a count of 0, CountDevices is the scan's only call.
    EXPECT_EQ(driver.calls(), std::vector<SimCall>{SimCall::CountDevices});
}

// ---- totals, reset and speaker ----

TEST_F(CounterTest, ResetTotalsStartsFromNowOrFromTheLastPoll) {
    counter.total = 99;
    counter.ResetTotals();
    EXPECT_EQ(counter.total, 0u);
    // While closed, the start is now.
    EXPECT_DOUBLE_EQ(counter.totalsStart, clock.now());

    ASSERT_TRUE(counter.Open(0));
    clock.setNow(46001.0);
    counter.ResetTotals();  // open, no poll yet
    EXPECT_DOUBLE_EQ(counter.totalsStart, 46001.0);

    driver.bridge(0).scriptedCounts = {7};
    clock.setNow(46002.0);
    ASSERT_TRUE(counter.Poll());
    clock.setNow(46003.0);
    counter.ResetTotals();
    EXPECT_EQ(counter.total, 0u);
    // After a poll, the start is the poll's time, 46002, not now, 46003.
    EXPECT_DOUBLE_EQ(counter.totalsStart, 46002.0);
    EXPECT_EQ(driver.callCount(SimCall::Purge), 2);  // open and poll only
}

TEST_F(CounterTest, ResetCounterEmptiesTheHistoriesEvenWhenClosed) {
    counter.counts[3] = 8;
    counter.intervalsMs[199] = 3000;
    counter.total = 5;
    // While closed, the call fails, but the count and interval histories are cleared anyway; the
    // total is left alone.
    EXPECT_FALSE(counter.ResetCounter());
    EXPECT_EQ(counter.lastError, "Device not open!");
    EXPECT_EQ(counter.counts[3], 0u);
    EXPECT_EQ(counter.intervalsMs[199], 0u);
    EXPECT_EQ(counter.total, 5u);
    EXPECT_TRUE(driver.calls().empty());
}

TEST_F(CounterTest, ResetCounterRestartsTheSampleClock) {
    ASSERT_TRUE(counter.Open(0));
    driver.bridge(0).scriptedCounts = {10};
    clock.advance(3000);
    ASSERT_TRUE(counter.Poll());
    clock.advance(1234);
    ASSERT_TRUE(counter.ResetCounter());
    // The sample clock restarts at the tick of the reset, 1234 ms after the poll.
    EXPECT_EQ(counter.lastTick, clock.tickCount());
    EXPECT_EQ(counter.counts[0], 0u);
    // The total and cpm from the poll survive the reset.
    EXPECT_EQ(counter.total, 10u);
    EXPECT_GT(counter.cpm, 0.0);

    driver.failCall(SimCall::Purge, -1, 4);
    EXPECT_FALSE(counter.ResetCounter());
    EXPECT_EQ(counter.lastError, "Failed to reset counter");
    // A failing purge ends with the device closed.
    EXPECT_FALSE(counter.isOpen);
}

struct BeepCase {
    const char* name;
    bool open;
    // Flags for the block: 0x80 gives a speaker, 0x04 does not.
    std::uint8_t flags;
    bool on;
    std::optional<SimCall> failing;
    bool result;
    const char* message;
    bool openAfter;
    std::optional<SimCall> speakerCall;
};

TEST_F(CounterTest, SetBeep) {
    // A driver failure on the speaker call closes the counter. A counter without a speaker refuses
    // without any driver call and stays open.
    const BeepCase cases[] = {
        {"closed", false, 0x80, true, {}, false, "Device not open!", false, {}},
        {"no speaker", true, 0x04, true, {}, false, "Device does not have a speaker.", true, {}},
        {"no speaker, off",
         true,
         0x04,
         false,
         {},
         false,
         "Device does not have a speaker.",
         true,
         {}},
        {"on", true, 0x80, true, {}, true, "", true, SimCall::SpeakerOn},
        {"off", true, 0x80, false, {}, true, "", true, SimCall::SpeakerOff},
        {"on fails", true, 0x80, true, SimCall::SpeakerOn, false, "Failed to set beep", false,
         SimCall::SpeakerOn},
        {"off fails", true, 0x80, false, SimCall::SpeakerOff, false, "Failed to set beep", false,
         SimCall::SpeakerOff},
    };
    for (const BeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDriver fresh{clock};
        fresh.addBridge(counterBridge());
        TCounter probe(fresh, clock);
        fresh.bridge(0).config = makeBlock({.flags = c.flags});
        if (c.open) {
            ASSERT_TRUE(probe.Open(0));
        }
        if (c.failing) fresh.failCall(*c.failing, -1, 6);
        // Clearing after Open leaves the speaker call, if one is made, first in the log.
        fresh.clearCalls();
        EXPECT_EQ(probe.SetBeep(c.on), c.result);
        EXPECT_EQ(probe.lastError, c.message);
        EXPECT_EQ(probe.isOpen, c.openAfter);
        if (c.speakerCall) {
            ASSERT_FALSE(fresh.calls().empty());
            EXPECT_EQ(fresh.calls().front(), *c.speakerCall);
            // lastStatus holds the failing call's status, 6, or 0 after success.
            EXPECT_EQ(probe.lastStatus, c.failing ? 6u : 0u);
        } else {
            EXPECT_TRUE(fresh.calls().empty());
        }
    }
}

}  // namespace
