#pragma once
// Code page 1252 bytes as Qt text, for what the chart shows.

#include <QString>

#include "rtl.h"

namespace chart {

QString cp1252ToQString(const rtl::AnsiString& text);

}  // namespace chart
