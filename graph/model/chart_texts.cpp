/*
 * Builds the texts shown over and beside the chart from a counter, the chart figures and the data
 * file's name and header. The overlay positions are fixed pixel offsets, and two of them are
 * measured up from the chart's bottom. Values go through the counter's formatting. Elapsed times
 * go through TCounter::ElapsedText on the difference of two times.
 */
#include "chart_texts.h"

namespace plotwick {

std::vector<OverlayText> OverlayTexts(const TCounter& counter, const ChartFigures& figures,
                                      const rtl::AnsiString& notes,
                                      const rtl::AnsiString& averagingTime, int chartHeight) {
    rtl::AnsiString statistics = "Latest: " + counter.FormatValue(figures.latest) +
                                 "   Average: " + counter.FormatValue(figures.average) +
                                 "   Max: " + counter.FormatValue(figures.maximum) +
                                 "   ET: " + TCounter::ElapsedText(figures.lastX - figures.firstX);
    if (counter.isOpen) statistics += "   Averaging Time: " + averagingTime;
    // With a chart height of 300, the notes sit at y 265 and the statistics at y 280, 15 pixels
    // apart.
    return {
        {600, 15, false, counter.info.model},
        {25, 15, false,
         "Date Span: " + rtl::DateToStr(figures.firstX) + " to " + rtl::DateToStr(figures.lastX)},
        {25, chartHeight - 35, true, notes},
        {25, chartHeight - 20, true, statistics},
    };
}

rtl::AnsiString DisplayFileName(const rtl::AnsiString& path) {
    const auto separator = path.find_last_of("\\/");
    // Without a separator the whole path is kept, so "data.csv" stays "data.csv", while
    // "C:\logs\a.csv" gives "a.csv".
    return rtl::Trim(separator == rtl::AnsiString::npos ? path : path.substr(separator + 1));
}

std::vector<rtl::AnsiString> StatisticsLines(const TCounter& counter, const ChartFigures& figures,
                                             const rtl::AnsiString& dataFileName,
                                             const std::vector<rtl::AnsiString>& dataFileHeader) {
    std::vector<rtl::AnsiString> lines;
    if (!dataFileName.empty()) {
        lines.push_back("Filename: " + DisplayFileName(dataFileName));
        // Header lines go out as given, between the file name and the figures.
        lines.insert(lines.end(), dataFileHeader.begin(), dataFileHeader.end());
    }
    if (counter.isOpen) lines.push_back(rtl::DateTimeToStr(counter.lastSampleTime));
    // The unit follows each of the four values after one blank.
    const rtl::AnsiString unit = rtl::AnsiString(" ").append(counter.UnitsText());
    lines.push_back("Latest:    " + counter.FormatValue(figures.latest) + unit);
    lines.push_back("Average:   " + counter.FormatValue(figures.average) + unit);
    lines.push_back("Min:       " + counter.FormatValue(figures.minimum) + unit);
    lines.push_back("Max:       " + counter.FormatValue(figures.maximum) + unit);
    lines.push_back("ET: " + TCounter::ElapsedText(figures.lastX - figures.firstX));
    return lines;
}

std::vector<rtl::AnsiString> AccumulatorLines(const TCounter& counter) {
    // The elapsed time runs from totalsStart to the last sample.
    return {"Total Counts: " + std::to_string(counter.total),
            "ET: " + TCounter::ElapsedText(counter.lastSampleTime - counter.totalsStart)};
}

}  // namespace plotwick
