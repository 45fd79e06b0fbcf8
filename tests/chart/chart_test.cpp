/*
 * Exercises the Chart widget through its embedded QCustomPlot: each test draws the chart into an
 * image and checks pixels at positions mapped from data through the plot's axes. The ChartTest
 * fixture builds an 800 x 470 chart with a blue and a green series and an after-draw handler that
 * counts drawings, records the canvas height and, when text is set, writes it at textAt. Tests
 * cover when drawing happens, the exports (image, scaled render, printed page, bitmap file,
 * clipboard, print preview), segment colours, how the value axis maximum is set, drag zooming, and
 * the head room above the axis end.
 */
#include "chart.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <cmath>
#include <optional>
#include <ostream>

#include "mouse_drag.h"
#include "scratch.h"

namespace {

using chart::Chart;
using chart::LineSeries;

const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kGrid(200, 200, 200);
// kStep is three seconds expressed in days, the unit of the time axis.
constexpr double kStart = 45000.5;
constexpr double kStep = 3.0 / 86400;

// A grey level under 100 counts as dark; text, axis lines and the legend shadow pass, while the
// grid colour (200) does not.
bool isDark(QRgb pixel) {
    return qGray(pixel) < 100;
}

// The chart's plot is found among its children so tests can read its axes, layout and legend.
QCustomPlot& plotOf(Chart& chart) {
    return *chart.findChild<QCustomPlot*>();
}

// Pixel position of (x, y) in the chart as it was last laid out.
QPoint pixelOf(Chart& chart, double x, double y) {
    // Flooring the fractional pixel picks the column and row that hold the coordinate.
    QCustomPlot& plot = plotOf(chart);
    return {static_cast<int>(std::floor(plot.xAxis->coordToPixel(x))),
            static_cast<int>(std::floor(plot.yAxis->coordToPixel(y)))};
}

// The colour found within a pixel of (x, row), if it is one of the two asked about.
std::optional<QColor> lineColourNear(const QImage& image, int x, int row, const QColor& a,
                                     const QColor& b) {
    // Rows above and below are tried so a line antialiased or rounded one pixel off the computed
    // row still counts; the first match from the top wins.
    for (int y = row - 1; y <= row + 1; ++y) {
        const QColor c = image.pixelColor(x, y);
        if (c == a || c == b) return c;
    }
    return std::nullopt;
}

// Both rectangle edges are inclusive, as QRect::bottom and right are the last pixels inside.
int countNotWhite(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) != qRgb(255, 255, 255);
    return n;
}

int countDark(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += isDark(image.pixel(x, y));
    return n;
}

// The value axis runs from 0 up to `end`, which lies 5 % of the plot height below its top.
void ExpectValueAxisUpTo(Chart& chart, double end) {
    QCustomPlot& plot = plotOf(chart);
    const QRect area = plot.axisRect()->rect();
    const double topEdge = plot.yAxis->coordToPixel(plot.yAxis->range().upper);
    EXPECT_EQ(plot.yAxis->range().lower, 0);
    // With a 300 pixel high plot, `end` must sit 15 pixels below the top edge, give or take 0.01
    // of a pixel.
    EXPECT_NEAR(plot.yAxis->coordToPixel(end), topEdge + 0.05 * area.height(), 0.01) << end;
    // Tick labels must stop at the end; the 1e-9 relative slack absorbs rounding in the tick
    // values.
    for (double tick : plot.yAxis->tickVector()) EXPECT_LE(tick, end * (1 + 1e-9));
}

class ChartTest : public ::testing::Test {
  protected:
    // The series are created in the initialiser list; chart is declared before live and average,
    // so it is constructed first and the references are valid.
    ChartTest()
        : live(chart.addSeries("Live Reading", kBlue)),
          average(chart.addSeries("Average", kGreen)) {
        chart.resize(800, 470);
        // The handler runs after each drawing of the chart; the text is drawn bold black with a
        // clear brush, so it has no background box.
        chart.setAfterDraw([this](chart::Canvas& canvas) {
            ++drawings;
            canvasHeight = canvas.height();
            if (text.empty()) return;
            canvas.setFont("Arial", 12, chart::Canvas::Bold);
            canvas.setFontColor(Qt::black);
            canvas.setBrushClear();
            canvas.textOut(textAt.x(), textAt.y(), text);
        });
    }

