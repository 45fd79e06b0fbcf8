#pragma once
/// @file
/// The counter bridge's driver interface: thirteen calls, each returning a status (0 is success).

#include <cstdint>
#include <memory>
#include <string>

#include "clock.h"

namespace d2xx {

using Status = std::uint32_t;
using Handle = std::uint32_t;  ///< opaque; written by open()

constexpr Status kOk = 0;
constexpr std::uint32_t kListRecordSize = 100;        ///< one record of listDevices()
constexpr std::uint32_t kListDescriptionOffset = 32;  ///< zero-terminated description in a record
constexpr std::uint32_t kSerialBufferSize = 16;
constexpr std::uint32_t kDescriptionBufferSize = 64;
constexpr std::uint32_t kConfigAreaSize = 64;
constexpr std::uint32_t kPurgeAll = 3;
constexpr std::uint32_t kLineSpeed = 921600;
/// The bridge's latency timer in milliseconds, which the counter asks for at the end of every
/// open and the driver of real bridges sizes its reading with: 16, as the chip starts with.
constexpr std::uint32_t kLatencyTimerMs = 16;

class Driver {
  public:
    virtual ~Driver() = default;
    /// Number of attached bridges.
    virtual Status countDevices(std::uint32_t* count) = 0;
    /// Fills up to *count records of kListRecordSize bytes; sets *count to the records filled.
    virtual Status listDevices(std::uint8_t* records, std::uint32_t* count) = 0;
    virtual Status open(std::int32_t position, Handle* handle) = 0;
    virtual Status comPortNumber(Handle handle, std::int32_t* port) = 0;
    virtual Status close(Handle handle) = 0;
    virtual Status setLineSpeed(Handle handle, std::uint32_t baud) = 0;
    /// Serial number into a 16-byte buffer, description into a 64-byte one, both zero-terminated.
    virtual Status deviceInformation(Handle handle, std::uint32_t* type, std::uint32_t* id,
                                     char* serial, char* description, void* reserved) = 0;
    /// Reads the start of the stored configuration area.
    virtual Status readConfigArea(Handle handle, std::uint8_t* buffer, std::uint32_t size,
                                  std::uint32_t* bytesRead) = 0;
    /// Bytes waiting in the receive queue: one per detected count.
    virtual Status queueStatus(Handle handle, std::uint32_t* waiting) = 0;
    virtual Status purge(Handle handle, std::uint32_t mask) = 0;
    virtual Status speakerOn(Handle handle) = 0;
    virtual Status speakerOff(Handle handle) = 0;
    /// Sets how long the bridge holds received bytes before it sends them on, in milliseconds.
    /// Called once at the end of every successful open; its status is not read.
    virtual Status setLatencyTimer(Handle handle, std::uint32_t milliseconds) = 0;
};

/// Most simulated counters "sim:N" may ask for.
constexpr int kMaxSimulatedCounters = 16;

/// Loads the driver that the environment variable VELNOR_D2XX names: unset, empty or "ftdi" gives
/// the driver of real bridges over libftdi1; "sim" the simulated driver with one typical counter,
/// "sim:N" one with N typical counters on ports 3, 4, ... (N from 0 to kMaxSimulatedCounters).
/// Returns null and sets error when the value is unknown or N out of range. The simulated counts
/// are seeded from the time and read the given clock for their rate.
std::unique_ptr<Driver> loadDriver(os::Clock& clock, std::string& error);

}  // namespace d2xx
