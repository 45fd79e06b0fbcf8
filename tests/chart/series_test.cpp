/*
 * Tests of chart::LineSeries and chart::AverageFunction. LineSeries is checked to keep its points
 * sorted by X, with equal X in the order they were added, and to throw rtl::EListError for
 * positions it lacks. It is also checked to track its lowest and highest Y through adds and front
 * deletes, to bound its memory and to keep colour marks on their points. AverageFunction is
 * checked to write two points at the mean of its source's Y, at the source's first and last X, and
 * only when recalculate() is called. That mean must equal, to the bit, a fresh chart::ExactSum of
 * the points present, rounded once.
 */
#include "series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "exact_sum.h"

namespace {

using chart::AverageFunction;
using chart::LineSeries;

const QColor kRed(255, 0, 0);

// Collects every X in index order, so a whole ordering can be compared at once.
std::vector<double> xs(const LineSeries& s) {
    std::vector<double> result;
    for (int i = 0; i < s.count(); ++i) result.push_back(s.x(i));
    return result;
}

TEST(LineSeries, KeepsAscendingXWhateverTheOrderOfAdding) {
    LineSeries s;
    // Y is ten times X, so y(0) = 5 comes from x 0.5 and y(6) = 90 from x 9; the duplicate 3 is
    // stored twice.
    for (double x : {5.0, 1.0, 3.0, 9.0, 0.5, 7.0, 3.0}) s.add(x, x * 10);
    EXPECT_EQ(xs(s), (std::vector<double>{0.5, 1, 3, 3, 5, 7, 9}));
    EXPECT_EQ(s.firstX(), 0.5);
    EXPECT_EQ(s.lastX(), 9);
    EXPECT_EQ(s.y(0), 5);
    EXPECT_EQ(s.y(6), 90);
}

// The sorted order is x 1 (y 2), x 1 (y 4), x 2 (y 1), x 2 (y 3): within one X, the point added
// first stays first.
TEST(LineSeries, PointsOfEqualXKeepTheOrderTheyWereAddedIn) {
    LineSeries s;
    s.add(2, 1);
    s.add(1, 2);
    s.add(2, 3);
    s.add(1, 4);
    EXPECT_EQ(s.y(0), 2);
    EXPECT_EQ(s.y(1), 4);
    EXPECT_EQ(s.y(2), 1);
    EXPECT_EQ(s.y(3), 3);
}

// An empty series throws for firstX, lastX and deleteFirst; with one point, both index 1 and index
// -1 throw.
TEST(LineSeries, PositionsOutsideThePointsAreListErrors) {
    LineSeries s;
    EXPECT_THROW(s.firstX(), rtl::EListError);
    EXPECT_THROW(s.lastX(), rtl::EListError);
    EXPECT_THROW(s.deleteFirst(), rtl::EListError);
    s.add(1, 1);
    EXPECT_THROW(s.x(1), rtl::EListError);
    EXPECT_THROW(s.y(-1), rtl::EListError);
    EXPECT_THROW(s.colourOf(1), rtl::EListError);
}

// Each step adds a point (x, y) or, with x < 0, deletes the first point.
struct ExtremesCase {
    const char* name;
    std::vector<std::pair<double, double>> steps;
    double min;
    double max;
};

void PrintTo(const ExtremesCase& c, std::ostream* out) {
    *out << c.name;
}

class Extremes : public ::testing::TestWithParam<ExtremesCase> {};

TEST_P(Extremes, FollowAddsAndDeletes) {
    LineSeries s;
    for (const auto& [x, y] : GetParam().steps) {
        if (x < 0)
            s.deleteFirst();
        else
            s.add(x, y);
    }
    // An empty series, including one emptied by deletes, reports 0 for both extremes.
    EXPECT_EQ(s.minY(), GetParam().min);
    EXPECT_EQ(s.maxY(), GetParam().max);
}

// In OutOfOrderExtremeDeletedFirst, x 1 is added after 5 and 6 but sorts first, so deleteFirst
// drops its y of 50 and leaves 1 and 2. In DuplicateMaxOneDeleted, one of the two 9s goes and 9
// stays the maximum.
INSTANTIATE_TEST_SUITE_P(
    Cases, Extremes,
    ::testing::Values(
        ExtremesCase{"Empty", {}, 0, 0}, ExtremesCase{"One", {{1, 4}}, 4, 4},
        ExtremesCase{"Several", {{1, 4}, {2, -1}, {3, 9}, {4, 2}}, -1, 9},
        ExtremesCase{"MaxDeleted", {{1, 9}, {2, 3}, {3, 5}, {-1, 0}}, 3, 5},
        ExtremesCase{"MinDeleted", {{1, 1}, {2, 3}, {3, 5}, {-1, 0}}, 3, 5},
        ExtremesCase{"DuplicateMaxOneDeleted", {{1, 9}, {2, 9}, {3, 5}, {-1, 0}}, 5, 9},
        ExtremesCase{"AllDeleted", {{1, 9}, {2, 3}, {-1, 0}, {-1, 0}}, 0, 0},
        ExtremesCase{"AddAfterAllDeleted", {{1, 9}, {-1, 0}, {2, 4}}, 4, 4},
        ExtremesCase{"OutOfOrderExtremeDeletedFirst", {{5, 1}, {6, 2}, {1, 50}, {-1, 0}}, 1, 2},
        ExtremesCase{"DeleteThenAddNewMax", {{1, 9}, {2, 3}, {-1, 0}, {3, 7}}, 3, 7}),
    [](const auto& info) { return info.param.name; });

// A 5000-point window slides over 60000 points. Every 997th step the series must match the deque
// in count, first X, end values and extremes; at i = 5997 the window holds x 998 to 5997.
TEST(LineSeries, SlidingWindowMatchesAReferenceOverManyFrontDeletes) {
    LineSeries s;
    std::deque<double> reference;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.02, 0.01);
    for (int i = 0; i < 60000; ++i) {
        const double y = noise(random);
        s.add(i, y);
        reference.push_back(y);
        if (reference.size() > 5000) {
            s.deleteFirst();
            reference.pop_front();
        }
        if (i % 997 == 0) {
            ASSERT_EQ(s.count(), static_cast<int>(reference.size()));
            ASSERT_EQ(s.firstX(), i - static_cast<double>(reference.size()) + 1);
            ASSERT_EQ(s.y(0), reference.front());
            ASSERT_EQ(s.y(s.count() - 1), reference.back());
            ASSERT_EQ(s.minY(), *std::min_element(reference.begin(), reference.end()));
            ASSERT_EQ(s.maxY(), *std::max_element(reference.begin(), reference.end()));
        }
    }
    while (!s.isEmpty()) s.deleteFirst();
    EXPECT_EQ(s.count(), 0);
    s.add(1, 2);
    EXPECT_EQ(s.x(0), 1);
}