    // Running pending events lets queued redraws happen; tests drain before zeroing drawings so
    // redraws from construction are not counted.
    void drain() { QCoreApplication::processEvents(); }

    Chart chart;
    LineSeries& live;
    LineSeries& average;
    int drawings = 0;
    int canvasHeight = 0;
    rtl::AnsiString text;
    QPoint textAt{600, 15};
};

TEST_F(ChartTest, RedrawNowRunsTheAfterDrawHandlerBeforeItReturns) {
    drain();
    drawings = 0;
    chart.redrawNow();
    EXPECT_EQ(drawings, 1);
    // The canvas the handler gets is the chart's full 470 pixel height.
    EXPECT_EQ(canvasHeight, 470);
}

TEST_F(ChartTest, PictureCarriesTheAfterDrawTextsAtTheirPixelPositions) {
    text = "MMMM";
    textAt = QPoint(300, 200);
    const QImage image = chart.toImage();
    EXPECT_EQ(image.size(), QSize(800, 470));
    EXPECT_EQ(drawings, 1);
    EXPECT_GT(countDark(image, QRect(300, 200, 50, 15)), 20);
    // The text's top left corner is at textAt, so the strips just above and left of it stay free
    // of dark pixels.
    EXPECT_EQ(countDark(image, QRect(300, 190, 50, 9)), 0) << "nothing above the top edge";
    EXPECT_EQ(countDark(image, QRect(290, 200, 9, 15)), 0) << "nothing left of the left edge";
}

TEST_F(ChartTest, RenderScalesTheWholeChartAfterDrawTextsIncluded) {
    text = "MMMM";
    textAt = QPoint(300, 200);
    QImage image(1600, 940, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // The target is twice the chart's size, so the text placed at (300, 200) lands at (600, 400)
    // and the strip from row 370 to 397 above it stays clear.
    ASSERT_TRUE(chart.render(image, image.rect()));
    EXPECT_EQ(drawings, 1);
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_GT(countDark(image, QRect(600, 400, 100, 30)), 80);
    EXPECT_EQ(countDark(image, QRect(600, 370, 100, 28)), 0);
}

struct PageCase {
    const char* name;
    // Read from the cases as percents of the page for left, top, right and bottom: {7, 9, 4, 9} on
    // 1000 pixels gives left 70, top 90, right edge 959 and bottom edge 909.
    chart::Margins margins;
    bool proportional;
    // When proportional, the chart keeps its 800 x 470 shape at the top left of the margins: 10 %
    // margins leave 800 pixels of width, so 800 x 470 at (100, 100); 30 % sides leave 400, so 400
    // x 235 at (300, 100).
    QRect expected;  // the chart's area on a 1000 x 1000 page
};

void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}

