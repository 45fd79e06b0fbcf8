/*
 * Implements the chart's two axis tickers on QCustomPlot's ticker hooks. Time values are TDateTime
 * day counts, so the time ticker turns the wanted step into seconds, takes the first listed clock
 * step at or above it and turns it back into days. Its labels come from clockLabel. The value
 * ticker keeps the default steps but drops ticks above the axis end that the chart sets.
 */
#include "axis_tickers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "text.h"

namespace chart {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// Tick steps in seconds, up to a day.
constexpr std::array<double, 18> kClockSteps = {
    1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};

}  // namespace

rtl::AnsiString clockLabel(rtl::TDateTime value) {
    // Only the fraction of the day counts, and fabs makes it positive for negative dates.
    const double timeOfDay = std::fabs(value - std::trunc(value));
    auto seconds = static_cast<long>(std::lround(timeOfDay * kSecondsPerDay));
    // Rounding can reach a whole day: 23:59:59.6 rounds to 86400 s, which wraps to 0 and is
    // labelled 12:00:00 with the AM text.
    if (seconds >= 86400) seconds -= 86400;
    const long hour = seconds / 3600;
    // On a 12-hour clock hour 0 shows as 12 and hour 13 shows as 1.
    const long hour12 = hour % 12 == 0 ? 12 : hour % 12;
    const rtl::FormatSettings& settings = rtl::formatSettings();
    return rtl::Format("%02ld:%02ld:%02ld ", hour12, seconds / 60 % 60, seconds % 60) +
           (hour < 12 ? settings.timeAMString : settings.timePMString);
}

double TimeTicker::getTickStep(const QCPRange& range) {
    // A range of 0.01 days (864 s) with 10 ticks wants 86.4 s, so lower_bound picks the 120 s
    // step. The tiny term keeps a tick count of 0 from dividing by zero.
    const double wanted = range.size() * kSecondsPerDay / (mTickCount + 1e-10);
    const auto step = std::lower_bound(kClockSteps.begin(), kClockSteps.end(), wanted);
    if (step != kClockSteps.end()) return *step / kSecondsPerDay;
    // Beyond a day: whole days in the default 1-2-5 progression.
    return std::ceil(cleanMantissa(wanted / kSecondsPerDay));
}

int TimeTicker::getSubTickCount(double) {
    return 0;
}

QString TimeTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    return ui::toQString(clockLabel(tick));
}

double ValueTicker::getTickStep(const QCPRange& range) {
    return std::max(0.001, QCPAxisTicker::getTickStep(range));
}

QVector<double> ValueTicker::createTickVector(double tickStep, const QCPRange& range) {
    QVector<double> ticks = QCPAxisTicker::createTickVector(tickStep, range);
    // The tolerance keeps a tick that sits at the axis end but lands a hair above it through
    // rounding.
    const double last = axisEnd_ + tickStep * 1e-6;
    ticks.erase(std::remove_if(ticks.begin(), ticks.end(), [last](double t) { return t > last; }),
                ticks.end());
    return ticks;
}

}  // namespace chart
