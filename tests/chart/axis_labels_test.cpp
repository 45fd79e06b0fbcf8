/*
 * Tests the chart's time and value axis labelling: clockLabel turns a value counted in days into a
 * twelve-hour time with the AM and PM markers taken from the global rtl format settings,
 * TimeTicker places ticks on whole clock steps labelled by clockLabel, and ValueTicker keeps ticks
 * at least a thousandth apart. The ClockLabel fixture saves the global settings in SetUp and
 * restores them in TearDown, so the markers one case sets do not leak into later tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "axis_tickers.h"
#include "rtl.h"

namespace {

struct LabelCase {
    double value;
    const char* am;
    const char* pm;
    const char* expected;
};

// Names each case after its expected label, so a failing instance reads as the time it should have
// shown.
void PrintTo(const LabelCase& c, std::ostream* out) {
    *out << c.expected;
}

class ClockLabel : public ::testing::TestWithParam<LabelCase> {
  protected:
    // The settings are process-wide, so they are saved before every case and put back afterwards.
    void SetUp() override { saved_ = rtl::formatSettings(); }
    void TearDown() override { rtl::setFormatSettings(saved_); }
    rtl::FormatSettings saved_;
};

TEST_P(ClockLabel, TwelveHourClockWithTheUsersMarkers) {
    const LabelCase& c = GetParam();
    rtl::FormatSettings settings;
    settings.timeAMString = c.am;
    settings.timePMString = c.pm;
    rtl::setFormatSettings(settings);
    EXPECT_EQ(chart::clockLabel(c.value), c.expected);
}

// One second as a fraction of a day, since the labelled values count days.
constexpr double kSecond = 1.0 / 86400;

// Only the fraction of the value is the time of day: 45000.75 plus one second is 18 h plus 1 s, so
// "06:00:01 PM", and 0.9 of a day is 21.6 h, so 21:36, labelled "09:36:00 nachm.".
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockLabel,
    ::testing::Values(LabelCase{45000.0, "AM", "PM", "12:00:00 AM"},
                      LabelCase{45000.5, "AM", "PM", "12:00:00 PM"},
                      LabelCase{45000.75 + kSecond, "AM", "PM", "06:00:01 PM"},
                      LabelCase{45000 + 9 * 3600 * kSecond + 65 * kSecond, "AM", "PM",
                                "09:01:05 AM"},
                      LabelCase{45000.5 - kSecond, "AM", "PM", "11:59:59 AM"},
                      // Just under a whole second rounds up, also across midnight.
                      LabelCase{45000 + 3 * kSecond - 1e-9, "AM", "PM", "12:00:03 AM"},
                      LabelCase{45001 - 1e-9, "AM", "PM", "12:00:00 AM"},
                      LabelCase{45000.25, "vorm.", "nachm.", "06:00:00 vorm."},
                      LabelCase{45000.9, "vorm.", "nachm.", "09:36:00 nachm."}));

}  // namespace

namespace {

struct Ticks {
    QVector<double> values;
    QVector<QString> labels;
};

// Runs the ticker over the range with the C locale, 'g' format and precision 6, passing nullptr so
// no subticks are collected.
Ticks ticksOf(QCPAxisTicker& ticker, QCPRange range) {
    Ticks t;
    ticker.generate(range, QLocale::c(), 'g', 6, t.values, nullptr, &t.labels);
    return t;
}

struct StepCase {
    // Both fields are in days, like the axis values.
    double span;          // days
    double expectedStep;  // days
};

void PrintTo(const StepCase& c, std::ostream* out) {
    *out << "span " << c.span << " days";
}

class TimeTicks : public ::testing::TestWithParam<StepCase> {};

TEST_P(TimeTicks, FallOnWholeClockStepsLabelledWithTheTime) {
    chart::TimeTicker ticker;
    ticker.setTickCount(10);
    // Starting at 0.4 of a day plus 17 seconds puts the range off every tested step, so the first
    // tick has to be rounded up onto a step.
    const double from = 45000.4 + 17 * kSecond;
    const Ticks t = ticksOf(ticker, QCPRange(from, from + GetParam().span));
    ASSERT_GE(t.values.size(), 2);
    for (int i = 0; i < t.values.size(); ++i) {
        const double step = GetParam().expectedStep;
        // A remainder near zero means the tick lies on a whole multiple of the step; whole days
        // are such multiples, since 86400 s divides by 5 s, 600 s and 21600 s.
        EXPECT_NEAR(std::remainder(t.values[i], step), 0, 1e-9) << i;
        if (i > 0) {
            EXPECT_NEAR(t.values[i] - t.values[i - 1], step, 1e-9);
        }
        EXPECT_EQ(t.labels[i].toStdString(), chart::clockLabel(t.values[i]));
    }
}

// With ten ticks asked for, a 30 s span steps by 5 s, an hour by 10 minutes and two days by 6
// hours.
INSTANTIATE_TEST_SUITE_P(Cases, TimeTicks,
                         ::testing::Values(StepCase{30 * kSecond, 5 * kSecond},
                                           StepCase{1.0 / 24, 10 * 60 * kSecond},
                                           StepCase{2.0, 6 * 3600 * kSecond}));

// A span of 0.0015 would suit finer ticks, so this checks that gaps never drop below 0.001, less a
// tolerance of 1e-12.
TEST(ValueTicks, NeverCloserThanAThousandth) {
    chart::ValueTicker ticker;
    const Ticks t = ticksOf(ticker, QCPRange(0, 0.0015));
    ASSERT_GE(t.values.size(), 2);
    for (int i = 1; i < t.values.size(); ++i)
        EXPECT_GE(t.values[i] - t.values[i - 1], 0.001 - 1e-12);
}

}  // namespace
