#pragma once
/// @file
/// The numbers typed into the graph settings and the alarm level: how each is read, rounded and
/// accepted.

#include <optional>

#include "rtl.h"

namespace plotwick {

/// Parses a float written with the regional decimal separator or with a point, as the program
/// itself writes its fixed-point texts. Throws rtl::EConvertError when the text is no number.
double StrToFloatOrPoint(const rtl::AnsiString& text);

/// @p value as "%.Nf" with @p decimals writes it, read back: 1.234 to two decimals gives 1.23.
double RoundedTo(double value, int decimals);

/// The total span typed in hours, rounded to two decimals; nothing when the text is no number or
/// the rounded span is not above 0.
std::optional<double> TypedSpan(const rtl::AnsiString& text);

/// The alarm level typed, rounded to three decimals; nothing when the text is no number or the
/// rounded level is not above 0.
std::optional<double> TypedAlarmLevel(const rtl::AnsiString& text);

/// The fixed maximum of the value axis typed with the regional decimal separator; nothing when
/// the text is empty, no number, or not above the axis minimum 0.
std::optional<double> TypedYMax(const rtl::AnsiString& text);

/// A reading is above the alarm level when the alarm is on and it is strictly greater than the
/// level. A reading that is not a number (a display unit outside the unit table) never is.
constexpr bool AboveAlarmLevel(bool alarmEnabled, double reading, double level) {
    return alarmEnabled && reading > level;
}

}  // namespace plotwick
