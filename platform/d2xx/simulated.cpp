/*
 * Scripts a driver over a list of simulated bridges. Every call first goes through enter(), which
 * logs it and may return a scripted failure before the call has any other effect. Calls on a
 * handle then go through usable(), which maps an open handle to an index into bridges_.
 * queueStatus() either pops a scripted count or draws Poisson counts for the ticks elapsed since
 * the handle's last draw. purge() of the receive side restarts that accumulation.
 */
#include "simulated.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "crc16.h"

namespace d2xx {

namespace {

// The same values as FtdiDriver's statuses of the same names.
constexpr Status kInvalidHandle = 1;
constexpr Status kDeviceNotFound = 2;

constexpr std::uint32_t kPurgeReceive = 1;  // the receive queue's bit of a purge mask

constexpr std::uint32_t kDeviceType = 5;
// Laid out as vendor << 16 | product, with the vendor 0x0403 in the high half.
constexpr std::uint32_t kDeviceId = 0x04036001;

// Copies text zero-terminated into a buffer of `size` bytes, cutting it to fit.
void copyText(const std::string& text, char* buffer, std::size_t size) {
    // `size` must be at least 1. Text of "abc" in an 8-byte buffer copies 3 bytes and zero-fills
    // the other 5, so the result is always terminated.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    std::memset(buffer + n, 0, size - n);
}

}  // namespace

SimulatedDriver::SimulatedDriver(os::Clock& clock, std::uint32_t seed)
    : clock_(clock), random_(seed) {}

std::vector<std::uint8_t> SimulatedDriver::makeConfig(std::uint16_t rangeMax,
                                                      std::uint16_t sensitivityHundredths,
                                                      std::uint8_t deadTimeUs, std::uint8_t flags,
                                                      std::int8_t accuracy, std::uint8_t revision) {
    // Eleven bytes, indices 0 to 10. Bytes 7 and 8 stay zero. The CRC below covers all eleven,
    // giving 13 bytes in all.
    std::vector<std::uint8_t> block = {
        1,
        revision,
        static_cast<std::uint8_t>(rangeMax & 0xFF),
        static_cast<std::uint8_t>(rangeMax >> 8),
        static_cast<std::uint8_t>(sensitivityHundredths & 0xFF),
        static_cast<std::uint8_t>(sensitivityHundredths >> 8),
        deadTimeUs,
        0,
        0,
        flags,
        static_cast<std::uint8_t>(accuracy),
    };
    const std::uint16_t crc = Crc16Arc(block.data(), block.size());
    block.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    block.push_back(static_cast<std::uint8_t>(crc >> 8));
    return block;
}

SimBridge SimulatedDriver::typicalCounter() {
    SimBridge bridge;
    bridge.description = "USB-QX770 (simulated)";
    bridge.serial = "VN3A0042";
    bridge.port = 3;
    bridge.config = makeConfig();
    bridge.hasSpeakerSwitch = true;
    bridge.ratePerMinute = 30.0;
    return bridge;
}

void SimulatedDriver::failCall(SimCall call, int times, Status status) {
    // times == 0 cancels the script for that call, so no Failure with zero calls left is ever
    // stored.
    if (times == 0)
        failures_.erase(call);
    else
        failures_[call] = Failure{times, status};
}

void SimulatedDriver::clearFailures() {
    failures_.clear();
}

std::vector<SimCall> SimulatedDriver::calls() const {
    std::vector<SimCall> kinds;
    kinds.reserve(calls_.size());
    for (const SimCallRecord& record : calls_) kinds.push_back(record.call);
    return kinds;
}

void SimulatedDriver::clearCalls() {
    calls_.clear();
    // Both the bounded log and the unbounded counts restart here.
    callCounts_.clear();
}

int SimulatedDriver::callCount(SimCall call) const {
    const auto it = callCounts_.find(call);
    return it == callCounts_.end() ? 0 : it->second;
}

bool SimulatedDriver::speakerState(std::size_t bridgeIndex) const {
    const auto it = speakers_.find(bridgeIndex);
    // Indexed by bridge, not handle, so the state outlives close() and is shared by every handle
    // on that bridge.
    return it != speakers_.end() && it->second;
}

Status SimulatedDriver::enter(SimCall call, Handle handle, std::int64_t argument) {
    // Drops the oldest record once the log holds kCallLogLength. callCounts_ keeps counting
    // without limit.
    if (calls_.size() == kCallLogLength) calls_.pop_front();
    calls_.push_back(SimCallRecord{call, handle, argument});
    ++callCounts_[call];
    const auto it = failures_.find(call);
    if (it == failures_.end()) return kOk;
    const Status status = it->second.status;
    // A negative `left` never changes, so the failure stays for ever. With failCall(Open, 2), two
    // opens return the status and the entry is erased, so the third open succeeds.
    if (it->second.left > 0 && --it->second.left == 0) failures_.erase(it);
    return status;
}

std::optional<std::size_t> SimulatedDriver::bridgeAtPosition(std::int32_t position) const {
    // Unplugged bridges are skipped. For bridges [unplugged, B, C], position 1 gives index 2.
    if (position < 0) return std::nullopt;
    std::int32_t seen = 0;
    for (std::size_t i = 0; i < bridges_.size(); ++i) {
        if (bridges_[i].unplugged) continue;
        if (seen++ == position) return i;
    }
    return std::nullopt;
}

SimulatedDriver::OpenHandle* SimulatedDriver::usable(Handle handle) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return nullptr;
    const std::size_t bridge = it->second.bridge;
    // A handle whose bridge was unplugged, or removed from bridges_, counts as unusable.
    if (bridge >= bridges_.size() || bridges_[bridge].unplugged) return nullptr;
    return &it->second;
}

