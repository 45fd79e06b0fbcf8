// The texts over the chart, the statistics and accumulated counts, clearing and copying.

#include <QClipboard>
#include <QGuiApplication>

#include "chart.h"
#include "controls.h"
#include "graph_fixture.h"
#include "series.h"
#include "text.h"

namespace graph_test {
namespace {

using plotwick::OverlayText;
using ui::testing::BoxKind;

class ChartTest : public GraphTest {
  public:
    void Redraw() { Form().Chart1->redrawNow(); }
    std::vector<OverlayText> Overlay() { return window->overlayTexts(); }
};

TEST_F(ChartTest, LiveReadingsGiveTheOverlayAndBothPanels) {
    ConnectInUnit(0);
    Tick(30);
    Tick(60);
    Redraw();
    EXPECT_EQ(Overlay(), (std::vector<OverlayText>{
                             {600, 15, false, "USB-QX770"},
                             {25, 15, false, "Date Span: 3/1/2024 to 3/1/2024"},
                             {25, 435, true, ""},
                             {25, 450, true,
                              "Latest: 900.0   Average: 750.0   Max: 900.0   ET: 000d:00h:00m:03s"
                              "   Averaging Time: 45 seconds"},
                         }));
    EXPECT_EQ(Lines(Form().Statistics),
              (Texts{"3/1/2024 10:00:06 AM", "Latest:    900.0 CPM (uncomp)",
                     "Average:   750.0 CPM (uncomp)", "Min:       600.0 CPM (uncomp)",
                     "Max:       900.0 CPM (uncomp)", "ET: 000d:00h:00m:03s"}));
    EXPECT_EQ(Lines(Form().Accumulator), (Texts{"Total Counts: 90", "ET: 000d:00h:00m:06s"}));
}

TEST_F(ChartTest, OnePointShowsOneDateAndOneValue) {
    ConnectInUnit(0);
    window->settingsRecord().GraphNotes = "roof, north side";
    Form().CountTime->setItemIndex(3);
    window->EditTimeBaseChange();
    Tick(30);
    Redraw();
    const std::vector<OverlayText> overlay = Overlay();
    ASSERT_EQ(overlay.size(), 4u);
    EXPECT_EQ(overlay[1].text, "Date Span: 3/1/2024 to 3/1/2024");
    EXPECT_EQ(overlay[2].text, "roof, north side");
    EXPECT_EQ(overlay[3].text,
              "Latest: 600.0   Average: 600.0   Max: 600.0   ET: 000d:00h:00m:00s"
              "   Averaging Time: 1 minute");
    EXPECT_EQ(Lines(Form().Statistics),
              (Texts{"3/1/2024 10:00:03 AM", "Latest:    600.0 CPM (uncomp)",
                     "Average:   600.0 CPM (uncomp)", "Min:       600.0 CPM (uncomp)",
                     "Max:       600.0 CPM (uncomp)", "ET: 000d:00h:00m:00s"}));
}

TEST_F(ChartTest, ReadingsAcrossMidnightSpanTwoDates) {
    seams.clock.setNow(March1At(23, 59, 54));
    ConnectInUnit(0);
    Tick(30);
    Tick(30);
    Redraw();
    ASSERT_EQ(Overlay().size(), 4u);
    EXPECT_EQ(Overlay()[1].text, "Date Span: 3/1/2024 to 3/2/2024");
    EXPECT_EQ(Lines(Form().Statistics).front(), "3/2/2024");
}

TEST_F(ChartTest, ATotalBeyondTheSignedRangeShowsUnsigned) {
    ConnectInUnit(0);
    Link().total = 4294967000u;
    Tick(30);
    Redraw();
    EXPECT_EQ(Lines(Form().Accumulator).front(), "Total Counts: 4294967030");
}

TEST_F(ChartTest, AnAccumulatorResetEmptiesThePanelUntilTheNextDrawing) {
    ConnectInUnit(0);
    Tick(30);
    Redraw();
    ASSERT_EQ(Lines(Form().Accumulator).front(), "Total Counts: 30");
    Form().AccumulatorReset->click();
    EXPECT_TRUE(Lines(Form().Accumulator).empty());
    Tick(45);
    Redraw();
    EXPECT_EQ(Lines(Form().Accumulator), (Texts{"Total Counts: 45", "ET: 000d:00h:00m:03s"}));
}

TEST_F(ChartTest, WithoutADeviceThePanelsKeepTheirLastValues) {
    ConnectInUnit(0);
    Tick(30);
    Redraw();
    const Texts accumulated = Lines(Form().Accumulator);
    Form().OpenCloseDevice->click();
    Redraw();
    EXPECT_EQ(Lines(Form().Accumulator), accumulated);
    ASSERT_EQ(Overlay().size(), 4u);
    EXPECT_EQ(Overlay()[3].text,
              "Latest: 600.0   Average: 600.0   Max: 600.0   ET: 000d:00h:00m:00s");
    EXPECT_EQ(Lines(Form().Statistics).front(), "Latest:    600.0 CPM (uncomp)");
}

TEST_F(ChartTest, AnEmptyGraphDrawsNoOverlay) {
    ConnectInUnit(0);
    Redraw();
    EXPECT_TRUE(Overlay().empty());
    EXPECT_TRUE(Lines(Form().Statistics).empty());
}

TEST_F(ChartTest, ClearingTheGraphAsksFirst) {
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        seams.driver.bridges().clear();
        seams.boxes.shown.clear();
        ConnectInUnit(0);
        Tick(30);
        Redraw();
        seams.boxes.answers = {answer};
        Form().Button3->click();
        EXPECT_EQ(Boxes(BoxKind::Confirm),
                  Texts{"Are you sure you want clear all data on the graph?"});
        EXPECT_EQ(window->series1().count(), answer ? 0 : 1);
        EXPECT_EQ(window->series2().count(), answer ? 0 : 2);
        EXPECT_EQ(Lines(Form().Statistics).empty(), answer);
        EXPECT_EQ(Lines(Form().Accumulator).empty(), false);
        window.reset();
    }
}

TEST_F(ChartTest, ClearingWithATypedUnitNamesTheAxisWithAQuestionMark) {
    Start();
    Form().ValUnits->setText("furlongs");
    window->ClearGraph();
    EXPECT_EQ(Form().Chart1->leftAxisTitle(), "?");
}

TEST_F(ChartTest, TheCopyCommandsPutThePanelsOnTheClipboard) {
    ConnectInUnit(0);
    Tick(30);
    Redraw();
    Form().ButtonCopyStatistics->click();
    EXPECT_EQ(ui::fromQString(QGuiApplication::clipboard()->text()), Form().Statistics->text());
    EXPECT_NE(Form().Statistics->text().find("Latest:    600.0 CPM (uncomp)\r\n"),
              std::string::npos);
    Form().CopyAccumToClipboard->click();
    EXPECT_EQ(ui::fromQString(QGuiApplication::clipboard()->text()),
              "Total Counts: 30\r\nET: 000d:00h:00m:03s\r\n");
}

TEST_F(ChartTest, ClosingTheWindowStopsDrawingBeforeItsStateGoes) {
    ConnectInUnit(0);
    Tick(30);
    window.reset();
    SUCCEED();
}

}  // namespace
}  // namespace graph_test
