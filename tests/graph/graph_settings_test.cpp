// The graph settings: title, notes, the value axis maximum and the total span.

#include <QApplication>
#include <QTest>
#include <functional>
#include <tuple>

#include "chart.h"
#include "controls.h"
#include "graph_fixture.h"
#include "text.h"

namespace graph_test {
namespace {

// The exact text of the box shown when a typed value-axis maximum is refused. The tests below
// compare the shown boxes against it, so the wording must match character for character.
const std::string kYMaxRefused = "Please enter a valid number for YMax or select \"Auto\"";

// Tests for the graph-settings group. Its helpers open a shown, active window and commit an edit
// by moving the focus away from it. The tests then read both the controls and the settings record.
class GraphSettingsTest : public GraphTest {
  public:
    // The window on screen and active, so that the focus moves between its controls.
    void Open() {
        // Start builds the window from the fixture's seams. Showing and activating it afterwards
        // lets the focus calls in Leave reach live widgets.
        Start();
        window->show();
        QApplication::setActiveWindow(window.get());
        // Without an active window, setFocus leaves QApplication::focusWidget unchanged and the
        // check in Leave would fail.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Clears any box raised during start-up, so each test sees only the boxes its own steps
        // cause.
        seams.boxes.shown.clear();
    }
    // Types `text` into the edit and moves the focus on to a control with no handler of its own.
    void Leave(ui::Edit* edit, const std::string& text) {
        edit->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        // Confirms the edit really holds the focus. Otherwise the later focus move would run no
        // exit handling and the test would prove nothing.
        ASSERT_EQ(QApplication::focusWidget(), edit);
        // With everything selected, the typed keys replace the current text instead of being added
        // to it.
        edit->selectAll();
        QTest::keyClicks(edit, ui::toQString(text));
        // keyClicks sends nothing for an empty text, so Delete clears the selection and leaves the
        // edit empty.
        if (text.empty()) QTest::keyClick(edit, Qt::Key_Delete);
        // Checks the edit holds exactly the typed text before leaving it. A failure here points at
        // the typing, not at the settings handling.
        ASSERT_EQ(edit->ansiText(), text);
        // Statistics is the target because it has no focus handler of its own. The only exit
        // handling that runs is the one for the edit being left.
        Form().Statistics->setFocus(Qt::TabFocusReason);
        // Delivers the focus-change events, so the exit handling has finished before the caller
        // reads the record.
        QApplication::processEvents();
    }
    // The settings record the window keeps. The tests check it alongside the controls because
    // refused input must leave it unchanged.
    plotwick::Options& Record() { return window->settingsRecord(); }
    chart::Chart& Chart() { return *Form().Chart1; }
};

// The cases run one after another on the same window, each starting where the last one ended.
// After 1.23 is accepted, every refused text leaves the span at 1.23 and writes 1.23 back into the
// edit.
TEST_F(GraphSettingsTest, TheTotalSpanIsRoundedOrRefused) {
    struct Case {
        std::string typed;
        double span;
        std::string shown;
        Texts boxes;
    };
    // Accepted spans are kept to two decimals and shown with two: 24 is shown as 24.00, and 1.234
    // is stored and shown as 1.23. A tiny positive value, nothing, a negative number and letters
    // each raise one box that ends with the typed text.
    const std::vector<Case> cases = {
        {"24", 24.0, "24.00", {}},
        {"1.234", 1.23, "1.23", {}},
        {"0.004", 1.23, "1.23", {"Total Span is not a valid value! 0.004"}},
        {"", 1.23, "1.23", {"Total Span is not a valid value! "}},
        {"-5", 1.23, "1.23", {"Total Span is not a valid value! -5"}},
        {"abc", 1.23, "1.23", {"Total Span is not a valid value! abc"}},
    };
    Open();
    // The default span, checked before the first case overwrites it.
    EXPECT_EQ(Text(Form().EditMaxSpan), "48.00");
    for (const Case& c : cases) {
        SCOPED_TRACE("typed '" + c.typed + "'");
        // Clearing the boxes per case makes each expectation hold only that case's own box.
        seams.boxes.shown.clear();
        Leave(Form().EditMaxSpan, c.typed);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_DOUBLE_EQ(Record().MaxSpan, c.span);
        EXPECT_EQ(Text(Form().EditMaxSpan), c.shown);
    }
}

// Seven steps on one window trace how the auto box and the maximum edit work together. After each
// step the test checks the box texts, the edit, the chart and the record.
TEST_F(GraphSettingsTest, TheValueAxisMaximumIsAutomaticOrFixed) {
    // Untick and Tick both put the text into the edit and then click the auto box. Leave types
    // into the edit and moves the focus away.
    enum class Action { Untick, Leave, Tick };
    struct Case {
        Action action;
        std::string typed;
        Texts boxes;
        std::string shown;
        bool editEnabled;
        bool automatic;
        double yMax;
    };
    // A first run with the defaults shows 1 in the edit; a negative maximum is refused like 0.
    const std::vector<Case> cases = {
        {Action::Untick, "0", {kYMaxRefused}, "1", true, false, 1.0},
        {Action::Leave, "2.5", {}, "2.5", true, false, 2.5},
        {Action::Leave, "0", {kYMaxRefused}, "2.5", true, false, 2.5},
        {Action::Leave, "", {kYMaxRefused}, "2.5", true, false, 2.5},
        {Action::Leave, "-3", {kYMaxRefused}, "2.5", true, false, 2.5},
        {Action::Tick, "0", {}, "0", false, true, 2.5},
        {Action::Untick, "2.5", {}, "2.5", true, false, 2.5},
    };
    Open();
    // The default state has auto ticked, so the edit starts disabled and the chart's maximum is
    // automatic.
    ASSERT_TRUE(Form().ChartYMaxAuto->isChecked());
    EXPECT_FALSE(Form().EditChartYMax->isEnabled());
    EXPECT_TRUE(Chart().automaticMaximum());
    // Unticking applies the edit's text: in step one, "0" is refused and the edit goes back to the
    // stored 1. Ticking with "0" in the edit raises no box and keeps the stored 2.5 while auto is
    // on. Unticking again with "2.5" fixes the maximum at 2.5.
    for (const Case& c : cases) {
        // Traces the case by its index, worked out from the element's address within the vector.
        SCOPED_TRACE(static_cast<int>(&c - cases.data()));
        seams.boxes.shown.clear();
        if (c.action == Action::Leave) {
            Leave(Form().EditChartYMax, c.typed);
        } else {
            // For the box clicks, the text is put in without any focus change, so only the box's
            // handler reads it.
            Form().EditChartYMax->setAnsiText(c.typed);
            Form().ChartYMaxAuto->click();
        }
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(Text(Form().EditChartYMax), c.shown);
        EXPECT_EQ(Form().EditChartYMax->isEnabled(), c.editEnabled);
        EXPECT_EQ(Chart().automaticMaximum(), c.automatic);
        // After every step, the chart's auto flag and the record's flag must agree.
        EXPECT_EQ(Record().YMaxAutoEnabled, c.automatic);
        EXPECT_DOUBLE_EQ(Record().YMaxValue, c.yMax);
        // The chart's fixed maximum is compared only where a fixed 2.5 is in force.
        if (!c.automatic && c.yMax == 2.5) {
            EXPECT_DOUBLE_EQ(Chart().maximum(), 2.5);
        }
    }
}

// Leaving the notes also applies the maximum edit. The "x" put there without a focus change is
// refused and the edit goes back to 2.5, while the notes are still stored.
TEST_F(GraphSettingsTest, LeavingTheNotesAppliesTheMaximumToo) {
    Open();
    Form().EditChartYMax->setAnsiText("2.5");
    // Auto starts ticked, so this click unticks it and fixes the maximum at 2.5 before the bad
    // text goes in.
    Form().ChartYMaxAuto->click();
    Form().EditChartYMax->setAnsiText("x");
    seams.boxes.shown.clear();
    Leave(Form().EditChartNotes, "roof, north side");
    EXPECT_EQ(Boxes(), Texts{kYMaxRefused});
    EXPECT_EQ(Record().GraphNotes, "roof, north side");
    EXPECT_EQ(Text(Form().EditChartYMax), "2.5");
    EXPECT_DOUBLE_EQ(Chart().maximum(), 2.5);
}

// A single exit from the title edit checks every graph setting. The maximum's box comes before the
// span's, and each refused edit shows its stored value again.
TEST_F(GraphSettingsTest, BothRefusalsComeInOneRunTheMaximumFirst) {
    Open();
    Form().EditChartYMax->setAnsiText("2.5");
    Form().ChartYMaxAuto->click();
    Form().EditChartYMax->setAnsiText("0");
    Form().EditMaxSpan->setAnsiText("abc");
    seams.boxes.shown.clear();
    Leave(Form().EditChartTitle, "Basement");
    EXPECT_EQ(Boxes(), (Texts{kYMaxRefused, "Total Span is not a valid value! abc"}));
    EXPECT_EQ(Record().GraphTitle, "Basement");
    EXPECT_EQ(Text(Form().EditChartYMax), "2.5");
    // The span edit shows the stored default again, not "abc".
    EXPECT_EQ(Text(Form().EditMaxSpan), "48.00");
}

TEST_F(GraphSettingsTest, MembersAreWrittenTitleNotesMaximumSpanInThatOrder) {
    Open();
    Form().EditChartYMax->setAnsiText("2.5");
    Form().ChartYMaxAuto->click();
    // A refused maximum opens its box between the maximum's step and the span's step.
    struct Seen {
        std::string title;
        std::string notes;
        bool automatic;
        double yMax;
        double span;
    };
    std::vector<Seen> seen;
    // whileOpen runs while a box is open. The snapshot shows which members were already written
    // when the maximum was refused.
    seams.boxes.whileOpen = [&] {
        const plotwick::Options& o = Record();
        seen.push_back({o.GraphTitle, o.GraphNotes, o.YMaxAutoEnabled, o.YMaxValue, o.MaxSpan});
    };
    Form().EditChartNotes->setAnsiText("north");
    Form().EditChartYMax->setAnsiText("-1");
    Form().EditMaxSpan->setAnsiText("12");
    Leave(Form().EditChartTitle, "Basement");
    // Only the maximum is refused, so exactly one box opens.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Basement");
    EXPECT_EQ(seen[0].notes, "north");
    EXPECT_FALSE(seen[0].automatic);
    // At the refusal, the title and notes are already new, the maximum still holds 2.5 and the
    // span is still the old 48. This fixes the order: title, notes, maximum, span.
    EXPECT_DOUBLE_EQ(seen[0].yMax, 2.5);
    EXPECT_DOUBLE_EQ(seen[0].span, 48.0);
    // After the box closes, the span step still runs, storing 12 and showing it as "12.00".
    EXPECT_DOUBLE_EQ(Record().MaxSpan, 12.0);
    EXPECT_EQ(Text(Form().EditMaxSpan), "12.00");
}

// Counts the pixels in `area`, edges included, whose grey level is below 100 of 255. The tests use
// this to tell whether text is drawn there.
int DarkPixels(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += qGray(image.pixel(x, y)) < 100;
    return n;
}

TEST_F(GraphSettingsTest, AnEmptyTitleRemovesTheTitleLine) {
    Open();
    // A band across the top middle of the chart, where the title is drawn.
    const QRect titleBand(250, 10, 300, 20);
    EXPECT_EQ(Chart().titleText(), "Radiation vs. Time");
    // More than 50 dark pixels show that the default title is drawn in the band.
    EXPECT_GT(DarkPixels(Chart().toImage(), titleBand), 50);
    Leave(Form().EditChartTitle, "");
    EXPECT_EQ(Record().GraphTitle, "");
    EXPECT_EQ(Chart().titleText(), "");
    // No dark pixel remains, so an empty title draws nothing at all in the band.
    EXPECT_EQ(DarkPixels(Chart().toImage(), titleBand), 0);
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_F(GraphSettingsTest, TheSettingsLoadTickingAutoChangesNoMember) {
    Start();
    // Gathers the five graph members into one tuple, so a single comparison checks them all.
    auto graphMembers = [this] {
        const plotwick::Options& o = Record();
        return std::make_tuple(o.GraphTitle, o.GraphNotes, o.YMaxAutoEnabled, o.YMaxValue,
                               o.MaxSpan);
    };
    const auto loaded = graphMembers();
    // Index 2 is YMaxAutoEnabled. The loaded settings have auto on, which the load's tick of the
    // box depends on.
    ASSERT_TRUE(std::get<2>(loaded));
    // Other texts in the edits and the box unticked without its handler: the load must put the
    // loaded texts back before its tick of the box runs the handler.
    Form().EditChartTitle->setAnsiText("stale");
    Form().EditChartNotes->setAnsiText("stale");
    Form().EditChartYMax->setAnsiText("7");
    Form().EditMaxSpan->setAnsiText("3");
    // Blocking the signals keeps the handler from running here, so it runs only when the load
    // ticks the box.
    Form().ChartYMaxAuto->blockSignals(true);
    Form().ChartYMaxAuto->setChecked(false);
    Form().ChartYMaxAuto->blockSignals(false);
    // Enabled by hand, the way an unticked box would leave it. A disabled edit afterwards
    // therefore shows that the handler ran during the load.
    Form().EditChartYMax->setEnabled(true);
    window->LoadSettings();
    // The tuples match, so the handler run by the load read the restored texts and not "stale",
    // "7" or "3".
    EXPECT_EQ(graphMembers(), loaded);
    EXPECT_FALSE(Form().EditChartYMax->isEnabled()) << "the handler ran";
    EXPECT_EQ(Chart().titleText(), std::get<0>(loaded));
    EXPECT_TRUE(seams.boxes.shown.empty());
}

}  // namespace
}  // namespace graph_test