std::uint32_t SimulatedDriver::drawCounts(double ratePerMinute, std::uint32_t elapsedMs) {
    // 30 counts a minute over 2000 ms gives a mean of 1.0.
    const double mean = ratePerMinute * elapsedMs / 60000.0;
    // Written negated so that a NaN rate returns 0, as zero and negative rates do.
    if (!(mean > 0.0)) return 0;
    std::poisson_distribution<std::uint64_t> counts(mean);
    // Clamped because the distribution draws 64-bit values.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(counts(random_), std::numeric_limits<std::uint32_t>::max()));
}

Status SimulatedDriver::countDevices(std::uint32_t* count) {
    if (const Status s = enter(SimCall::CountDevices); s != kOk) return s;
    *count = static_cast<std::uint32_t>(std::count_if(
        bridges_.begin(), bridges_.end(), [](const SimBridge& b) { return !b.unplugged; }));
    return kOk;
}

Status SimulatedDriver::listDevices(std::uint8_t* records, std::uint32_t* count) {
    if (const Status s = enter(SimCall::ListDevices); s != kOk) return s;
    std::uint32_t filled = 0;
    for (const SimBridge& bridge : bridges_) {
        // `*count` comes in as the number of records the buffer holds and goes out as the number
        // filled. Only the description is written; the rest of each record is zeroed.
        if (filled == *count) break;
        if (bridge.unplugged) continue;
        std::uint8_t* record = records + static_cast<std::size_t>(filled) * kListRecordSize;
        std::memset(record, 0, kListRecordSize);
        copyText(bridge.description, reinterpret_cast<char*>(record + kListDescriptionOffset),
                 kListRecordSize - kListDescriptionOffset);
        ++filled;
    }
    *count = filled;
    return kOk;
}

Status SimulatedDriver::open(std::int32_t position, Handle* handle) {
    if (const Status s = enter(SimCall::Open, 0, position); s != kOk) return s;
    const std::optional<std::size_t> bridge = bridgeAtPosition(position);
    if (!bridge) return kDeviceNotFound;
    // A bridge held elsewhere looks the same as one that is not there.
    if (bridges_[*bridge].heldByOtherProgram) return kDeviceNotFound;
    const Handle fresh = nextHandle_++;
    open_[fresh] = OpenHandle{*bridge, 0, clock_.tickCount()};
    // Writes the new handle into the record enter() has just pushed, which had 0.
    calls_.back().handle = fresh;
    *handle = fresh;
    return kOk;
}

Status SimulatedDriver::comPortNumber(Handle handle, std::int32_t* port) {
    if (const Status s = enter(SimCall::ComPortNumber, handle); s != kOk) return s;
    const OpenHandle* open = usable(handle);
    if (!open) return kInvalidHandle;
    *port = bridges_[open->bridge].port;
    return kOk;
}

Status SimulatedDriver::close(Handle handle) {
    // A scripted failure returns before the erase, so the handle stays open.
    if (const Status s = enter(SimCall::Close, handle); s != kOk) return s;
    // Closing releases the handle even when its bridge has been unplugged, as the real driver
    // does; only a handle that was never open fails.
    return open_.erase(handle) ? kOk : kInvalidHandle;
}

