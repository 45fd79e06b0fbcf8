// The alarm: the reading label, the buzzer, the box once per excursion and the red points.

#include <qcustomplot.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "chart.h"
#include "controls.h"
#include "graph_fixture.h"
#include "series.h"
#include "text.h"

namespace graph_test {
namespace {

using ui::testing::RecordingTone;

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const std::string kCaution = "CAUTION! ALARM THRESHOLD EXCEEDED! ";

// Counts waiting at a tick for a reading in mR/hr: a window of one sample, 600 cpm per mR/hr
// and no dead time make 30 counts in 3 seconds one mR/hr.
std::uint32_t CountsFor(double mRPerHour) {
    return static_cast<std::uint32_t>(std::lround(mRPerHour * 30));
}

class AlarmTest : public GraphTest {
  public:
    // Connected in mR/hr with the alarm on at the default level 1.000.
    void ConnectWithAlarm(bool buzzer) {
        const auto config = d2xx::SimulatedDriver::makeConfig(1000, 1000, 0);
        seams.driver.addBridge(CounterBridge(3, config));
        seams.driver.addBridge(CounterBridge(4, config));
        Start();
        Form().OpenCloseDevice->click();
        ASSERT_TRUE(Connected());
        Link().windowTicks = 1;
        Form().AlarmEnabled->click();
        ASSERT_TRUE(window->settingsRecord().AlarmEnabled);
        if (!buzzer) Form().AlarmBuzzer->click();
        ASSERT_EQ(window->settingsRecord().AlarmBuzzer, buzzer);
    }
    // One tick called by hand; then the event loop shows the box the tick left for it.
    void TickAt(double mRPerHour) {
        Tick(CountsFor(mRPerHour));
        QCoreApplication::sendPostedEvents();
    }
    // The colour the reading's text is drawn in: "red", "black", or "" for neither or both.
    std::string Ink() {
        const QImage image = Form().ValReading->grab().toImage();
        bool red = false;
        bool black = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red |= c.red() > 200 && c.green() < 80 && c.blue() < 80;
                black |= c.red() < 60 && c.green() < 60 && c.blue() < 60;
            }
        }
        if (red == black) return "";
        return red ? "red" : "black";
    }
    std::vector<bool> RedPoints() {
        std::vector<bool> red;
        for (int i = 0; i < window->series1().count(); ++i)
            red.push_back(window->series1().colourOf(i) == kRed);
        return red;
    }
    Texts Cautions() {
        Texts cautions;
        for (const std::string& text : Boxes())
            if (text.starts_with(kCaution)) cautions.push_back(text);
        return cautions;
    }
};

// The count timer at a short pace, its ticks delivered by Qt. After each tick the next reading
// waits on the counter with the clock 3000 ms on, so the readings are those of the real pace.
class AlarmSequence : public AlarmTest, public ::testing::WithParamInterface<bool> {
  public:
    static constexpr int kIntervalMs = 40;
    static constexpr int kDeadlineMs = 5000;

    // What the window showed right after each tick.
    struct Seen {
        std::string reading;
        std::string ink;
        int points;
        int openBoxes;
        bool operator==(const Seen&) const = default;
        friend void PrintTo(const Seen& s, std::ostream* out) {
            *out << '{' << s.reading << ", " << s.ink << ", " << s.points << " points, "
                 << s.openBoxes << " boxes open}";
        }
    };

    void Feed(const std::vector<double>& readings) {
        readings_ = readings;
        QTimer& timer = window->countTimer();
        QObject::connect(&timer, &QTimer::timeout, window.get(), [this] { AfterTick(); });
        PrepareTick(0);
        timer.setInterval(kIntervalMs);
    }
    bool AllTicked() const { return seen.size() == readings_.size(); }

    std::vector<Seen> seen;
    int openBoxes = 0;

  private:
    void AfterTick() {
        seen.push_back({Reading(), Ink(), window->series1().count(), openBoxes});
        if (AllTicked()) {
            window->countTimer().stop();
        } else {
            PrepareTick(seen.size());
        }
    }
    void PrepareTick(std::size_t index) {
        seams.driver.bridge(0).scriptedCounts.push_back(CountsFor(readings_[index]));
        seams.clock.advance(3000);
    }

    std::vector<double> readings_;
};

