#pragma once
/// @file
/// The texts drawn over the chart and shown in the statistics and accumulated-counts panels.

#include <vector>

#include "counter.h"
#include "rtl.h"

namespace plotwick {

/// What the texts are made of: the live series' first and last X, the Y of its last point, its
/// smallest and largest Y, and the average series' value.
struct ChartFigures {
    rtl::TDateTime firstX = 0;
    rtl::TDateTime lastX = 0;
    double latest = 0;
    double average = 0;
    double minimum = 0;
    double maximum = 0;
};

/// One overlay text: its top left corner in pixels from the chart's top left corner.
struct OverlayText {
    int x = 0;
    int y = 0;
    bool bold = false;
    rtl::AnsiString text;
    bool operator==(const OverlayText&) const = default;
};

/// The four overlay texts, in drawing order: the device model, the date span, the notes and the
/// statistics line (with the averaging time while the counter is open). @p chartHeight places
/// the last two above the chart's bottom edge.
std::vector<OverlayText> OverlayTexts(const TCounter& counter, const ChartFigures& figures,
                                      const rtl::AnsiString& notes,
                                      const rtl::AnsiString& averagingTime, int chartHeight);

/// The file name of a data file's path: the part after its last "\" or "/", trimmed.
rtl::AnsiString DisplayFileName(const rtl::AnsiString& path);

/// The lines of the statistics panel: the data file and its header lines while a file is shown
/// (@p dataFileName not empty), the time of the last sample while the counter is open, then
/// Latest, Average, Min, Max and ET.
std::vector<rtl::AnsiString> StatisticsLines(const TCounter& counter, const ChartFigures& figures,
                                             const rtl::AnsiString& dataFileName,
                                             const std::vector<rtl::AnsiString>& dataFileHeader);

/// The two lines of the accumulated-counts panel: the total since the last reset and the time
/// it covers.
std::vector<rtl::AnsiString> AccumulatorLines(const TCounter& counter);

}  // namespace plotwick