class PageLayout : public ChartTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageLayout, ChartLiesInsideThePrintMargins) {
    const PageCase& c = GetParam();
    chart.setPrintMargins(c.margins);
    chart.setPrintProportional(c.proportional);
    QImage page(1000, 1000, QImage::Format_RGB32);
    page.fill(Qt::gray);
    ASSERT_TRUE(chart.renderPage(page, page.rect()));
    const QRect& e = c.expected;
    // Two pixels inside each corner must be the chart's white; two pixels outside must still be
    // the page's grey.
    EXPECT_EQ(page.pixelColor(e.left() + 2, e.top() + 2), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(e.right() - 2, e.bottom() - 2), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(e.left() - 2, e.top() + 2), QColor(Qt::gray));
    EXPECT_EQ(page.pixelColor(e.left() + 2, e.top() - 2), QColor(Qt::gray));
    EXPECT_EQ(page.pixelColor(e.right() + 2, e.bottom() - 2), QColor(Qt::gray));
    EXPECT_EQ(page.pixelColor(e.right() - 2, e.bottom() + 2), QColor(Qt::gray));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageLayout,
    ::testing::Values(
        PageCase{"Stretched", {7, 9, 4, 9}, false, QRect(QPoint(70, 90), QPoint(959, 909))},
        PageCase{"Proportional", {10, 10, 10, 10}, true, QRect(100, 100, 800, 470)},
        PageCase{"ProportionalNarrow", {30, 10, 30, 10}, true, QRect(300, 100, 400, 235)}),
    [](const auto& info) { return info.param.name; });

// Points 0 to 3 are a step apart and point 2 is red; per the expectations, the segment from point
// 1 to point 2 is red while the segments before and after it stay blue.
TEST_F(ChartTest, RedPointPaintsTheSegmentEndingAtItRed) {
    chart.setMaximum(20);
    live.add(kStart, 10);
    live.add(kStart + kStep, 10);
    live.add(kStart + 2 * kStep, 10, kRed);
    live.add(kStart + 3 * kStep, 10);
    const QImage image = chart.toImage();
    const int row = pixelOf(chart, kStart, 10).y();
    auto colourAt = [&](double x) {
        return lineColourNear(image, pixelOf(chart, x, 10).x(), row, kBlue, kRed);
    };
    // The fractions sample the start, middle and end of each segment, away from the points where
    // two colours meet.
    for (double f : {0.1, 0.5, 0.9}) {
        EXPECT_EQ(colourAt(kStart + f * kStep), kBlue) << f;
        EXPECT_EQ(colourAt(kStart + (1 + f) * kStep), kRed) << f;
        EXPECT_EQ(colourAt(kStart + (2 + f) * kStep), kBlue) << f;
    }
}

TEST_F(ChartTest, DenseRedRunIsRedOverItsWholeSpanOnly) {
    chart.setMaximum(20);
    // 57600 points three seconds apart span two days, so many points share each pixel column.
    const int n = 57600;
    for (int i = 0; i < n; ++i)
        live.add(kStart + i * kStep, 10, i >= 20000 && i < 30000 ? kRed : QColor());
    const QImage image = chart.toImage();
    const int row = pixelOf(chart, kStart, 10).y();
    const int redFrom = pixelOf(chart, kStart + 20000 * kStep, 10).x();
    const int redTo = pixelOf(chart, kStart + 30000 * kStep, 10).x();
    const int left = pixelOf(chart, kStart, 10).x();
    const int right = pixelOf(chart, kStart + (n - 1) * kStep, 10).x();
    for (int x = left + 1; x < right; ++x) {
        // Columns within a pixel of either end of the red run are skipped, since they may show
        // both colours.
        const bool red = x > redFrom && x < redTo;
        const bool blue = x < redFrom - 1 || x > redTo + 1;
        if (!red && !blue) continue;
        ASSERT_EQ(lineColourNear(image, x, row, kBlue, kRed), red ? kRed : kBlue) << x;
    }
}

TEST_F(ChartTest, LegendShowsOneEntryPerSeriesInItsColour) {
    live.add(kStart, 1);
    average.add(kStart, 1);
    const QImage image = chart.toImage();
    const int plotBottom = plotOf(chart).axisRect()->bottom();
    bool blue = false;
    bool green = false;
    // The legend lies below the plot, so only rows from 80 pixels under the plot's bottom edge are
    // searched.
    for (int y = plotBottom + 80; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            blue |= image.pixelColor(x, y) == kBlue;
            green |= image.pixelColor(x, y) == kGreen;
        }
    EXPECT_TRUE(blue);
    EXPECT_TRUE(green);
}

class Maximum : public ChartTest, public ::testing::WithParamInterface<double> {};