// The user leaves the first box open while the count timer goes on: three more readings, one of
// them a fresh excursion, whose box opens on top of the first.
TEST_P(AlarmSequence, TicksGoOnBehindTheBoxAndAFreshExcursionOpensAnotherOnTop) {
    const bool buzzer = GetParam();
    const std::vector<double> readings = {0.9, 1.0, 1.2, 1.5, 0.8, 1.1};
    ConnectWithAlarm(buzzer);
    const rtl::TDateTime start = seams.clock.now();

    std::vector<std::string> events;                  // tones and boxes, in the order they came
    std::vector<std::pair<std::string, int>> opened;  // each box with the boxes open with it
    seams.tone.whilePlaying = [&] { events.push_back("tone"); };
    seams.boxes.whileOpen = [&] {
        const std::string text = seams.boxes.shown.back().text;
        events.push_back(text);
        opened.emplace_back(text, ++openBoxes);
        if (openBoxes == 1) {
            ui::testing::RunNestedLoopUntil([&] { return AllTicked() && Cautions().size() == 2; },
                                            kDeadlineMs);
        }
        --openBoxes;
    };
    Feed(readings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllTicked() && openBoxes == 0; }, 4 * kDeadlineMs));

    EXPECT_EQ(seen, (std::vector<Seen>{{"0.900 mR/hr", "black", 1, 0},
                                       {"1.000 mR/hr", "black", 2, 0},
                                       {"1.200 mR/hr", "red", 3, 0},
                                       {"1.500 mR/hr", "red", 4, 1},
                                       {"0.800 mR/hr", "black", 5, 1},
                                       {"1.100 mR/hr", "red", 6, 1}}));
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, int>>{{kCaution + "1.200 mR/hr", 1},
                                                                {kCaution + "1.100 mR/hr", 2}}));
    std::vector<std::string> expected = {kCaution + "1.200 mR/hr", kCaution + "1.100 mR/hr"};
    if (buzzer)
        expected = {"tone", kCaution + "1.200 mR/hr", "tone", "tone", kCaution + "1.100 mR/hr"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(seams.tone.played, std::vector<RecordingTone::Played>(buzzer ? 3 : 0, {1000, 1000}));

    // Every sample once, in the order polled, the one that raised the alarm included.
    const chart::LineSeries& live = window->series1();
    ASSERT_EQ(live.count(), 6);
    for (int i = 0; i < live.count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(live.x(i), start + (i + 1) * 3000.0 / 86400000, 1e-9);
        EXPECT_NEAR(live.y(i), readings[i], 1e-9);
    }
    EXPECT_EQ(RedPoints(), (std::vector<bool>{false, false, true, true, false, true}));
}

