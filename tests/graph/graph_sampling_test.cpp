// The sampling tick, the averaging time, the progress bar, the display unit and the span limit.

#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "chart.h"
#include "controls.h"
#include "graph_fixture.h"
#include "series.h"
#include "settings_store.h"
#include "text.h"

namespace graph_test {
namespace {

using ui::testing::BoxKind;

// 30 counts in 3 s is 600 per minute, and 90 counts over 6 s give 900. The second averaged point
// is their mean, 750. The point is labelled with its clock time and has no colour of its own.
TEST_F(GraphTest, ATickShowsThePlotsTheReading) {
    ConnectInUnit(0);
    Tick(30);
    EXPECT_EQ(Reading(), "600.0 CPM (uncomp)");
    ASSERT_EQ(window->series1().count(), 1);
    EXPECT_DOUBLE_EQ(window->series1().y(0), 600.0);
    EXPECT_DOUBLE_EQ(window->series1().x(0), Link().lastSampleTime);
    EXPECT_EQ(window->series1().labelOf(0), "10:00:03 AM");
    EXPECT_FALSE(window->series1().colourOf(0).isValid());
    Tick(60);
    EXPECT_EQ(Reading(), "900.0 CPM (uncomp)");
    ASSERT_EQ(window->series2().count(), 2);
    EXPECT_DOUBLE_EQ(window->series2().y(1), 750.0);
    EXPECT_EQ(Form().ProgressBarSample->value(), 0);
}

// A failing QueueStatus call shows one box, stops both timers and restores the Connect caption.
// The plotted point and the last reading stay.
TEST_F(GraphTest, AFailingTickDisconnectsAndPlotsNothing) {
    ConnectInUnit(0);
    Tick(30);
    seams.driver.failCall(d2xx::SimCall::QueueStatus);
    Tick(30);
    EXPECT_EQ(Boxes(), Texts{"Error: Failed to get counts"});
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(window->timerProgressBar().isActive());
    EXPECT_EQ(window->series1().count(), 1);
    EXPECT_EQ(Reading(), "600.0 CPM (uncomp)");
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Connect to Device");
}

// A single counter connects on start. When it is unplugged the tick fails, but the button still
// names COM6.
TEST_F(GraphTest, TheButtonKeepsItsPortWhenTheRescanFindsNothing) {
    seams.driver.addBridge(CounterBridge(6));
    Start();
    ASSERT_TRUE(Connected());
    seams.driver.bridge(0).unplugged = true;
    Tick(30);
    EXPECT_EQ(Boxes(), Texts{"Error: Failed to get counts"});
    EXPECT_FALSE(Connected());
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Disconnect COM6");
    EXPECT_EQ(Text(Form().LabelStatus), "Not Connected");
}

// 200000 counts in unit 2 is over range. The box finds the device already disconnected, and
// nothing is plotted.
TEST_F(GraphTest, AnOverRangeTickClosesTheDeviceAndPlotsNothing) {
    ConnectInUnit(2);
    std::vector<bool> connectedBehindBox;
    seams.boxes.whileOpen = [&] { connectedBehindBox.push_back(Connected()); };
    Tick(200000);
    EXPECT_EQ(Boxes(), Texts{"Error: CAUTION: READING OVERRANGE!  DATA IS INVALID!"});
    EXPECT_EQ(connectedBehindBox, std::vector<bool>{false});
    EXPECT_FALSE(Link().isOpen);
    EXPECT_EQ(window->series1().count(), 0);
    EXPECT_EQ(Reading(), "-");
}

// When the close after an over-range reading fails, the box reports the close instead.
TEST_F(GraphTest, AnOverRangeTickWhoseCloseFailsReportsTheClose) {
    ConnectInUnit(2);
    seams.driver.failCall(d2xx::SimCall::Close, 1);
    Tick(200000);
    EXPECT_EQ(Boxes(), Texts{"Error: Failed to close device"});
    EXPECT_FALSE(Connected());
    EXPECT_EQ(window->series1().count(), 0);
}

// A failed counter reset still stores index 5 and its 100-tick window. It also leaves the progress
// bar at 0 of 3000.
TEST_F(GraphTest, AFailedResetOfTheAveragingTimeStillSetsTheWindow) {
    ConnectInUnit(0);
    Tick(30);
    seams.driver.failCall(d2xx::SimCall::Purge, 1);
    Form().ProgressBarSample->setValue(750);
    Form().CountTime->setItemIndex(5);
    window->EditTimeBaseChange();
    EXPECT_EQ(Boxes(), Texts{"Error: Failed to reset counter"});
    EXPECT_FALSE(Connected());
    EXPECT_EQ(Text(Form().LabelStatus), "Not Connected");
    EXPECT_EQ(Link().windowTicks, 100);
    EXPECT_EQ(window->settingsRecord().AveragingTimeIndex, 5);
    EXPECT_EQ(Form().ProgressBarSample->value(), 0);
    EXPECT_EQ(Form().ProgressBarSample->maximum(), 3000);
}

// Maps each index to a window length in 3-second ticks. No counter is attached, and no box may
// appear.
TEST_F(GraphTest, EachAveragingTimeSetsItsWindow) {
    const std::vector<std::pair<int, int>> windows = {{0, 5},  {1, 10},  {2, 15}, {3, 20},
                                                      {4, 60}, {5, 100}, {6, 200}};
    Start();
    for (const auto& [index, ticks] : windows) {
        SCOPED_TRACE(index);
        Form().CountTime->setItemIndex(index);
        window->EditTimeBaseChange();
        EXPECT_EQ(Link().windowTicks, ticks);
        EXPECT_EQ(window->settingsRecord().AveragingTimeIndex, index);
    }
    EXPECT_TRUE(seams.boxes.shown.empty());
}

// Index 4 is 60 ticks, and 60 × 3 s = three minutes. The counts are zeroed, so the next 30 counts
// alone give 600.
TEST_F(GraphTest, ThreeMinutesWhileConnectedStartsTheAveragingAgain) {
    ConnectInUnit(0);
    Tick(30);
    Tick(30);
    ASSERT_NE(Link().counts[0], 0u);
    Form().ProgressBarSample->setValue(1500);
    Form().CountTime->setItemIndex(4);
    window->EditTimeBaseChange();
    EXPECT_EQ(Link().windowTicks, 60);
    EXPECT_TRUE(std::all_of(Link().counts.begin(), Link().counts.end(),
                            [](std::uint32_t n) { return n == 0; }));
    EXPECT_EQ(Form().ProgressBarSample->value(), 0);
    Tick(30);
    EXPECT_EQ(Reading(), "600.0 CPM (uncomp)");
}

// Typing 2 into the averaging time's editor is refused with a box. The combo, the window and the
// stored index stay at 45 seconds, 15 ticks and index 2.
TEST_F(GraphTest, ATypedAveragingTimeIsRefused) {
    ConnectInUnit(0);
    Tick(30);
    Form().CountTime->lineEdit()->clear();
    QTest::keyClicks(Form().CountTime->lineEdit(), "2");
    EXPECT_EQ(Boxes(), Texts{"2 is not a valid count time!"});
    EXPECT_EQ(Text(Form().CountTime), "45 seconds");
    EXPECT_EQ(Link().windowTicks, 15);
    EXPECT_EQ(window->settingsRecord().AveragingTimeIndex, 2);
    EXPECT_EQ(Link().counts[0], 0u);
}

// Each call adds 250, so 4 calls reach 1000. 24 calls would pass 3000, but the bar stops at that
// maximum until a tick returns it to 0.
TEST_F(GraphTest, TheProgressBarCountsTowardTheNextSample) {
    ConnectInUnit(2);
    for (int i = 0; i < 4; ++i) window->TimerProgressBarTimer();
    EXPECT_EQ(Form().ProgressBarSample->value(), 1000);
    for (int i = 0; i < 20; ++i) window->TimerProgressBarTimer();
    EXPECT_EQ(Form().ProgressBarSample->value(), 3000);
    Tick(0);
    EXPECT_EQ(Form().ProgressBarSample->value(), 0);
}

// Declining the first question keeps mR/hr and the point, and the clearing question is never
// asked.
TEST_F(GraphTest, UncompensatedUnitsDeclinedAsksNothingMore) {
    ConnectInUnit(2);
    Tick(30);
    Form().ValUnits->setItemIndex(0);
    seams.boxes.answers = {false};
    window->ValUnitsChange();
    EXPECT_EQ(Boxes(BoxKind::Confirm),
              Texts{"CPM values will be uncompensated, accuracy may be effected.  Continue?"});
    EXPECT_EQ(Text(Form().ValUnits), "mR/hr");
    EXPECT_EQ(window->series1().count(), 1);
}

// Unit 1 is stored before the window starts. A declined switch to unit 0 keeps CPM through
// connecting and in the reading, the axis and the statistics.
TEST_F(GraphTest, DecliningTheUncompensatedUnitBeforeAnyConnectionKeepsTheStoredOne) {
    plotwick::Options stored;
    stored.UnitsIndex = 1;
    ASSERT_TRUE(plotwick::WriteSettings(stored));
    seams.driver.addBridge(CounterBridge(3));
    seams.driver.addBridge(CounterBridge(4));
    Start();
    EXPECT_EQ(Text(Form().ValUnits), "CPM");
    EXPECT_EQ(Form().Chart1->leftAxisTitle(), "CPM");

    Form().ValUnits->setItemIndex(0);
    seams.boxes.answers = {false};
    window->ValUnitsChange();
    EXPECT_EQ(Text(Form().ValUnits), "CPM");

    Form().OpenCloseDevice->click();
    ASSERT_TRUE(Connected());
    Tick(30);
    EXPECT_EQ(Text(Form().ValUnits), "CPM");
    EXPECT_EQ(Form().Chart1->leftAxisTitle(), "CPM");
    EXPECT_EQ(Reading().substr(Reading().size() - 4), " CPM");
    Form().Chart1->redrawNow();
    const Texts statistics = Lines(Form().Statistics);
    ASSERT_EQ(statistics.size(), 6u);
    EXPECT_EQ(statistics[1].substr(0, 11), "Latest:    ");
    EXPECT_EQ(statistics[1].substr(statistics[1].size() - 4), " CPM");
}

// Unit 0 asks the uncompensated question first, then the clearing one, while other units ask only
// the clearing one. Yes to everything switches the unit and empties the series, and any no keeps
// unit 2 and its point.
TEST_F(GraphTest, TheUnitsQuestionDecidesTheUnit) {
    struct Case {
        int pick;
        std::deque<bool> answers;
        Texts questions;
        std::string shown;
        int unitsIndex;
        int points;
    };
    const std::string uncompensated =
        "CPM values will be uncompensated, accuracy may be effected.  Continue?";
    const std::string clearing = "Changing the units will clear all data on the graph.  Continue?";
    const std::vector<Case> cases = {
        {0, {true, true}, {uncompensated, clearing}, "CPM (uncomp)", 0, 0},
        {0, {true, false}, {uncompensated, clearing}, "mR/hr", 2, 1},
        {3, {true}, {clearing}, "\xB5R/hr", 3, 0},
        {4, {false}, {clearing}, "mR/hr", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        seams.driver.bridges().clear();
        seams.boxes.shown.clear();
        ConnectInUnit(2);
        Tick(30);
        Form().ValUnits->setItemIndex(c.pick);
        seams.boxes.answers = c.answers;
        window->ValUnitsChange();
        EXPECT_EQ(Boxes(BoxKind::Confirm), c.questions);
        EXPECT_EQ(Text(Form().ValUnits), c.shown);
        EXPECT_EQ(window->settingsRecord().UnitsIndex, c.unitsIndex);
        EXPECT_EQ(Link().units, c.unitsIndex);
        EXPECT_EQ(window->series1().count(), c.points);
        if (c.points == 0) {
            EXPECT_EQ(Form().Chart1->leftAxisTitle(), c.shown);
        }
        window.reset();
    }
}

// An unlisted unit stores index -1 and unit 255. Readings show ? ? and are not plotted, but the
// counter stays connected.
TEST_F(GraphTest, ATypedUnitShowsQuestionMarksAndPlotsNothing) {
    ConnectInUnit(2);
    Form().ValUnits->lineEdit()->clear();
    seams.boxes.answers = {true};
    QTest::keyClicks(Form().ValUnits->lineEdit(), "x");
    EXPECT_EQ(window->settingsRecord().UnitsIndex, -1);
    EXPECT_EQ(Link().units, 255);
    EXPECT_EQ(Form().Chart1->leftAxisTitle(), "?");
    Tick(30);
    EXPECT_EQ(Reading(), "? ?");
    EXPECT_EQ(window->series1().count(), 0);
    EXPECT_TRUE(Connected());
}

// At 1200 samples an hour, this gives 57601 points over 2.0 days. Each tick adds one and drops the
// oldest, so the count stays within one of that and last minus first never exceeds 2.0.
TEST_F(GraphTest, TheSpanLimitDropsTheOldestPoints) {
    ConnectInUnit(0);
    // 48 hours of samples, every 3 seconds, ending 3 seconds before the next tick.
    const int points = 48 * 1200 + 1;
    const double last = seams.clock.now();
    const double first = last - 2.0;
    for (int i = 0; i < points; ++i)
        window->series1().add(first + (last - first) * i / (points - 1), 1);
    for (int tick = 0; tick < 3; ++tick) {
        Tick(30);
        EXPECT_GE(window->series1().count(), points - 1);
        EXPECT_LE(window->series1().count(), points);
        EXPECT_LE(window->series1().lastX() - window->series1().firstX(), 2.0);
    }
    EXPECT_GT(window->series1().firstX(), first);
}

// A span of 0 or -5 keeps only the newest point, which is 900 in both series.
TEST_F(GraphTest, ASpanOfZeroOrLessKeepsTheNewestPoint) {
    for (const double span : {0.0, -5.0}) {
        SCOPED_TRACE(span);
        seams.driver.bridges().clear();
        ConnectInUnit(0);
        window->settingsRecord().MaxSpan = span;
        Tick(30);
        Tick(60);
        ASSERT_EQ(window->series1().count(), 1);
        EXPECT_DOUBLE_EQ(window->series1().y(0), 900.0);
        EXPECT_DOUBLE_EQ(window->series2().y(0), 900.0);
        window.reset();
    }
}

}  // namespace
}  // namespace graph_test