// A window of 57600 points over 200000 adds, with one point in a hundred coloured, must average
// under 24 bytes a point as memoryBytes() reports it.
TEST(LineSeries, HoldsUnder24BytesAPointInASlidingWindow) {
    LineSeries s;
    for (int i = 0; i < 200000; ++i) {
        s.add(i, i % 7, i % 100 == 0 ? kRed : QColor());
        if (s.count() > 57600) s.deleteFirst();
    }
    EXPECT_LT(static_cast<double>(s.memoryBytes()) / s.count(), 24.0);
}

// A point takes 16 bytes. With room for 1000, keeping 600 would free 400 and copy 600, so the room
// stays. With 500 the store frees as much as it copies, and the room also stays. With 499 it frees
// 501, more than it copies, so it shrinks to 499 points. With 0 every byte goes.
TEST(LineSeries, ReleasingSpareRoomCopiesOnlyWhereMoreIsFreedThanCopied) {
    struct Case {
        int reserved;
        int added;
        std::size_t bytesAfter;
    };
    constexpr std::size_t kPoint = 16;
    for (const Case& c : {Case{1000, 600, 1000 * kPoint}, Case{1000, 500, 1000 * kPoint},
                          Case{1000, 499, 499 * kPoint}, Case{1000, 0, 0}}) {
        SCOPED_TRACE(c.added);
        LineSeries s;
        s.reserve(c.reserved);
        for (int i = 0; i < c.added; ++i) s.add(i, i);
        s.releaseSpare();
        EXPECT_EQ(s.memoryBytes(), c.bytesAfter);
        ASSERT_EQ(s.count(), c.added);
        if (c.added > 0) {
            EXPECT_EQ(s.lastX(), c.added - 1);
        }
    }
}