INSTANTIATE_TEST_SUITE_P(Buzzer, AlarmSequence, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_F(AlarmTest, SwitchingTheAlarmOffEndsTheExcursion) {
    ConnectWithAlarm(false);
    TickAt(1.2);
    Form().AlarmEnabled->click();
    EXPECT_FALSE(window->settingsRecord().AlarmEnabled);
    EXPECT_FALSE(Form().EditAlarmLevel->isEnabled());
    EXPECT_FALSE(Form().AlarmBuzzer->isEnabled());
    EXPECT_EQ(Ink(), "red") << "nothing is looked at again before the next tick";
    TickAt(1.5);
    EXPECT_EQ(Ink(), "black");
    Form().AlarmEnabled->click();
    EXPECT_TRUE(Form().EditAlarmLevel->isEnabled());
    EXPECT_TRUE(Form().AlarmBuzzer->isEnabled());
    TickAt(1.5);
    EXPECT_EQ(Ink(), "red");
    EXPECT_EQ(Cautions(), (Texts{kCaution + "1.200 mR/hr", kCaution + "1.500 mR/hr"}));
    EXPECT_EQ(RedPoints(), (std::vector<bool>{true, false, true}));
}

TEST_F(AlarmTest, AnExcursionOutlastsANewConnection) {
    ConnectWithAlarm(false);
    TickAt(1.2);
    Form().OpenCloseDevice->click();
    ASSERT_FALSE(Connected());
    EXPECT_EQ(Ink(), "red");
    seams.boxes.answers = {true};
    Form().OpenCloseDevice->click();
    ASSERT_TRUE(Connected());
    Link().windowTicks = 1;
    TickAt(1.5);
    EXPECT_EQ(Cautions(), Texts{kCaution + "1.200 mR/hr"});
    TickAt(0.8);
    TickAt(1.5);
    EXPECT_EQ(Cautions(), (Texts{kCaution + "1.200 mR/hr", kCaution + "1.500 mR/hr"}));
}

TEST_F(AlarmTest, TheLevelStaysAPlainNumberWhenTheUnitChanges) {
    ConnectWithAlarm(false);
    TickAt(0.9);
    Form().ValUnits->setItemIndex(1);
    seams.boxes.answers = {true};
    window->ValUnitsChange();
    EXPECT_DOUBLE_EQ(window->settingsRecord().AlarmLevel, 1.0);
    EXPECT_EQ(Text(Form().EditAlarmLevel), "1.000");
    TickAt(0.9);
    EXPECT_EQ(Reading(), "540.0 CPM");
    EXPECT_EQ(Ink(), "red");
    EXPECT_EQ(Cautions(), Texts{kCaution + "540.0 CPM"});
}

TEST_F(AlarmTest, AReadingInAnUnknownUnitNeverRaisesTheAlarm) {
    ConnectWithAlarm(true);
    Form().ValUnits->lineEdit()->clear();
    seams.boxes.answers = {true};
    QTest::keyClicks(Form().ValUnits->lineEdit(), "x");
    TickAt(1.5);
    EXPECT_EQ(Reading(), "? ?");
    EXPECT_EQ(Ink(), "black");
    EXPECT_TRUE(Cautions().empty());
    EXPECT_TRUE(seams.tone.played.empty());
}

TEST_F(AlarmTest, ATypedLevelIsRoundedToThousandthsOrRefused) {
    struct Case {
        std::string typed;
        double level;
        std::string shown;
        Texts boxes;
    };
    const std::vector<Case> cases = {
        {"2.34567", 2.346, "2.346", {}},
        {"0.0004", 2.346, "2.346", {"Alarm Level is not a valid value! 0.0004"}},
        {"-5", 2.346, "2.346", {"Alarm Level is not a valid value! -5"}},
        {"high", 2.346, "2.346", {"Alarm Level is not a valid value! high"}},
    };
    Start();
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Form().AlarmEnabled->click();
    ui::Edit& edit = *Form().EditAlarmLevel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        seams.boxes.shown.clear();
        edit.setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), &edit);
        edit.setAnsiText(c.typed);
        Form().Statistics->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_DOUBLE_EQ(window->settingsRecord().AlarmLevel, c.level);
        EXPECT_EQ(Text(&edit), c.shown);
    }
}

// Pixel position of a point of the chart as it was last drawn.
QPoint PixelOf(chart::Chart& chart, double x, double y) {
    QCustomPlot& plot = *chart.findChild<QCustomPlot*>();
    return {static_cast<int>(std::floor(plot.xAxis->coordToPixel(x))),
            static_cast<int>(std::floor(plot.yAxis->coordToPixel(y)))};
}

// The line's colour near a pixel, if it is red or blue.
std::optional<QColor> LineColourNear(const QImage& image, QPoint at) {
    for (int dy = -2; dy <= 2; ++dy) {
        const QColor c = image.pixelColor(at.x(), at.y() + dy);
        if (c == kRed || c == kBlue) return c;
    }
    return std::nullopt;
}

TEST_F(AlarmTest, OnScreenTheLineIntoAnAlarmPointIsRed) {
    ConnectWithAlarm(false);
    for (const double reading : {0.9, 1.0, 1.2}) TickAt(reading);
    chart::Chart& chart = *Form().Chart1;
    const QImage image = chart.toImage();
    const chart::LineSeries& live = window->series1();
    auto colourBetween = [&](int from, double f) {
        const double x = live.x(from) + f * (live.x(from + 1) - live.x(from));
        const double y = live.y(from) + f * (live.y(from + 1) - live.y(from));
        return LineColourNear(image, PixelOf(chart, x, y));
    };
    for (const double f : {0.2, 0.5, 0.8}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(colourBetween(0, f), kBlue);
        EXPECT_EQ(colourBetween(1, f), kRed);
    }
    EXPECT_EQ(Ink(), "red");
}

}  // namespace
}  // namespace graph_test
