#pragma once
/// @file
/// The averaging time chosen in the list of averaging times, as seconds and as samples.

#include <cstdint>

#include "rtl.h"

namespace plotwick {

/// The seconds an averaging-time item names ("45 seconds" 45, "3 minutes" 180): the leading
/// decimal number of the trimmed text (0 without digits), times 60 when the text contains "min".
int AveragingSeconds(const rtl::AnsiString& itemText);

/// Samples taken in @p seconds at one sample every @p intervalMs, truncated toward zero.
std::int32_t WindowTicksFor(int seconds, int intervalMs);

}  // namespace plotwick