// Not above the minimum, or a range too small or too large for the plot to draw.
TEST_P(Maximum, OneThePlotCannotShowIsRefused) {
    chart.setMaximum(5);
    EXPECT_FALSE(chart.setMaximum(GetParam()));
    EXPECT_EQ(chart.maximum(), 5);
    chart.toImage();
    ExpectValueAxisUpTo(chart, 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, Maximum,
                         ::testing::Values(0.0, -0.0, -1.0, -1e300, std::nan(""), 1e-300, 1e300,
                                           HUGE_VAL));

TEST_F(ChartTest, ValueAxisStartsAt391ThenFollowsTheSetting) {
    live.add(kStart, 2.5);
    live.add(kStart + kStep, 7.5);
    // Before any setting the maximum is 391, whatever the readings.
    EXPECT_EQ(chart.maximum(), 391);
    EXPECT_TRUE(chart.setMaximum(0.001));
    EXPECT_EQ(chart.maximum(), 0.001);
    // The automatic maximum follows the largest reading, 7.5; switching it off brings back the
    // last value set, 0.001.
    chart.setAutomaticMaximum(true);
    EXPECT_EQ(chart.maximum(), 7.5);
    chart.toImage();
    ExpectValueAxisUpTo(chart, 7.5);
    chart.setAutomaticMaximum(false);
    EXPECT_EQ(chart.maximum(), 0.001);
}

TEST_F(ChartTest, EmptyTitleRemovesTheTitleLine) {
    const QRect titleBand(250, 10, 300, 20);
    EXPECT_GT(countDark(chart.toImage(), titleBand), 50);
    const int plotTop = plotOf(chart).axisRect()->top();
    chart.setTitleText("");
    EXPECT_EQ(countDark(chart.toImage(), titleBand), 0);
    // Without a title the plot moves up into its room, and a new title moves it back to the same
    // top.
    EXPECT_LT(plotOf(chart).axisRect()->top(), plotTop) << "the plot takes the title's room";
    chart.setTitleText("Other");
    EXPECT_GT(countDark(chart.toImage(), titleBand), 20);
    EXPECT_EQ(plotOf(chart).axisRect()->top(), plotTop);
}

TEST_F(ChartTest, NoDrawingWhileAutomaticRedrawingIsOff) {
    drain();
    drawings = 0;
    chart.setAutoRepaint(false);
    for (int i = 0; i < 100; ++i) live.add(kStart + i * kStep, i);
    chart.setLeftAxisTitle("CPM");
    drain();
    EXPECT_EQ(drawings, 0);
    chart.setAutoRepaint(true);
    drain();
    // Changes made while automatic redrawing was off are not drawn even after it comes back on.
    EXPECT_EQ(drawings, 0) << "switching it on does not redraw by itself";
}

TEST_F(ChartTest, ManyChangesWhileOnGiveOneDrawing) {
    drain();
    drawings = 0;
    for (int i = 0; i < 100; ++i) {
        live.add(kStart + i * kStep, i);
        // Deletes begin at i = 51, so 49 points go and 51 remain.
        if (i > 50) live.deleteFirst();
    }
    chart.setTitleText("Run 2");
    // Every change only schedules a drawing; they are merged into one when the event loop runs.
    EXPECT_EQ(drawings, 0) << "nothing is drawn inside the changes";
    drain();
    EXPECT_EQ(drawings, 1);
}

TEST_F(ChartTest, SavedBitmapIsABmpOfTheChartsSize) {
    scratch::Folder dir;
    // The name ends in .jpg, yet the reader detects a BMP, so the file format does not follow the
    // extension.
    const QString path = QString::fromStdString(dir / "graph.jpg");
    ASSERT_TRUE(chart.saveBitmap(path.toStdString()));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "bmp");
    const QImage image = reader.read();
    EXPECT_EQ(image.size(), QSize(800, 470));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
    // Saving draws the chart once, running the after-draw handler.
    EXPECT_EQ(drawings, 1);
}

