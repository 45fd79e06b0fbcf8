/*
 * Stands in for the d2xx driver in device tests. Each override passes through answer, which
 * appends the call to log and returns the status stored in failing for that call, or kOk. Tests
 * set up the bridge list, serial, description, config area and queued queueStatus answers before
 * the code under test runs. Afterwards they inspect log, closedHandles and the recorded lineSpeed,
 * purgeMask and openMode. makeBlock and sealBlock build the 13-byte config area that
 * readConfigArea returns, with its CRC in the last two bytes.
 */
#pragma once
// A bridge driver whose every call can be made to fail and which logs the calls it gets.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crc16.h"
#include "driver.h"

namespace testing_device {

// There is one value per overridden driver method; both log and failing are keyed on it.
enum class Call {
    CountDevices,
    ListDevices,
    Open,
    ComPort,
    Close,
    LineSpeed,
    DeviceInfo,
    ReadConfig,
    QueueStatus,
    Purge,
    SpeakerOn,
    SpeakerOff,
    LatencyTimer
};

// Fields appear in the order makeBlock lays them out, and each 16-bit field takes two bytes, low
// byte first.
struct BlockFields {
    std::uint8_t format = 1;
    std::uint8_t revision = 1;
    std::uint16_t rangeMax = 1000;
    std::uint16_t sensitivity = 1000;  // hundredths of a count per second per mR/hr
    std::uint8_t deadTimeUs = 90;
    std::uint8_t byte7 = 5;
    std::uint8_t byte8 = 6;
    std::uint8_t flags = 0x84;
    std::uint8_t accuracy = 15;
};

// The CRC from d2xx::Crc16Arc over bytes 0 to 10 goes into bytes 11 and 12, low byte first, so the
// block must hold at least 13 bytes. Changing any field byte after this call leaves the stored CRC
// stale until the block is sealed again.
inline void sealBlock(std::vector<std::uint8_t>& block) {
    const std::uint16_t crc = d2xx::Crc16Arc(block.data(), 11);
    block[11] = static_cast<std::uint8_t>(crc & 0xFF);
    block[12] = static_cast<std::uint8_t>(crc >> 8);
}

/// A 13-byte block with its CRC.
inline std::vector<std::uint8_t> makeBlock(const BlockFields& f = {}) {
    // For example, rangeMax 1000 (0x03E8) becomes bytes 0xE8 then 0x03. The two trailing zeros are
    // placeholders that sealBlock overwrites.
    std::vector<std::uint8_t> block = {f.format,
                                       f.revision,
                                       static_cast<std::uint8_t>(f.rangeMax & 0xFF),
                                       static_cast<std::uint8_t>(f.rangeMax >> 8),
                                       static_cast<std::uint8_t>(f.sensitivity & 0xFF),
                                       static_cast<std::uint8_t>(f.sensitivity >> 8),
                                       f.deadTimeUs,
                                       f.byte7,
                                       f.byte8,
                                       f.flags,
                                       f.accuracy,
                                       0,
                                       0};
    sealBlock(block);
    return block;
}

class FakeDriver : public d2xx::Driver {
  public:
    // Bridges in list order: description, port (0: none), held by another program.
    struct Bridge {
        std::string description;
        std::int32_t port = 7;
        // When set, open at this position returns status 3 without giving out a handle.
        bool held = false;
    };
    std::vector<Bridge> bridges = {{"USB-QX770", 7, false}};
    std::uint32_t extraListed = 0;  // records listDevices claims beyond those it was asked for

    std::string serial = "VN0042";
    std::string description = "USB-QX770";
    // Tests may resize or corrupt this area. readConfigArea copies it as it stands, without
    // sealing it again.
    std::vector<std::uint8_t> area = makeBlock();
    // This is the port reported when the opened position lies outside bridges.
    std::int32_t port = 7;
    std::deque<std::uint32_t> waiting;  // successive queueStatus answers; 0 when empty

    std::map<Call, d2xx::Status> failing;  // calls that answer with this status
    // Failing calls are logged too, so count includes them.
    std::vector<Call> log;
    // Every handle passed to close is recorded here, even when close is made to fail.
    std::vector<d2xx::Handle> closedHandles;
    // Each successful open takes the next value: 0x51, then 0x52, and so on.
    d2xx::Handle nextHandle = 0x51;

    int count(Call call) const {
        return static_cast<int>(std::count(log.begin(), log.end(), call));
    }

