// The averaging-time choice, the span limit and the data file's display name.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "averaging_time.h"
#include "chart_texts.h"
#include "span_limit.h"

namespace {

// The cases show that a leading whole number is read after trimming spaces, and that a unit
// starting with "min" multiplies it by 60, as in "3min" giving 180; a bare number counts as
// seconds, while empty text, a missing number, a negative number or one too large for an int all
// give 0.
TEST(AveragingSeconds, ReadsTheLeadingNumberAndMinutes) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"15 seconds", 15},        {"1 minute", 60}, {"10 minutes", 600},
        {"  45 seconds ", 45},     {"min", 0},       {"", 0},
        {"-5 seconds", 0},         {"2", 2},         {"3min", 180},
        {"99999999999 seconds", 0}};
    for (const auto& [text, seconds] : cases) {
        EXPECT_EQ(plotwick::AveragingSeconds(text), seconds) << text;
    }
}

// The expectations fit seconds times 1000 over the tick length, cut toward zero: 10 over 3000 is
// 3.33, expected as 3.
TEST(WindowTicksFor, TruncatesTowardZero) {
    EXPECT_EQ(plotwick::WindowTicksFor(45, 3000), 15);
    EXPECT_EQ(plotwick::WindowTicksFor(10, 3000), 3);
    EXPECT_EQ(plotwick::WindowTicksFor(0, 3000), 0);
}

// Both backslash and forward slash count as separators, a path ending in one yields an empty name,
// and outer spaces and tabs are trimmed while inner spaces stay.
TEST(DisplayFileName, TakesThePartAfterTheLastSeparator) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"D:\\logs\\run1.csv", "run1.csv"},
        {"/home/ann/logs/run1.csv", "run1.csv"},
        {"run1.csv", "run1.csv"},
        {"D:\\logs\\", ""},
        {"D:\\logs\\ run 1.csv \t", "run 1.csv"}};
    for (const auto& [path, name] : cases) EXPECT_EQ(plotwick::DisplayFileName(path), name) << path;
}

// X values in days, oldest first.
struct Points {
    // TrimToSpan is called with this count, first and last X and front deletion; at() throws on an
    // empty vector, so the empty case below only passes if the trim checks the count first.
    std::vector<double> x;
    int count() const { return static_cast<int>(x.size()); }
    double firstX() const { return x.at(0); }
    double lastX() const { return x.at(x.size() - 1); }
    void deleteFirst() { x.erase(x.begin()); }
};

TEST(TrimToSpan, KeepsWhatLiesWithinTheLimit) {
    const std::vector<double> quarterDays = {0.0, 0.25, 0.5, 0.75, 1.0};
    struct Case {
        double hours;
        std::vector<double> left;
    };
    // The span is measured back from the newest point at day 1.0. 18 hours is 0.75 day, so 0.25
    // lies exactly on the limit and stays, while 17.9 hours drops it. A zero or negative limit
    // keeps only the newest point, and NaN removes nothing.
    const std::vector<Case> cases = {
        {24.0, {0.0, 0.25, 0.5, 0.75, 1.0}},
        {18.0, {0.25, 0.5, 0.75, 1.0}},
        {17.9, {0.5, 0.75, 1.0}},
        {0.0, {1.0}},
        {-6.0, {1.0}},
        {std::nan(""), {0.0, 0.25, 0.5, 0.75, 1.0}},
    };
    for (const Case& c : cases) {
        Points points{quarterDays};
        plotwick::TrimToSpan(points, c.hours);
        EXPECT_EQ(points.x, c.left) << c.hours;
    }
    Points none;
    plotwick::TrimToSpan(none, -1.0);
    EXPECT_EQ(none.count(), 0);
}

}  // namespace
