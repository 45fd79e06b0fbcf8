#pragma once
/// @file
/// TCounter: one attached USB-QX770 counter, reached through the bridge driver. It scans and
/// opens counters, checks and decodes their configuration block, takes samples and turns them
/// into counts per minute, dose rates and texts, and switches the speaker.

#include <array>
#include <cstdint>

#include "clock.h"
#include "display_units.h"
#include "driver.h"
#include "rtl.h"

/// The state of one device connection and its operations.
///
/// Every device operation returning bool returns false on failure and leaves a readable message
/// in `lastError`; none of them throws or shows anything. The object is used from one thread.
class TCounter {
  public:
    /// Entries in each sample history.
    static constexpr int kHistorySize = 200;
    /// Bytes of the configuration block at the start of the stored configuration area.
    static constexpr int kConfigSize = 13;
    /// The `cpm` value that marks an over-range reading.
    static constexpr double kOverRange = -1.0;

    /// Device information as the driver reports it.
    struct _Info {
        rtl::AnsiString unusedText;
        char serial0 = 0;  ///< first byte of the serial number buffer
        char serial1 = 0;  ///< second byte of the serial number buffer
        rtl::AnsiString serialNumber;
        rtl::AnsiString model;  ///< device description
        std::int32_t portNumber = 0;
        rtl::AnsiString portName = "COM?";  ///< "COM" and portNumber, once it has been read
    };

    /// Binds the counter to a driver and a clock, both of which must outlive it. No driver call.
    TCounter(d2xx::Driver& driver, os::Clock& clock);
    /// Makes no driver call: a device still open is not closed here.
    ~TCounter() = default;
    TCounter(const TCounter&) = delete;
    TCounter& operator=(const TCounter&) = delete;

    std::int32_t deviceIndex = 0;  ///< list position of the last successful driver open
    bool isOpen = false;
    rtl::AnsiString lastError;                       ///< message of the last failure
    std::uint8_t units = kUnitMilliRoentgenPerHour;  ///< display unit, see UnitsName()
    rtl::StringList deviceNames;    ///< display names of the counters found by the last scan
    rtl::StringList deviceIndices;  ///< driver list position of each, as decimal text
    std::array<std::uint32_t, kHistorySize> counts{};       ///< counts per sample, 0 newest
    std::array<std::uint32_t, kHistorySize> intervalsMs{};  ///< sample lengths, parallel
    std::uint32_t total = 0;                                ///< counts since the last ResetTotals()
    rtl::TDateTime totalsStart = 0.0;     ///< local time from which `total` accumulates
    std::uint32_t lastTick = 0;           ///< tick count of the last open, reset or poll
    rtl::TDateTime lastSampleTime = 0.0;  ///< local time of the last poll; 0: none since close
    double cpm = 0.0;                     ///< counts per minute over the window; kOverRange
    std::int32_t windowTicks = 10;  ///< newest samples averaged into `cpm`; the owner keeps 0..200
    _Info info;
    std::array<std::uint8_t, kConfigSize> config{};  ///< the block as read from the device
    bool hasSpeaker = false;
    std::int32_t rangeMax = 0;  ///< upper end of the measuring range in mR/hr
    double sensitivity = 0.0;   ///< counts per minute per mR/hr
    double deadTime = 0.0;      ///< detector dead time in seconds
    std::int32_t configByte7x10 = 0;
    std::uint8_t configByte8 = 0;
    std::uint8_t detects = 0;  ///< bit 0 alpha, 1 beta, 2 gamma, 3 x-ray, 4 neutron, 7 speaker
    std::int8_t accuracy = 0;  ///< plus or minus percent
    d2xx::Handle handle = 0;
    std::uint32_t lastStatus = 0;  ///< driver status of the last open and of the last speaker call
    std::uint32_t deviceType = 0;
    std::uint32_t deviceId = 0;

    /// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR) of count bytes;
    /// 0 for a count of 0 or less.
    static std::uint16_t Crc16(const std::uint8_t* bytes, std::int32_t count);

    /// Fills `deviceNames` and `deviceIndices` afresh with the attached counters; returns how
    /// many. A counter held by another program is listed under its plain description.
    int EnumerateDevices();
    /// Opens the device at a driver list position, checks and decodes its configuration block
    /// and starts sampling. On failure the device is closed again. Opening while a device is
    /// open first closes that device.
    bool Open(std::int32_t index);
    /// Closes the device and clears the sampling state. On a closed counter it appends
    /// ". Device not open!" to `lastError`. The counter is closed afterwards even when the
    /// driver's close fails.
    bool Close();
    /// Empties both histories and the driver's queues and restarts the sample clock.
    bool ResetCounter();
    /// Restarts the accumulated total, from the last poll when open, else from now.
    void ResetTotals();
    /// Switches the speaker on or off.
    bool SetBeep(bool on);
    /// Takes one sample of the counts waiting and recomputes `cpm` over the window. An
    /// over-range reading (a dose rate above `rangeMax`, or a negative one: a count rate beyond
    /// the dead-time limit) sets `cpm` to kOverRange and returns false with the device still
    /// open.
    bool Poll();

    /// The reading of a rate in counts per minute in a unit: 0 uncompensated, 1 dead-time
    /// compensated cpm, 2 mR/hr, 3 µR/hr, 4 µSv/hr. kOverRange stays kOverRange; any other unit
    /// gives a quiet NaN.
    double ConvertValue(double rate, std::uint8_t unit) const;
    /// The current reading in the current unit.
    double Value() const;
    /// The same as Value(); the argument is not used.
    double Value(double) const;
    /// A value as text with the decimals of the current unit, always with "."; "OVERRANGE" for
    /// kOverRange; "?" for a unit outside the unit table.
    rtl::AnsiString FormatValue(double value) const;
    /// FormatValue() of the current reading.
    rtl::AnsiString ValueText() const;
    /// The same as ValueText(); the argument is not used.
    rtl::AnsiString ValueText(double) const;
    /// The name of a unit ("CPM (uncomp)", "CPM", "mR/hr", "\xB5R/hr", "\xB5Sv/hr"); "?" else.
    static rtl::AnsiString UnitsName(std::uint8_t unit);
    /// The name of the current unit.
    rtl::AnsiString UnitsText() const;
    /// The name of the unit in the low byte of the argument.
    rtl::AnsiString UnitsText(int unit) const;
    /// A span in days as "%03dd:%02dh:%02dm:%02ds", milliseconds dropped. A negative or NaN span
    /// reads as 0; a span too large for 64-bit milliseconds reads as the largest one.
    static rtl::AnsiString ElapsedText(double days);

  private:
    bool failOpen(const char* message);
    void clearSamplingState();

    d2xx::Driver& driver_;
    os::Clock& clock_;
};
