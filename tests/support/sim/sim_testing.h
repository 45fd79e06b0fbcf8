#pragma once
/// @file
/// Scripting of the simulated driver for the counter's tests: configuration blocks with every
/// field chosen, the counter bridge they open, and the arguments the call log holds.

#include <cstdint>
#include <string>
#include <vector>

#include "crc16.h"
#include "simulated.h"

namespace sim_testing {

/// The fields of a configuration block; the defaults make a valid block with two bytes (7 and 8)
/// that are not zero.
struct BlockFields {
    std::uint8_t revision = 1;
    std::uint16_t rangeMax = 1000;
    std::uint16_t sensitivity = 1000;  // hundredths of a count per second per mR/hr
    std::uint8_t deadTimeUs = 90;
    std::uint8_t byte7 = 5;
    std::uint8_t byte8 = 6;
    std::uint8_t flags = 0x84;
    std::uint8_t accuracy = 15;
};

/// Writes the CRC of bytes 0..10 into bytes 11..12 of a block of at least 13 bytes.
inline void sealBlock(std::vector<std::uint8_t>& block) {
    const std::uint16_t crc = d2xx::Crc16Arc(block.data(), 11);
    block[11] = static_cast<std::uint8_t>(crc & 0xFF);
    block[12] = static_cast<std::uint8_t>(crc >> 8);
}

/// A 13-byte block with its CRC.
inline std::vector<std::uint8_t> makeBlock(const BlockFields& f = {}) {
    std::vector<std::uint8_t> block =
        d2xx::SimulatedDriver::makeConfig(f.rangeMax, f.sensitivity, f.deadTimeUs, f.flags,
                                          static_cast<std::int8_t>(f.accuracy), f.revision);
    block[7] = f.byte7;
    block[8] = f.byte8;
    sealBlock(block);
    return block;
}

/// A listed bridge: its description, COM port (0: none) and whether another program holds it.
inline d2xx::SimBridge listedBridge(std::string description, std::int32_t port = 7,
                                    bool held = false) {
    d2xx::SimBridge bridge;
    bridge.description = std::move(description);
    bridge.port = port;
    bridge.heldByOtherProgram = held;
    return bridge;
}

/// The counter the tests open: "USB-QX770", serial "VN0042", on COM7, holding the block given.
inline d2xx::SimBridge counterBridge(std::vector<std::uint8_t> config = makeBlock()) {
    d2xx::SimBridge bridge = listedBridge("USB-QX770");
    bridge.serial = "VN0042";
    bridge.config = std::move(config);
    return bridge;
}

/// One field of the logged calls of one kind, in order.
template <typename T>
std::vector<T> fieldOfCalls(const d2xx::SimulatedDriver& driver, d2xx::SimCall call,
                            T d2xx::SimCallRecord::*field) {
    std::vector<T> values;
    for (const d2xx::SimCallRecord& record : driver.callRecords())
        if (record.call == call) values.push_back(record.*field);
    return values;
}

/// The arguments of the logged calls of one kind, in order.
inline std::vector<std::int64_t> argumentsOf(const d2xx::SimulatedDriver& driver,
                                             d2xx::SimCall call) {
    return fieldOfCalls(driver, call, &d2xx::SimCallRecord::argument);
}

/// The handles of the logged calls of one kind, in order.
inline std::vector<d2xx::Handle> handlesOf(const d2xx::SimulatedDriver& driver,
                                           d2xx::SimCall call) {
    return fieldOfCalls(driver, call, &d2xx::SimCallRecord::handle);
}

/// A driver whose list answer claims `extraRecords` more records than it filled.
class OverclaimingListDriver : public d2xx::SimulatedDriver {
  public:
    using SimulatedDriver::SimulatedDriver;
    std::uint32_t extraRecords = 0;

    d2xx::Status listDevices(std::uint8_t* records, std::uint32_t* count) override {
        const d2xx::Status status = SimulatedDriver::listDevices(records, count);
        if (status == d2xx::kOk) *count += extraRecords;
        return status;
    }
};

}  // namespace sim_testing
