#pragma once
/// @file
/// The simulated counter: a driver whose bridges, configuration areas, counts and failures are
/// scripted. For people it stands in for one attached counter with a realistic background rate.
///
/// Positions given to open() and the records of listDevices() count the bridges that are plugged
/// in, in the order of bridges(). Each successful open() gives a new handle, never reused. A call
/// on a handle that is not open, or whose bridge has been unplugged since, fails; close() of such
/// a handle fails too but releases it.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "clock.h"
#include "driver.h"

namespace d2xx {

/// One simulated bridge.
struct SimBridge {
    /// A simulated bridge says that it is one, so that it cannot be taken for a counter.
    std::string description = "USB-QX770 (simulated)";
    std::string serial = "VN000001";
    std::int32_t port = 3;             ///< COM port number; 0 or less: none
    std::vector<std::uint8_t> config;  ///< stored configuration area (any length)
    bool hasSpeakerSwitch = true;      ///< informational; the switch calls succeed anyway
    bool heldByOtherProgram = false;   ///< open() fails
    bool unplugged = false;            ///< not listed; calls on its handle fail
    /// Counts returned by successive queueStatus() calls, one each, whatever was purged; when
    /// empty, ratePerMinute applies.
    std::deque<std::uint32_t> scriptedCounts;
    /// Poisson rate of counts against the clock's tick count (counts per minute). The counts
    /// accumulate in a handle's queue from its open() or its last purge() of the receive queue
    /// (mask bit 0, as in kPurgeAll) on.
    double ratePerMinute = 0.0;
};

/// Names of the calls, as used in failure scripts and the call log.
enum class SimCall {
    CountDevices,
    ListDevices,
    Open,
    ComPortNumber,
    Close,
    SetLineSpeed,
    DeviceInformation,
    ReadConfigArea,
    QueueStatus,
    Purge,
    SpeakerOn,
    SpeakerOff,
    SetLatencyTimer
};

/// One call in the log.
struct SimCallRecord {
    SimCall call;
    /// The handle the call was made on; for open() the handle it gave (0 when it failed); 0 for
    /// countDevices() and listDevices().
    Handle handle = 0;
    /// The call's number: open()'s position, the line speed, the purge mask, the latency in
    /// milliseconds; 0 for the other calls.
    std::int64_t argument = 0;
    bool operator==(const SimCallRecord&) const = default;
};

class SimulatedDriver : public Driver {
  public:
    /// Status of a call made to fail by failCall() when it names none.
    static constexpr Status kScriptedFailure = 4;

    /// The clock drives the Poisson counts; the seed makes them repeatable.
    explicit SimulatedDriver(os::Clock& clock, std::uint32_t seed = 1);

    /// A valid 13-byte configuration block: format 1, the revision, range maximum (mR/hr) and
    /// sensitivity word little-endian, dead time, two zero bytes, flags, accuracy, then the
    /// CRC-16/ARC of bytes 0..10 in bytes 11..12, little-endian.
    static std::vector<std::uint8_t> makeConfig(std::uint16_t rangeMax = 1000,
                                                std::uint16_t sensitivityHundredths = 1000,
                                                std::uint8_t deadTimeUs = 90,
                                                std::uint8_t flags = 0x84,
                                                std::int8_t accuracy = 15,
                                                std::uint8_t revision = 1);

    /// The counter people see: one "USB-QX770 (simulated)", serial "VN3A0042" on port 3, with
    /// makeConfig()'s block (speaker, range 1000 mR/hr, 600 cpm per mR/hr, 90 us dead time) and a
    /// background rate of 30 counts per minute.
    static SimBridge typicalCounter();

    std::vector<SimBridge>& bridges() { return bridges_; }
    SimBridge& bridge(std::size_t i) { return bridges_.at(i); }
    void addBridge(SimBridge bridge) { bridges_.push_back(std::move(bridge)); }

    /// Makes every following call of that kind fail with `status` (times < 0: for ever), or only
    /// the next `times` calls. A failing call has no other effect; it is still logged.
    void failCall(SimCall call, int times = -1, Status status = kScriptedFailure);
    void clearFailures();

    /// The calls kept in the log: at most this many, the latest.
    static constexpr std::size_t kCallLogLength = 4096;
    /// The latest calls made since the last clearCalls(), in order, at most kCallLogLength.
    std::vector<SimCall> calls() const;
    /// The same calls with their handles and arguments.
    std::vector<SimCallRecord> callRecords() const { return {calls_.begin(), calls_.end()}; }
    void clearCalls();
    /// Calls of that kind made since the last clearCalls(), all of them counted.
    int callCount(SimCall call) const;
    /// Speaker state of a bridge as last switched (false before any switch).
    bool speakerState(std::size_t bridgeIndex) const;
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
    Status setLatencyTimer(Handle handle, std::uint32_t milliseconds) override;

  private:
    /// What the driver keeps for one open handle.
    struct OpenHandle {
        std::size_t bridge;       ///< index into bridges_
        std::uint32_t waiting;    ///< counts drawn so far and not yet purged
        std::uint32_t drawnUpTo;  ///< tick count up to which counts have been drawn
    };

    /// What failCall() scripted for one kind of call.
    struct Failure {
        int left;  ///< calls left to fail; negative: for ever
        Status status;
    };

    /// Logs the call; the scripted failure status when that call is to fail, else kOk.
    Status enter(SimCall call, Handle handle = 0, std::int64_t argument = 0);
    /// Index into bridges_ of the n-th bridge that is plugged in.
    std::optional<std::size_t> bridgeAtPosition(std::int32_t position) const;
    /// The handle's record when it is open and its bridge still plugged in, else null.
    OpenHandle* usable(Handle handle);
    std::uint32_t drawCounts(double ratePerMinute, std::uint32_t elapsedMs);

    os::Clock& clock_;
    std::mt19937 random_;
    std::vector<SimBridge> bridges_;
    std::deque<SimCallRecord> calls_;
    std::map<SimCall, int> callCounts_;
    std::map<SimCall, Failure> failures_;
    std::map<Handle, OpenHandle> open_;
    std::map<std::size_t, bool> speakers_;
    Handle nextHandle_ = 0x100;
};

}  // namespace d2xx
