/*
 * Implements TCounter over the d2xx driver interface and a clock. EnumerateDevices fills the two
 * parallel string lists from which Open's index is taken; Open checks and decodes the 13-byte
 * configuration block, clears the queues, restarts the totals and stamps lastTick. Each Poll then
 * shifts one sample into the newest end of the count and interval histories and recomputes cpm
 * over windowTicks samples, which ConvertValue and the text methods turn into the display unit.
 * Every failing path writes lastError, and driver failures in Open, ResetCounter, SetBeep and Poll
 * also close the device.
 */
#include "counter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "crc16.h"

namespace {

constexpr char kModelName[] = "USB-QX770";
constexpr double kMsPerDay = 86400000.0;

// A zero-terminated text in a buffer that may lack the terminator.
rtl::AnsiString textIn(const char* buffer, std::size_t size) {
    // strnlen stops at the first zero or at size, so a full buffer without a terminator yields all
    // size bytes.
    return rtl::AnsiString(buffer, strnlen(buffer, size));
}

}  // namespace

TCounter::TCounter(d2xx::Driver& driver, os::Clock& clock) : driver_(driver), clock_(clock) {}

std::uint16_t TCounter::Crc16(const std::uint8_t* bytes, std::int32_t count) {
    // A count of zero or less returns 0 without reading bytes.
    return count > 0 ? d2xx::Crc16Arc(bytes, static_cast<std::size_t>(count)) : 0;
}

int TCounter::EnumerateDevices() {
    deviceNames.clear();
    deviceIndices.clear();

    std::uint32_t n = 0;
    // The status is not checked; a count left at 0 ends the scan with empty lists.
    driver_.countDevices(&n);
    if (n == 0) return 0;

    const std::uint32_t capacity = n;
    std::vector<std::uint8_t> records(static_cast<std::size_t>(capacity) * d2xx::kListRecordSize);
    if (driver_.listDevices(records.data(), &n) != d2xx::kOk) return 0;
    // listDevices may report more records than countDevices did; the clamp keeps the loop inside
    // the buffer sized for the first count.
    n = std::min(n, capacity);

    for (std::uint32_t i = 0; i < n; ++i) {
        const char* record = reinterpret_cast<const char*>(records.data()) +
                             static_cast<std::size_t>(i) * d2xx::kListRecordSize;
        const rtl::AnsiString description =
            textIn(record + d2xx::kListDescriptionOffset,
                   d2xx::kListRecordSize - d2xx::kListDescriptionOffset);
        // Skipped records still advance i, so deviceIndices keeps the driver's own list position;
        // e.g. a matching counter at record 2 after two others is stored as "2".
        if (description.find(kModelName) == rtl::AnsiString::npos) continue;

        std::int32_t port = 0;
        d2xx::Handle probe = 0;
        // A brief open only to read the port number; if it fails, port stays 0 and the description
        // is listed instead.
        if (driver_.open(static_cast<std::int32_t>(i), &probe) == d2xx::kOk) {
            driver_.comPortNumber(probe, &port);
            driver_.close(probe);
        }
        if (port > 0)
            deviceNames.add("COM" + std::to_string(port) + ": " + kModelName);
        else
            deviceNames.add(description);
        deviceIndices.add(std::to_string(i));
    }
    return deviceNames.count();
}

// Records the message, then Close clears the sampling state and, once the driver open has
// succeeded, releases the handle.
bool TCounter::failOpen(const char* message) {
    lastError = message;
    Close();
    return false;
}