    // The count is written before the status is chosen, so the caller sees it even when this call
    // is made to fail.
    d2xx::Status countDevices(std::uint32_t* n) override {
        *n = static_cast<std::uint32_t>(bridges.size());
        return answer(Call::CountDevices);
    }
    d2xx::Status listDevices(std::uint8_t* records, std::uint32_t* n) override {
        // A failing list returns before touching records or *n.
        if (const d2xx::Status s = answer(Call::ListDevices)) return s;
        // For example, *n = 4 with one bridge and extraListed = 2 fills one record and reports 3.
        const std::uint32_t filled = std::min<std::uint32_t>(*n, bridges.size());
        for (std::uint32_t i = 0; i < filled; ++i) {
            std::uint8_t* record = records + i * d2xx::kListRecordSize;
            // The 0xEE fill marks bytes that the description does not cover. A description too
            // long for the record is cut off without its terminating NUL.
            std::memset(record, 0xEE, d2xx::kListRecordSize);
            const std::string& text = bridges[i].description;
            std::memcpy(record + d2xx::kListDescriptionOffset, text.c_str(),
                        std::min<std::size_t>(
                            text.size() + 1, d2xx::kListRecordSize - d2xx::kListDescriptionOffset));
        }
        *n = filled + extraListed;
        return d2xx::kOk;
    }
    d2xx::Status open(std::int32_t position, d2xx::Handle* handle) override {
        // The failure check comes first, so a call made to fail never reaches the held check.
        if (const d2xx::Status s = answer(Call::Open)) return s;
        if (position >= 0 && static_cast<std::size_t>(position) < bridges.size() &&
            bridges[static_cast<std::size_t>(position)].held)
            return 3;
        // Remembering the position lets comPortNumber report that bridge's port.
        openedPosition = position;
        *handle = nextHandle++;
        return d2xx::kOk;
    }
    d2xx::Status comPortNumber(d2xx::Handle, std::int32_t* p) override {
        if (const d2xx::Status s = answer(Call::ComPort)) return s;
        // Before any successful open, openedPosition is -1, so the plain port field is used.
        if (openedPosition >= 0 && static_cast<std::size_t>(openedPosition) < bridges.size())
            *p = bridges[static_cast<std::size_t>(openedPosition)].port;
        else
            *p = port;
        return d2xx::kOk;
    }
    d2xx::Status close(d2xx::Handle handle) override {
        closedHandles.push_back(handle);
        return answer(Call::Close);
    }
    d2xx::Status setLineSpeed(d2xx::Handle, std::uint32_t baud) override {
        // The speed is recorded before answering, so it is kept even when the call fails.
        lineSpeed = baud;
        return answer(Call::LineSpeed);
    }
    d2xx::Status deviceInformation(d2xx::Handle, std::uint32_t* type, std::uint32_t* id,
                                   char* serialOut, char* descriptionOut, void*) override {
        if (const d2xx::Status s = answer(Call::DeviceInfo)) return s;
        *type = 5;
        *id = 0x04036001;
        // snprintf truncates to the buffer sizes and always terminates the strings.
        std::snprintf(serialOut, d2xx::kSerialBufferSize, "%s", serial.c_str());
        std::snprintf(descriptionOut, d2xx::kDescriptionBufferSize, "%s", description.c_str());
        return d2xx::kOk;
    }
    d2xx::Status readConfigArea(d2xx::Handle, std::uint8_t* buffer, std::uint32_t size,
                                std::uint32_t* bytesRead) override {
        if (const d2xx::Status s = answer(Call::ReadConfig)) return s;
        // For example, a request of 8 bytes from the 13-byte area copies 8 and reports 8, while a
        // request of 64 copies and reports 13.
        const std::size_t n = std::min<std::size_t>(size, area.size());
        std::copy(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        *bytesRead = static_cast<std::uint32_t>(n);
        return d2xx::kOk;
    }
    d2xx::Status queueStatus(d2xx::Handle, std::uint32_t* n) override {
        // A failing call returns before the front entry is popped, so queued answers are only used
        // up by successful calls.
        if (const d2xx::Status s = answer(Call::QueueStatus)) return s;
        *n = 0;
        if (!waiting.empty()) {
            *n = waiting.front();
            waiting.pop_front();
        }
        return d2xx::kOk;
    }
    d2xx::Status purge(d2xx::Handle, std::uint32_t mask) override {
        purgeMask = mask;
        return answer(Call::Purge);
    }
    d2xx::Status speakerOn(d2xx::Handle) override { return answer(Call::SpeakerOn); }
    d2xx::Status speakerOff(d2xx::Handle) override { return answer(Call::SpeakerOff); }
    d2xx::Status setLatencyTimer(d2xx::Handle, std::uint32_t mode) override {
        // The mode is stored before answering, so it is recorded even when the call is made to
        // fail.
        openMode = mode;
        return answer(Call::LatencyTimer);
    }

    std::uint32_t lineSpeed = 0;
    std::uint32_t purgeMask = 0;
    std::uint32_t openMode = 0;

  private:
    // A status in failing stays in force for every later call of that kind until the test removes
    // it.
    d2xx::Status answer(Call call) {
        log.push_back(call);
        const auto it = failing.find(call);
        return it == failing.end() ? d2xx::kOk : it->second;
    }
    // This is set only by a successful open.
    std::int32_t openedPosition = -1;
};

}  // namespace testing_device
