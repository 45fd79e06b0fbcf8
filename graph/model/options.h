#pragma once
/// @file
/// Plotwick's persisted settings record.

#include <cstdint>

#include "display_units.h"
#include "rtl.h"

namespace plotwick {

/// The 19 settings Plotwick keeps across runs, in their registry order's member order.
struct Options {
    std::int32_t UnitsIndex = kUnitMilliRoentgenPerHour;
    std::int32_t AveragingTimeIndex = 2;
    bool BeepEnabled = true;
    bool AlarmEnabled = false;
    double AlarmLevel = 1.0;
    bool AlarmBuzzer = true;
    rtl::AnsiString GraphTitle = "Radiation vs. Time";
    rtl::AnsiString GraphNotes;
    bool YMaxAutoEnabled = true;
    double YMaxValue = 1.0;
    double MaxSpan = 48.0;  ///< hours
    rtl::AnsiString ftpHost;
    rtl::AnsiString ftpUsername;
    rtl::AnsiString ftpPassword;
    rtl::AnsiString ftpDirectory;
    rtl::AnsiString ftpFilename = "radiation.jpg";
    std::int32_t ftpFiletype = 1;
    std::int32_t ftpInterval = 10;
    bool ftpEnabled = false;
};

}  // namespace plotwick