TEST(LineSeries, AStoreGrowsPastItsRoomKeepingEveryPointInOrder) {
    // Past the room made for it the store grows in its own block rather than by copies.
    constexpr int kPoints = (1 << 20) + 300000;
    LineSeries s;
    s.reserve(1000);
    for (int i = 0; i < kPoints; ++i) s.add(i, i % 7);
    ASSERT_EQ(s.count(), kPoints);
    for (int i = 0; i < kPoints; i += 9973) {
        ASSERT_EQ(s.x(i), i);
        ASSERT_EQ(s.y(i), i % 7);
    }
    EXPECT_EQ(s.lastX(), kPoints - 1);
    EXPECT_LE(s.memoryBytes(), std::size_t{2} * 16 * kPoints);
    s.add(-1, 5);  // the smallest X goes in front of all
    EXPECT_EQ(s.firstX(), -1);
    EXPECT_EQ(s.x(1), 0);
    EXPECT_EQ(s.count(), kPoints + 1);
    // clear must give back every byte, not only the points.
    s.clear();
    EXPECT_EQ(s.memoryBytes(), 0u);
}

TEST(LineSeries, ColourMarksFollowTheirPointsThroughDeletesAndInserts) {
    LineSeries s;
    for (int i = 0; i < 20; ++i) s.add(i, i, i == 3 || i == 7 || i == 15 ? kRed : QColor());
    // The deletes drop x 0 to 4, and with them the mark at x 3. The three adds land in sorted
    // places, and the marks at 7 and 15 must still be on those X.
    for (int i = 0; i < 5; ++i) s.deleteFirst();
    s.add(8.5, 0, QColor(0, 255, 0));  // between x 8 and 9
    s.add(2.0, 0, kRed);               // in front of all
    s.add(9.5, 0);                     // uncoloured, between x 9 and 10
    std::vector<std::pair<double, QColor>> coloured;
    for (int i = 0; i < s.count(); ++i)
        if (s.colourOf(i).isValid()) coloured.emplace_back(s.x(i), s.colourOf(i));
    EXPECT_EQ(coloured, (std::vector<std::pair<double, QColor>>{
                            {2.0, kRed}, {7, kRed}, {8.5, QColor(0, 255, 0)}, {15, kRed}}));
}

TEST(LineSeries, ClearRemovesPointsAndColours) {
    LineSeries s;
    s.add(1, 5, kRed);
    s.add(2, 7);
    // After clear the extremes read 0, and no colour is left behind for a point added later at
    // index 0.
    s.clear();
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.maxY(), 0);
    s.add(3, 1);
    EXPECT_FALSE(s.colourOf(0).isValid());
}

TEST(LineSeries, LabelIsTheTimeOfDayOfTheX) {
    LineSeries s;
    s.add(45000.75, 1);
    s.add(45000.25, 2);
    // Index 0 is the smaller X whatever the order of adding, so the labels follow sorted order.
    EXPECT_EQ(s.labelOf(0), rtl::TimeToStr(45000.25));
    EXPECT_EQ(s.labelOf(1), rtl::TimeToStr(45000.75));
    EXPECT_NE(s.labelOf(0), s.labelOf(1));
}