bool TCounter::Open(std::int32_t index) {
    if (isOpen) Close();

    lastStatus = driver_.open(index, &handle);
    if (lastStatus != d2xx::kOk) return failOpen("Failed to open port");
    deviceIndex = index;
    // Marked open right after the driver open, so every later failOpen goes on to close the
    // handle.
    isOpen = true;

    if (driver_.setLineSpeed(handle, d2xx::kLineSpeed) != d2xx::kOk)
        return failOpen("Failed to change baud rate");

    char serial[d2xx::kSerialBufferSize] = {};
    char description[d2xx::kDescriptionBufferSize] = {};
    if (driver_.deviceInformation(handle, &deviceType, &deviceId, serial, description, nullptr) !=
        d2xx::kOk)
        return failOpen("Failed to get device information");
    info.serialNumber = textIn(serial, sizeof serial);
    info.serial0 = serial[0];
    info.serial1 = serial[1];
    info.model = textIn(description, sizeof description);

    std::uint8_t area[d2xx::kConfigAreaSize] = {};
    std::uint32_t bytesRead = 0;
    if (driver_.readConfigArea(handle, area, sizeof area, &bytesRead) != d2xx::kOk)
        return failOpen("Failed to read device configuration");
    // Checked in order: two bytes to read type and revision, type 1, revision 1 or 2, and only
    // then the full 13 bytes before copying.
    if (bytesRead < 2) return failOpen("No device configuration found!");
    if (area[0] != 1) return failOpen("Unknown device, update your software!");
    if (area[1] != 1 && area[1] != 2)
        return failOpen("Unknown device revision, update your software!");
    if (bytesRead < static_cast<std::uint32_t>(kConfigSize))
        return failOpen("Invalid configuration size!");

    std::copy(area, area + kConfigSize, config.begin());
    // The CRC is stored low byte first in bytes 11 and 12 and covers bytes 0 to 10; e.g. bytes
    // 0x34, 0x12 give 0x1234.
    const std::uint16_t storedCrc = static_cast<std::uint16_t>(config[11] | (config[12] << 8));
    if (Crc16(config.data(), 11) != storedCrc)
        return failOpen("Invalid device configuration found!");

    // Two-byte fields are little-endian.
    rangeMax = config[2] | (config[3] << 8);
    // The raw field times 0.6; e.g. a raw 1000 gives 600 cpm per mR/hr.
    sensitivity = (config[4] | (config[5] << 8)) * 60 * 0.01;
    // The byte is in microseconds; e.g. 90 gives 0.00009 s.
    deadTime = config[6] * 0.000001;
    configByte7x10 = config[7] * 10;
    configByte8 = config[8];
    detects = config[9];
    // Bit 7 of the same byte marks the speaker; DetectionList ignores it.
    hasSpeaker = (config[9] & 0x80) != 0;
    accuracy = static_cast<std::int8_t>(config[10]);
    // ConvertValue divides by sensitivity, and with a range of 0 any positive reading would be
    // over range.
    if (sensitivity == 0 || rangeMax == 0) return failOpen("Unknown configuration error!");

    if (driver_.comPortNumber(handle, &info.portNumber) != d2xx::kOk)
        return failOpen("Failed to get port number");
    info.portName = "COM" + std::to_string(info.portNumber);

    // ResetCounter clears the queues and stamps lastTick; ResetTotals then starts from now, as the
    // close before this open left lastSampleTime at 0.
    if (!ResetCounter()) return failOpen("Failed to reset counter");
    ResetTotals();
    // The latency timer's status is ignored.
    driver_.setLatencyTimer(handle, d2xx::kLatencyTimerMs);
    // Stamped again so the first Poll measures its interval from the end of the open.
    lastTick = clock_.tickCount();
    return true;
}

void TCounter::clearSamplingState() {
    // Units, windowTicks, the decoded configuration and info are kept.
    counts.fill(0);
    intervalsMs.fill(0);
    total = 0;
    lastTick = 0;
    cpm = 0.0;
    totalsStart = 0.0;
    lastSampleTime = 0.0;
}

bool TCounter::Close() {
    if (!isOpen) {
        lastError += ". Device not open!";
        return false;
    }
    isOpen = false;
    // The state is cleared before the driver call, so the counter ends closed even when that call
    // fails.
    clearSamplingState();
    if (driver_.close(handle) == d2xx::kOk) return true;
    lastError = "Failed to close device";
    return false;
}

bool TCounter::ResetCounter() {
    // The histories are emptied even when the device is closed.
    counts.fill(0);
    intervalsMs.fill(0);
    if (!isOpen) {
        lastError = "Device not open!";
        return false;
    }
    if (driver_.purge(handle, d2xx::kPurgeAll) != d2xx::kOk) {
        lastError = "Failed to reset counter";
        Close();
        return false;
    }
    lastTick = clock_.tickCount();
    return true;
}

void TCounter::ResetTotals() {
    total = 0;
    // After a poll, total and totalsStart then start from that same sample's time.
    if (isOpen && lastSampleTime > 0)
        totalsStart = lastSampleTime;
    else
        totalsStart = clock_.now();
}

bool TCounter::SetBeep(bool on) {
    if (!isOpen) {
        lastError = "Device not open!";
        return false;
    }
    if (!hasSpeaker) {
        lastError = "Device does not have a speaker.";
        return false;
    }
    lastStatus = on ? driver_.speakerOn(handle) : driver_.speakerOff(handle);
    if (lastStatus != d2xx::kOk) {
        lastError = "Failed to set beep";
        Close();
        return false;
    }
    return true;
}