Status SimulatedDriver::setLineSpeed(Handle handle, std::uint32_t baud) {
    if (const Status s = enter(SimCall::SetLineSpeed, handle, baud); s != kOk) return s;
    return usable(handle) ? kOk : kInvalidHandle;
}

Status SimulatedDriver::deviceInformation(Handle handle, std::uint32_t* type, std::uint32_t* id,
                                          char* serial, char* description, void*) {
    if (const Status s = enter(SimCall::DeviceInformation, handle); s != kOk) return s;
    const OpenHandle* open = usable(handle);
    if (!open) return kInvalidHandle;
    const SimBridge& bridge = bridges_[open->bridge];
    *type = kDeviceType;
    *id = kDeviceId;
    copyText(bridge.serial, serial, kSerialBufferSize);
    copyText(bridge.description, description, kDescriptionBufferSize);
    return kOk;
}

Status SimulatedDriver::readConfigArea(Handle handle, std::uint8_t* buffer, std::uint32_t size,
                                       std::uint32_t* bytesRead) {
    if (const Status s = enter(SimCall::ReadConfigArea, handle); s != kOk) return s;
    const OpenHandle* open = usable(handle);
    if (!open) return kInvalidHandle;
    const std::vector<std::uint8_t>& config = bridges_[open->bridge].config;
    const std::size_t n = std::min<std::size_t>(size, config.size());
    std::copy_n(config.begin(), n, buffer);
    *bytesRead = static_cast<std::uint32_t>(n);
    return kOk;
}

Status SimulatedDriver::queueStatus(Handle handle, std::uint32_t* waiting) {
    if (const Status s = enter(SimCall::QueueStatus, handle); s != kOk) return s;
    OpenHandle* open = usable(handle);
    if (!open) return kInvalidHandle;
    SimBridge& bridge = bridges_[open->bridge];
    // Scripted counts bypass the draw and leave `waiting` and `drawnUpTo` alone. Once the script
    // runs out, the first draw covers the scripted period too.
    if (!bridge.scriptedCounts.empty()) {
        *waiting = bridge.scriptedCounts.front();
        bridge.scriptedCounts.pop_front();
        return kOk;
    }
    const std::uint32_t now = clock_.tickCount();
    // The unsigned subtraction stays correct when the tick count wraps around.
    const std::uint32_t drawn = drawCounts(bridge.ratePerMinute, now - open->drawnUpTo);
    open->drawnUpTo = now;
    // The sum saturates at the largest uint32 value instead of wrapping.
    open->waiting = drawn > std::numeric_limits<std::uint32_t>::max() - open->waiting
                        ? std::numeric_limits<std::uint32_t>::max()
                        : open->waiting + drawn;
    *waiting = open->waiting;
    return kOk;
}

Status SimulatedDriver::purge(Handle handle, std::uint32_t mask) {
    if (const Status s = enter(SimCall::Purge, handle, mask); s != kOk) return s;
    OpenHandle* open = usable(handle);
    if (!open) return kInvalidHandle;
    // Purging only the transmit side leaves the counts to accumulate.
    if ((mask & kPurgeReceive) == 0) return kOk;
    open->waiting = 0;
    // Moves the draw's start to now, so counts from before the purge are never drawn later.
    open->drawnUpTo = clock_.tickCount();
    return kOk;
}

Status SimulatedDriver::speakerOn(Handle handle) {
    if (const Status s = enter(SimCall::SpeakerOn, handle); s != kOk) return s;
    const OpenHandle* open = usable(handle);
    if (!open) return kInvalidHandle;
    // Only the state is recorded. hasSpeakerSwitch is not consulted.
    speakers_[open->bridge] = true;
    return kOk;
}

Status SimulatedDriver::speakerOff(Handle handle) {
    if (const Status s = enter(SimCall::SpeakerOff, handle); s != kOk) return s;
    const OpenHandle* open = usable(handle);
    if (!open) return kInvalidHandle;
    speakers_[open->bridge] = false;
    return kOk;
}

Status SimulatedDriver::setLatencyTimer(Handle handle, std::uint32_t milliseconds) {
    if (const Status s = enter(SimCall::SetLatencyTimer, handle, milliseconds); s != kOk) return s;
    // Only checks the handle. The latency does not affect how counts are drawn.
    return usable(handle) ? kOk : kInvalidHandle;
}

}  // namespace d2xx
