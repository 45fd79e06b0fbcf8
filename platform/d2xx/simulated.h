#pragma once
/// @file
/// The simulated counter: a driver whose bridges, configuration areas, counts and failures are
/// scripted. For people it stands in for one attached counter with a realistic background rate.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clock.h"
#include "driver.h"

namespace d2xx {

/// One simulated bridge.
struct SimBridge {
    std::string description = "USB-QX770";
    std::string serial = "VN000001";
    std::int32_t port = 3;               ///< COM port number; 0 or less: none
    std::vector<std::uint8_t> config;    ///< stored configuration area (any length)
    bool hasSpeakerSwitch = true;        ///< informational; the switch calls succeed anyway
    bool heldByOtherProgram = false;     ///< open() fails
    bool unplugged = false;              ///< not listed; calls on its handle fail
    /// Counts returned by successive queueStatus() calls; when empty, ratePerMinute applies.
    std::deque<std::uint32_t> scriptedCounts;
    /// Poisson rate of counts against the clock's tick count (counts per minute).
    double ratePerMinute = 0.0;
};

/// Names of the calls, as used in failure scripts and the call log.
enum class SimCall {
    CountDevices, ListDevices, Open, ComPortNumber, Close, SetLineSpeed, DeviceInformation,
    ReadConfigArea, QueueStatus, Purge, SpeakerOn, SpeakerOff, SetOpenMode
};

class SimulatedDriver : public Driver {
public:
    explicit SimulatedDriver(os::Clock& clock, std::uint32_t seed = 1);

    /// A valid 13-byte configuration block (CRC-16/ARC in bytes 11..12, little-endian).
    static std::vector<std::uint8_t> makeConfig(std::uint16_t rangeMax = 1000,
                                                std::uint16_t sensitivityHundredths = 1000,
                                                std::uint8_t deadTimeUs = 90,
                                                std::uint8_t flags = 0x84,
                                                std::int8_t accuracy = 15,
                                                std::uint8_t revision = 1);

    /// The counter people see: one "USB-QX770" with a valid block, a speaker and a background
    /// rate of about 30 counts per minute.
    static SimBridge typicalCounter();

    std::vector<SimBridge>& bridges() { return bridges_; }
    SimBridge& bridge(std::size_t i) { return bridges_.at(i); }
    void addBridge(SimBridge bridge) { bridges_.push_back(std::move(bridge)); }

    /// Makes every following call of that kind fail with status 4 (times < 0: for ever), or only
    /// the next `times` calls.
    void failCall(SimCall call, int times = -1);
    void clearFailures();

    /// Every call made, in order.
    const std::vector<SimCall>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    int callCount(SimCall call) const;
    /// Speaker state of each bridge as last switched (false before any switch).
    bool speakerOn(std::size_t bridgeIndex) const;
    /// Handles currently open.
    std::size_t openHandles() const { return open_.size(); }

    Status countDevices(std::uint32_t* count) override;
    Status listDevices(std::uint8_t* records, std::uint32_t* count) override;
    Status open(std::int32_t position, Handle* handle) override;
    Status comPortNumber(Handle handle, std::int32_t* port) override;
    Status close(Handle handle) override;
    Status setLineSpeed(Handle handle, std::uint32_t baud) override;
    Status deviceInformation(Handle handle, std::uint32_t* type, std::uint32_t* id, char* serial,
                             char* description, void* reserved) override;
    Status readConfigArea(Handle handle, std::uint8_t* buffer, std::uint32_t size,
                          std::uint32_t* bytesRead) override;
    Status queueStatus(Handle handle, std::uint32_t* waiting) override;
    Status purge(Handle handle, std::uint32_t mask) override;
    Status speakerOn(Handle handle) override;
    Status speakerOff(Handle handle) override;
    Status setOpenMode(Handle handle, std::uint32_t mode) override;

private:
    // Implementation's choice; sketch only.
    os::Clock& clock_;
    std::vector<SimBridge> bridges_;
    std::vector<SimCall> calls_;
    // ... failures, open handles -> bridge position (listed positions skip unplugged bridges),
    // last purge tick per handle, speaker states, random engine
    std::set<Handle> open_;
};

}  // namespace d2xx