TEST(AverageFunction, TwoPointsAtTheMeanAtFirstAndLastX) {
    LineSeries source;
    LineSeries average;
    AverageFunction function(source, average);
    for (auto [x, y] : {std::pair{3.0, 1.0}, {1.0, 2.0}, {2.0, 6.0}, {4.0, 3.0}, {5.0, 3.0}})
        source.add(x, y);
    // The Ys 1, 2, 6, 3 and 3 sum to 15, a mean of 3, placed at first X 1 and last X 5.
    function.recalculate();
    ASSERT_EQ(average.count(), 2);
    EXPECT_EQ(average.x(0), 1);
    EXPECT_EQ(average.x(1), 5);
    EXPECT_DOUBLE_EQ(average.y(0), 3.0);
    EXPECT_DOUBLE_EQ(average.y(1), 3.0);

    // The sixth point makes the sum 24 over 6, a mean of 4, but the target shows it only after
    // recalculate.
    source.add(6, 9);
    EXPECT_EQ(average.x(1), 5) << "unchanged until recalculated";
    function.recalculate();
    EXPECT_DOUBLE_EQ(average.y(1), 4.0);
}

// The mean kept as points come and go is the exact sum of the points present, rounded once: the
// same to the last bit as adding them all up afresh, whatever the values and their history.
TEST(AverageFunction, TheKeptMeanEqualsAFreshSumOfThePointsPresent) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double mean;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Adding 0.1, 0.2 and 0.3 in turn rounds twice, while the exact sum rounded once is the double
    // of 0.6. For 1e300, 1 and -1e300 the exact sum keeps the 1 and gives 1/3; plain left-to-right
    // addition would lose it.
    for (const Case& c :
         {Case{"rounded once, not at each addition", {0.1, 0.2, 0.3}, 0.6 / 3},
          Case{"no loss to a large value that goes", {1e300, 1, -1e300}, 1.0 / 3},
          Case{"negative", {-2.5, -0.5}, -1.5}, Case{"subnormal", {tiny, tiny}, tiny},
          Case{"an infinity", {inf, 1}, inf}}) {
        SCOPED_TRACE(c.name);
        LineSeries source;
        LineSeries average;
        for (std::size_t i = 0; i < c.values.size(); ++i) source.add(i, c.values[i]);
        AverageFunction(source, average).recalculate();
        EXPECT_EQ(average.y(0), c.mean);
    }
    LineSeries both;
    both.add(1, inf);
    both.add(2, -inf);
    // Opposite infinities have no sum, so meanY is NaN.
    EXPECT_TRUE(std::isnan(both.meanY()));

    LineSeries s;
    LineSeries average;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-60, 60);
    // Every third Y spans magnitudes from 2^-60 to 2^60, and the rest lie near 0.02, in a
    // 2000-point window. Every 101st step the kept mean, read as average.y(1), must equal a fresh
    // ExactSum over the count.
    for (int i = 0; i < 30000; ++i) {
        s.add(i, i % 3 == 0 ? mantissa(random) * std::ldexp(1.0, exponent(random))
                            : 0.02 + mantissa(random) / 100);
        if (s.count() > 2000) s.deleteFirst();
        if (i % 101 == 0) {
            AverageFunction(s, average).recalculate();
            chart::ExactSum fresh;
            for (int k = 0; k < s.count(); ++k) fresh.add(s.y(k));
            ASSERT_EQ(average.y(1), fresh.value() / s.count()) << i;
        }
    }
}

TEST(AverageFunction, OnePointGivesTwoPointsAtItsX) {
    LineSeries source;
    LineSeries average;
    source.add(7, 0.25);
    // Both average points sit at the single point's X of 7.
    AverageFunction(source, average).recalculate();
    ASSERT_EQ(average.count(), 2);
    EXPECT_EQ(average.x(0), 7);
    EXPECT_EQ(average.x(1), 7);
    EXPECT_EQ(average.y(0), 0.25);
}

TEST(AverageFunction, EmptySourceEmptiesTheTarget) {
    LineSeries source;
    LineSeries average;
    average.add(1, 1);
    // An empty source removes the target's old points rather than leaving them.
    AverageFunction(source, average).recalculate();
    EXPECT_EQ(average.count(), 0);
}

}  // namespace
