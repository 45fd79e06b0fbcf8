// The texts over the chart, the statistics and accumulated counts, clearing and copying.

#include <qcustomplot.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

#include "../chart/mouse_drag.h"
#include "../chart/page_check.h"
#include "canvas.h"
#include "chart.h"
#include "chart_texts.h"
#include "controls.h"
#include "graph_fixture.h"
#include "scratch.h"
#include "series.h"
#include "text.h"

// Running out of memory is the fault the chart's overlay can meet while it composes its texts.
// A test arms the next allocation of the program to fail; every other allocation is plain.
namespace {
// Armed by a test just before a call and cleared by the first allocation that sees it, so exactly
// one allocation fails.
bool failNextAllocation = false;

// Every replaced operator new comes here. A zero-byte request is raised to one byte because
// malloc(0) may return null, and operator new must return a usable non-null pointer. A real malloc
// failure also throws std::bad_alloc.
void* Allocate(std::size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

// Serves the nothrow forms. It takes the same path as Allocate, with std::bad_alloc turned into
// nullptr, so nothrow callers also meet an armed failure.
void* AllocateOrNull(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
// Every delete form, whether plain, array, sized or nothrow, goes to free, because each block
// handed out by Allocate comes from malloc.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace graph_test {
namespace {

using plotwick::OverlayText;
using ui::testing::BoxKind;

// Redraw forces a drawing of the chart, and that drawing is what fills the overlay and the
// statistics panel. Overlay reads back the texts that the drawing laid over the chart.
class ChartTest : public GraphTest {
  public:
    void Redraw() { Form().Chart1->redrawNow(); }
    std::vector<OverlayText> Overlay() { return window->overlayTexts(); }
};

// Two ticks from 10:00:00. First, 30 counts in 3 s is 600 per minute. Then 90 counts in 6 s give
// 900, and the mean of the two readings is 750. The statistics ET runs from the first point to the
// last (3 s), while the accumulator's ET runs from connecting (6 s).
TEST_F(ChartTest, LiveReadingsGiveTheOverlayAndBothPanels) {
    ConnectInUnit(0);
    Tick(30);
    Tick(60);
    Redraw();
    EXPECT_EQ(Overlay(), (std::vector<OverlayText>{
                             {600, 15, false, "USB-QX770 (simulated)"},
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

// Index 3 is a 20-tick window, and 20 × 3 s = 1 minute. With one point, latest, average and max
// are all 600, and the notes appear as the third overlay text.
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

// The ticks land at 23:59:57 and at midnight of the next day, so the span names both dates and the
// timestamp line shows only the date.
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

// 4294967000 + 30 = 4294967030. That is above the signed 32-bit maximum of 2147483647 but fits in
// 32 unsigned bits.
TEST_F(ChartTest, ATotalBeyondTheSignedRangeShowsUnsigned) {
    ConnectInUnit(0);
    Link().total = 4294967000u;
    Tick(30);
    Redraw();
    EXPECT_EQ(Lines(Form().Accumulator).front(), "Total Counts: 4294967030");
}

// The reset empties the panel at once. The next drawing counts only from the reset, so it shows 45
// counts over 3 s.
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

// Once disconnected, the accumulator keeps its text. The overlay's last line loses the averaging
// time, and the statistics lose their timestamp line.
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

// With a connection but no points, a drawing writes neither overlay nor statistics.
TEST_F(ChartTest, AnEmptyGraphDrawsNoOverlay) {
    ConnectInUnit(0);
    Redraw();
    EXPECT_TRUE(Overlay().empty());
    EXPECT_TRUE(Lines(Form().Statistics).empty());
}

// Each pass needs a fresh window, so the bridges are cleared (ConnectInUnit adds two more) and
// window.reset() ends the pass. A no keeps the series and statistics, and a yes empties them. The
// accumulator keeps its text either way.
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

// Every way of starting afresh leaves a mouse zoom behind: what comes next is in view.
TEST_F(ChartTest, StartingAfreshShowsWhatComesNextInTheFullView) {
    scratch::Folder files("velnor-zoom");
    const std::string dataFile = files / "next-day.csv";
    std::ofstream(dataFile, std::ios::binary) << "Time, CPM\r\n"
                                                 "3/2/2024 10:00:03 AM, 20.0\r\n"
                                                 "3/2/2024 10:00:06 AM, 30.0\r\n"
                                                 "3/2/2024 10:00:09 AM, 40.0";
    struct Case {
        const char* what;
        std::function<void(ChartTest&)> startAfresh;
        bool ticks;  ///< readings come in afterwards
    };
    // Each case queues one yes answer before its action. A new connection is a disconnect click
    // followed by a connect click.
    const Case cases[] = {
        {"Clear Graph",
         [](ChartTest& t) {
             t.seams.boxes.answers = {true};
             t.Form().Button3->click();
         },
         true},
        {"a new connection",
         [](ChartTest& t) {
             t.Form().OpenCloseDevice->click();
             t.seams.boxes.answers = {true};
             t.Form().OpenCloseDevice->click();
         },
         true},
        {"a units change",
         [](ChartTest& t) {
             t.Form().ValUnits->setItemIndex(2);
             t.seams.boxes.answers = {true};
             t.window->ValUnitsChange();
         },
         true},
        {"opening a data file",
         [&dataFile](ChartTest& t) {
             t.seams.boxes.answers = {true};
             t.seams.dialogs.choose(dataFile);
             t.Form().OpenDataFile->trigger();
         },
         false},
    };
    // Each pass plots 20 readings that cycle through 30, 40, 50, 60 and 70 counts. It then zooms
    // by dragging from near the plot area's top left to a quarter of its width near the bottom.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seams.driver.bridges().clear();
        ConnectInUnit(0);
        for (int i = 0; i < 20; ++i) Tick(30 + i % 5 * 10);
        Redraw();
        chart::Chart& chart = *Form().Chart1;
        QCustomPlot& plot = *chart.findChild<QCustomPlot*>();
        const QRect area = plot.axisRect()->rect();
        mouse_drag::DragOver(plot, area.topLeft() + QPoint(20, 20),
                 QPoint(area.left() + area.width() / 4, area.bottom() - 20));
        Redraw();
        ASSERT_TRUE(chart.isZoomed());

        // Five ticks of 10, 30, 50, 70 and 90 counts follow. The data file case skips them, since
        // its three points already give more than one.
        c.startAfresh(*this);
        if (c.ticks) {
            for (int i = 0; i < 5; ++i) Tick(10 + i * 20);
        }
        ASSERT_GT(window->series1().count(), 1);
        Redraw();
        // The x range must hold both ends of the series. Pure blue pixels must mark more than
        // three quarters of the area's columns, so the new data fill the view.
        EXPECT_FALSE(chart.isZoomed());
        const QCPRange shown = plot.xAxis->range();
        EXPECT_TRUE(shown.contains(window->series1().firstX()));
        EXPECT_TRUE(shown.contains(window->series1().lastX()));
        const QImage picture = chart.toImage();
        EXPECT_GT(page_check::ColumnsWith(picture, area, QColor(0, 0, 255)), area.width() * 3 / 4);
        window.reset();
    }
}

// A unit typed into the combo box, rather than picked from its list, titles the axis ?.
TEST_F(ChartTest, ClearingWithATypedUnitNamesTheAxisWithAQuestionMark) {
    Start();
    Form().ValUnits->setText("furlongs");
    window->ClearGraph();
    EXPECT_EQ(Form().Chart1->leftAxisTitle(), "?");
}

// Every line on the clipboard, the last included, ends in CRLF.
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

// An armed failure makes composing the overlay throw. The chart is drawn and fails again while the
// box is open, yet only one box must appear, and the statistics must keep the previous lines.
TEST_F(ChartTest, AnOverlayThatCannotBeComposedShowsOneUnknownErrorBox) {
    ConnectInUnit(0);
    Tick(30);
    Redraw();
    const Texts statistics = Lines(Form().Statistics);
    ASSERT_FALSE(statistics.empty());

    QImage picture(800, 470, QImage::Format_RGB32);
    QPainter painter(&picture);
    chart::Canvas canvas(painter, picture.width(), picture.height());
    int drawingsBehindTheBox = 0;
    seams.boxes.whileOpen = [&] {
        // The chart is drawn again, and fails again, while the box is open.
        ++drawingsBehindTheBox;
        failNextAllocation = true;
        window->Chart1AfterDraw(canvas);
        failNextAllocation = false;
    };
    // The flag is reset after each call in case the drawing made no allocation.
    failNextAllocation = true;
    window->Chart1AfterDraw(canvas);
    failNextAllocation = false;
    seams.boxes.whileOpen = nullptr;

    EXPECT_EQ(Boxes(), Texts{"Unknown Error!"});
    EXPECT_EQ(drawingsBehindTheBox, 1);
    EXPECT_TRUE(Overlay().empty());
    EXPECT_EQ(Lines(Form().Statistics), statistics);

    // Nothing is retried, and the next drawing is whole again.
    window->Chart1AfterDraw(canvas);
    EXPECT_EQ(Overlay().size(), 4u);
    EXPECT_EQ(Boxes(), Texts{"Unknown Error!"});
}

// The figures give latest 2, average 1.5, min 1, max 2 and one hour from 9:00 to 10:00. The name
// is the text after the last slash or backslash, trimmed of spaces and tabs. An empty path gives
// neither name nor header.
TEST_F(ChartTest, AShownDataFileLeadsTheStatistics) {
    ConnectInUnit(0);
    Form().OpenCloseDevice->click();
    ASSERT_FALSE(Link().isOpen);
    const plotwick::ChartFigures figures{March1At(9, 0, 0), March1At(10, 0, 0), 2, 1.5, 1, 2};
    const Texts header = {"# Plotwick data", "# Title: roof"};
    struct Case {
        std::string path;
        std::string firstLine;
    };
    for (const Case& c : {Case{"D:\\logs\\run1.csv", "Filename: run1.csv"},
                          Case{"run2.csv", "Filename: run2.csv"}, Case{"D:\\logs\\", "Filename: "},
                          Case{"/home/ann/logs/ run3.csv\t", "Filename: run3.csv"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(
            plotwick::StatisticsLines(Link(), figures, c.path, header),
            (Texts{c.firstLine, "# Plotwick data", "# Title: roof", "Latest:    2.0 CPM (uncomp)",
                   "Average:   1.5 CPM (uncomp)", "Min:       1.0 CPM (uncomp)",
                   "Max:       2.0 CPM (uncomp)", "ET: 000d:01h:00m:00s"}));
    }
    EXPECT_EQ(plotwick::StatisticsLines(Link(), figures, "", header).front(),
              "Latest:    2.0 CPM (uncomp)");
}

// Closing the window with the settings folder gone: the save's "Error saving settings!" box runs
// the event loop while the window's state is going. Behind it no tick polls or plots, and a
// drawing of the chart leaves the statistics panel as it was.
TEST_F(ChartTest, ClosingTheWindowStopsDrawingBeforeItsStateGoes) {
    // A plain file now takes the settings folder's place, so the save on close fails during
    // destruction.
    ConnectInUnit(0);
    Tick(30);
    const std::filesystem::path settingsFolder = std::filesystem::path(ConfigHome()) / "Velnor";
    std::filesystem::remove_all(settingsFolder);
    std::ofstream(settingsFolder) << "not a folder";

    // References are taken here because unique_ptr::reset stores null before deleting the window,
    // so Form() can't reach it from inside the box.
    chart::Chart& chart = *Form().Chart1;
    ui::Memo& statistics = *Form().Statistics;
    const chart::LineSeries& live = window->series1();
    Redraw();
    ASSERT_FALSE(Lines(&statistics).empty()) << "a drawing fills the statistics";
    statistics.clear();
    // Ticks would be due many times over while the box is open.
    window->countTimer().setInterval(5);
    const int polls = seams.driver.callCount(d2xx::SimCall::QueueStatus);

    const QPointer<plotwick::TFormMain> closing(window.get());
    int drawingsBehindTheBox = 0;
    seams.boxes.whileOpen = [&] {
        ui::testing::RunNestedLoopUntil([] { return false; }, 100);
        chart.redrawNow();
        ++drawingsBehindTheBox;
        EXPECT_EQ(seams.driver.callCount(d2xx::SimCall::QueueStatus), polls);
        EXPECT_EQ(live.count(), 1);
        EXPECT_EQ(Lines(&statistics), Texts{});
    };
    // Destroying the window saves the settings. The one box must appear, the check must run once,
    // and the window must be gone afterwards.
    window.reset();
    EXPECT_EQ(Boxes(), Texts{"Error saving settings!"});
    EXPECT_EQ(drawingsBehindTheBox, 1);
    EXPECT_TRUE(closing.isNull());
}

}  // namespace
}  // namespace graph_test