TEST_F(ChartTest, BitmapThatCannotBeWrittenIsFalse) {
    scratch::Folder dir;
    EXPECT_FALSE(chart.saveBitmap(""));
    // An empty path and a path into a folder that does not exist both report failure.
    EXPECT_FALSE(chart.saveBitmap(dir / "missing/graph.bmp"));
}

TEST_F(ChartTest, ClipboardHoldsThePictureOfTheChart) {
    text = "MMMM";
    textAt = QPoint(300, 200);
    QGuiApplication::clipboard()->clear();
    chart.copyToClipboard();
    const QImage image = QGuiApplication::clipboard()->image();
    EXPECT_EQ(image.size(), QSize(800, 470));
    EXPECT_GT(countDark(image, QRect(300, 200, 50, 15)), 20);
}

TEST_F(ChartTest, PrintPreviewIsModalWithItsCaption) {
    QString caption;
    bool modal = false;
    // printPreview blocks in the dialog's event loop, so the zero-delay timer fires while the
    // dialog is up, records it and closes it to let the call return.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        caption = box->windowTitle();
        modal = qobject_cast<QPrintPreviewDialog*>(box) != nullptr;
        box->close();
    });
    chart.printPreview(nullptr);
    EXPECT_EQ(caption, "Print Preview");
    EXPECT_TRUE(modal);
}

TEST_F(ChartTest, DraggingRightZoomsInAndDraggingLeftGoesBackToTheFullView) {
    for (int i = 0; i < 100; ++i) live.add(kStart + i * kStep, i % 10);
    chart.setMaximum(10);
    chart.toImage();
    QCustomPlot& plot = plotOf(chart);
    const QCPRange full = plot.xAxis->range();
    const QRect area = plot.axisRect()->rect();

    // A 200 x 100 drag down and to the right zooms both axes onto that box.
    mouse_drag::DragOver(plot, area.center() - QPoint(100, 50), area.center() + QPoint(100, 50));
    chart.toImage();
    EXPECT_TRUE(chart.isZoomed());
    EXPECT_LT(plot.xAxis->range().size(), full.size() / 2);
    EXPECT_LT(plot.yAxis->range().upper, 10);

    // Adding a point while zoomed must not reset the view.
    live.add(kStart + 100 * kStep, 5);
    chart.toImage();
    EXPECT_LT(plot.xAxis->range().size(), full.size() / 2) << "new points keep the zoom";

    // A right-to-left drag undoes the zoom: the time axis spans the first to the last point (now
    // 101 points) and the value axis returns to 10.
    mouse_drag::DragOver(plot, area.center() + QPoint(100, 0), area.center() - QPoint(100, 0));
    chart.toImage();
    EXPECT_FALSE(chart.isZoomed());
    EXPECT_EQ(plot.xAxis->range(), QCPRange(kStart, kStart + 100 * kStep));
    ExpectValueAxisUpTo(chart, 10);
}

TEST_F(ChartTest, TheLargestReadingLiesBelowThePlotsTopEdge) {
    // With the automatic maximum, 20 equal readings of 0.012 set the axis end at 0.012, which lies
    // 5 % of the plot height below its top edge.
    chart.setAutomaticMaximum(true);
    for (int i = 0; i < 20; ++i) live.add(kStart + i * kStep, 0.012);
    const QImage image = chart.toImage();
    ExpectValueAxisUpTo(chart, 0.012);
    const QRect area = plotOf(chart).axisRect()->rect();
    const int x = pixelOf(chart, kStart + 10 * kStep, 0.012).x();
    int row = -1;
    // Scans down the column from the plot's top for the first blue pixel, the drawn line.
    for (int y = area.top(); y <= area.bottom() && row < 0; ++y) {
        if (image.pixelColor(x, y) == kBlue) row = y;
    }
    ASSERT_GE(row, 0) << "the steady reading is not drawn";
    const double topEdge = plotOf(chart).yAxis->coordToPixel(plotOf(chart).yAxis->range().upper);
    EXPECT_GT(row, topEdge + 5);
    EXPECT_NEAR(row, topEdge + 0.05 * area.height(), 1.0);
}