bool TCounter::Poll() {
    if (!isOpen) {
        lastError = "Device not open!";
        return false;
    }
    std::uint32_t n = 0;
    // The number this call reports becomes this sample's count.
    if (driver_.queueStatus(handle, &n) != d2xx::kOk) {
        lastError = "Failed to get counts";
        Close();
        return false;
    }
    // Purged so the same queued data is not counted again at the next poll; the status is ignored.
    driver_.purge(handle, d2xx::kPurgeAll);

    const std::uint32_t now = clock_.tickCount();
    // Unsigned subtraction keeps the interval right when the tick count wraps past zero.
    const std::uint32_t interval = now - lastTick;
    lastTick = now;
    lastSampleTime = clock_.now();

    // Both histories move one place toward the old end, dropping entry 199, so index 0 is always
    // the newest.
    std::copy_backward(counts.begin(), counts.end() - 1, counts.end());
    std::copy_backward(intervalsMs.begin(), intervalsMs.end() - 1, intervalsMs.end());
    counts[0] = n;
    intervalsMs[0] = interval;
    total += n;

    // e.g. a window of 10 holding 50 counts over 30000 ms gives 50 * 60000 / 30000 = 100 cpm; a
    // window of 0 or no elapsed time gives 0.
    const int window = std::clamp(windowTicks, 0, kHistorySize);
    std::uint32_t sumCounts = 0;
    std::uint32_t sumMs = 0;
    for (int k = 0; k < window; ++k) {
        sumCounts += counts[k];
        sumMs += intervalsMs[k];
    }
    cpm = sumMs > 0 ? sumCounts * 60000.0 / sumMs : 0.0;

    // Compared in mR/hr whatever the display unit; a negative rate comes from the compensation's
    // denominator turning negative.
    const double doseRate = ConvertValue(cpm, kUnitMilliRoentgenPerHour);
    if (doseRate > rangeMax || doseRate < 0) {
        cpm = kOverRange;
        lastError = "CAUTION: READING OVERRANGE!  DATA IS INVALID!";
        return false;
    }
    return true;
}

double TCounter::ConvertValue(double rate, std::uint8_t unit) const {
    // The marker passes through every unit, including unknown ones.
    if (rate == kOverRange) return kOverRange;
    const DisplayUnitInfo* shown = FindDisplayUnit(unit);
    if (shown == nullptr) return std::numeric_limits<double>::quiet_NaN();
    if (!shown->compensated) return rate;
    const long double r = rate;
    // Dead-time compensation r / (1 - r/60 * deadTime) in long double; e.g. 6000 cpm with 0.0001 s
    // gives 6000 / 0.99, about 6060.6, and once r/60 * deadTime reaches 1 the result is infinite
    // or negative.
    const double compensated = static_cast<double>(r / (1.0L - (r * (1.0L / 60.0L)) * deadTime));
    // A unit without a factor shows compensated cpm; the others scale it by the factor over
    // sensitivity, so 600 cpm at sensitivity 600 is 1 mR/hr times the factor.
    if (shown->perMilliRoentgen == 0.0L) return compensated;
    return static_cast<double>(shown->perMilliRoentgen * compensated / sensitivity);
}

double TCounter::Value() const {
    return ConvertValue(cpm, units);
}

double TCounter::Value(double) const {
    return Value();
}

rtl::AnsiString TCounter::FormatValue(double value) const {
    if (value == kOverRange) return "OVERRANGE";
    const DisplayUnitInfo* shown = FindDisplayUnit(units);
    return shown ? rtl::FixedText(value, shown->decimals) : "?";
}

rtl::AnsiString TCounter::ValueText() const {
    return FormatValue(Value());
}

rtl::AnsiString TCounter::ValueText(double) const {
    return ValueText();
}

rtl::AnsiString TCounter::UnitsName(std::uint8_t unit) {
    const DisplayUnitInfo* shown = FindDisplayUnit(unit);
    return shown ? shown->name : "?";
}

rtl::AnsiString TCounter::UnitsText() const {
    return UnitsName(units);
}

rtl::AnsiString TCounter::UnitsText(int unit) const {
    // Only the low byte counts; e.g. 258 names unit 2.
    return UnitsName(static_cast<std::uint8_t>(unit & 0xFF));
}

rtl::AnsiString TCounter::ElapsedText(double days) {
    // Below INT64_MAX with room for rounding, so llround() stays defined.
    constexpr double kLargestMs = 9.0e18;
    double ms = days * kMsPerDay;
    if (!(ms > 0)) ms = 0;  // negative and NaN spans
    if (ms > kLargestMs) ms = kLargestMs;
    // Rounded to whole milliseconds first, then seconds are cut, not rounded; e.g. 1.5 days gives
    // 129600000 ms and "001d:12h:00m:00s".
    const long long whole = std::llround(ms);
    constexpr long long kMsPerDayInt = 86400000;
    // Hours come from the remainder after whole days, so they stay below 24.
    const long long dayCount = whole / kMsPerDayInt;
    const long long rest = whole % kMsPerDayInt;
    const int hours = static_cast<int>(rest / 3600000);
    const int minutes = static_cast<int>(rest / 60000 % 60);
    const int seconds = static_cast<int>(rest / 1000 % 60);
    return rtl::Format("%03lldd:%02dh:%02dm:%02ds", dayCount, hours, minutes, seconds);
}
