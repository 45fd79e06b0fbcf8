#pragma once
/// @file
/// The display units of a reading: the name, the decimals of the value text and the conversion
/// from counts per minute. A unit's index is its place in the table and in the units box.

#include <array>
#include <cstdint>

/// The index of a display unit.
enum DisplayUnit : std::uint8_t {
    kUnitCpmUncompensated = 0,
    kUnitCpm = 1,
    kUnitMilliRoentgenPerHour = 2,
    kUnitMicroRoentgenPerHour = 3,
    kUnitMicroSievertPerHour = 4,
};

/// What a display unit shows of a rate in counts per minute.
struct DisplayUnitInfo {
    const char* name;  ///< code page 1252 ("µ" is 0xB5)
    int decimals;      ///< of the value text
    bool compensated;  ///< the dead-time compensated rate, not the rate as measured
    /// Readings of this unit per mR/hr: the reading is this × compensated rate ÷ sensitivity;
    /// 0 for the two count-rate units.
    long double perMilliRoentgen;
};

/// In the order of DisplayUnit.
inline constexpr auto kDisplayUnits = std::to_array<DisplayUnitInfo>({
    {"CPM (uncomp)", 1, false, 0.0L},
    {"CPM", 1, true, 0.0L},
    {"mR/hr", 3, true, 1.0L},
    {"\xB5R/hr", 0, true, 1000.0L},
    {"\xB5Sv/hr", 2, true, 10.0L},
});

/// How many display units there are: the indexes from 0 below it name one; any other index
/// names none (its texts are "?").
static_assert(kDisplayUnits.size() < 256, "a unit index is one byte");
inline constexpr std::uint8_t kDisplayUnitCount = kDisplayUnits.size();

/// The unit of an index; nullptr for an index of no unit, kDisplayUnitCount or above.
constexpr const DisplayUnitInfo* FindDisplayUnit(std::uint8_t unit) {
    return unit < kDisplayUnitCount ? &kDisplayUnits[unit] : nullptr;
}