// The head room above the value axis' end holds no axis line and no grid; below the end the
// axis line runs unbroken down to the plot's bottom edge and the time grid is drawn.
TEST_F(ChartTest, ValueAxisLineAndTimeGridEndWhereTheValueAxisEnds) {
    struct Case {
        const char* what;
        bool zoom;
    };
    for (const Case c : {Case{"full view", false}, Case{"zoomed in", true}}) {
        // Each case starts from the full view with fresh data, so the zoom from the first case
        // does not carry into the second.
        chart.undoZoom();
        live.clear();
        for (int i = 0; i < 100; ++i) live.add(kStart + i * kStep, 1 + i % 3);
        chart.setMaximum(10);
        chart.toImage();
        QCustomPlot& plot = plotOf(chart);
        if (c.zoom) {
            const QRect area = plot.axisRect()->rect();
            mouse_drag::DragOver(plot, area.topLeft() + QPoint(150, 40), area.bottomRight() - QPoint(150, 10));
            ASSERT_TRUE(chart.isZoomed()) << c.what;
        }
        const QImage image = chart.toImage();
        const QRect area = plot.axisRect()->rect();
        // In the full view the axis ends at the set maximum 10; zoomed, the end is taken 95 % of
        // the way from the range's lower to its upper bound.
        const int end = qRound(plot.yAxis->coordToPixel(
            c.zoom ? plot.yAxis->range().upper * 0.95 + plot.yAxis->range().lower * 0.05 : 10.0));
        ASSERT_GT(end, area.top() + 5) << c.what;

        // The head room stops two rows above the end, leaving room for antialiasing at the axis
        // line's tip.
        const QRect headRoom(QPoint(area.left(), area.top()), QPoint(area.right(), end - 2));
        EXPECT_EQ(countNotWhite(image, headRoom), 0) << c.what;
        for (int y = end + 1; y <= area.bottom(); ++y) {
            ASSERT_TRUE(isDark(image.pixel(area.left(), y))) << c.what << " row " << y;
        }
        int grid = 0;
        for (double tick : plot.xAxis->tickVector()) {
            const int x = qRound(plot.xAxis->coordToPixel(tick));
            // Grid pixels are counted only below the end, on the columns of the time ticks.
            for (int y = end + 1; y <= area.bottom(); ++y) grid += image.pixelColor(x, y) == kGrid;
        }
        EXPECT_GT(grid, 20) << c.what;
    }
}

TEST_F(ChartTest, TheLegendHasAOnePixelShadow) {
    live.add(kStart, 1);
    average.add(kStart, 1);
    const QImage image = chart.toImage();
    const QRect frame = plotOf(chart).legend->outerRect();
    // Adding the width gives the column just beyond QRect::right, where the frame line is drawn;
    // the shadow is the one column after that, and likewise below the bottom.
    const int right = frame.left() + frame.width();
    const int bottom = frame.top() + frame.height();
    const int midX = frame.center().x();
    const int midY = frame.center().y();
    EXPECT_TRUE(isDark(image.pixel(right, midY)));       // the frame
    EXPECT_TRUE(isDark(image.pixel(right + 1, midY)));   // its shadow
    EXPECT_FALSE(isDark(image.pixel(right + 2, midY)));  // one pixel only
    EXPECT_TRUE(isDark(image.pixel(midX, bottom + 1)));
    EXPECT_FALSE(isDark(image.pixel(midX, bottom + 2)));
    EXPECT_FALSE(isDark(image.pixel(frame.left() - 1, midY)));  // none on the other sides
    EXPECT_FALSE(isDark(image.pixel(midX, frame.top() - 1)));
}

}  // namespace
