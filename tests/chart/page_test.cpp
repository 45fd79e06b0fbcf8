// The printed page: the whole chart inside the print margins, the same picture at any resolution
// of the printer.

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <ostream>
#include <utility>

#include "chart.h"
#include "page_check.h"
#include "scratch.h"

namespace {

using page_check::ColumnsWith;
using page_check::InkBox;
using page_check::PlotFrame;

// The live series gets 60 points starting at kStart, each kStep after the last. The average line
// spans the same first and last X, so both series cross the whole X range.
constexpr double kStart = 45000.5;
constexpr double kStep = 3.0 / 86400;
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
// Each card is filled with this grey before rendering, so InkBox(page, kPaper) bounds the pixels
// the chart painted over it.
const QRgb kPaper = qRgb(160, 160, 164);
// MarginArea reads these as percentages: left and right of the page width, top and bottom of its
// height.
const chart::Margins kMargins{7, 9, 4, 9};
// A picture page small enough to hold in memory at 1200 dpi.
constexpr double kCardWidth = 5;
// At 1200 dpi the card is 6000 by 4200 pixels, about 100 MB in Format_RGB32 at 4 bytes a pixel.
constexpr double kCardHeight = 3.5;

// The part of a page inside the print margins.
QRectF MarginArea(const QSizeF& page) {
    // Each margin is a percentage of the side it lies along. A margin of 10 on a 480-pixel-wide
    // page starts the area at 48, and side margins of 10 and 5 leave 85 percent of the width, 408
    // pixels.
    return QRectF(page.width() * kMargins.left / 100, page.height() * kMargins.top / 100,
                  page.width() * (100 - kMargins.left - kMargins.right) / 100,
                  page.height() * (100 - kMargins.top - kMargins.bottom) / 100);
}

// This is the pixel form for images. toRect rounds each edge, which is why callers allow one pixel
// either way.
QRect MarginArea(const QSize& page) {
    return MarginArea(QSizeF(page)).toRect();
}

// A rectangle of pixels at @p dpi in inches, to compare pages of different resolutions.
QRectF Inches(const QRect& pixels, int dpi) {
    // Dividing by dpi puts pages of different resolution on one scale: 300 px at 300 dpi and 96 px
    // at 96 dpi are both one inch.
    return QRectF(pixels.left() / double(dpi), pixels.top() / double(dpi),
                  pixels.width() / double(dpi), pixels.height() / double(dpi));
}

// Each edge is checked on its own, so both a shift and a change of size fail.
void ExpectSamePlace(const QRectF& actual, const QRectF& expected, double tolerance) {
    EXPECT_NEAR(actual.left(), expected.left(), tolerance);
    EXPECT_NEAR(actual.top(), expected.top(), tolerance);
    EXPECT_NEAR(actual.right(), expected.right(), tolerance);
    EXPECT_NEAR(actual.bottom(), expected.bottom(), tolerance);
}

// The frame fills most of the area and both series run across it.
void ExpectWholeChartIn(const QImage& page, const QRect& area) {
    // The frame must exceed 75 percent of the area's width and half its height, which rules out a
    // chart squeezed into a corner of the margins.
    const QRect frame = PlotFrame(page);
    EXPECT_TRUE(area.contains(frame)) << "frame outside the margins";
    EXPECT_GT(frame.width(), 0.75 * area.width());
    EXPECT_GT(frame.height(), 0.5 * area.height());
    // The searched band runs from the top of the margin area down to the frame's bottom. It starts
    // one column right of the frame's left edge, so the frame's own line is not counted as a
    // series.
    const QRect plot(QPoint(frame.left() + 1, area.top()), frame.bottomRight());
    // For each series, ColumnsWith must count more than 90 percent of the frame's width in its
    // colour.
    EXPECT_GT(ColumnsWith(page, plot, kBlue), 0.9 * frame.width()) << "the live reading";
    EXPECT_GT(ColumnsWith(page, plot, kGreen), 0.9 * frame.width()) << "the average";
}

class PageTest : public ::testing::Test {
  protected:
    // The initialiser list can call chart.addSeries only because chart is declared before live and
    // average. Reordering those members would bind the references through a chart not yet
    // constructed.
    PageTest()
        : live(chart.addSeries("Live Reading", kBlue)),
          average(chart.addSeries("Average", kGreen)) {
        // 800 by 470 is the on-screen size, from which OnPaper::Screen() sizes its page.
        chart.resize(800, 470);
        // Y cycles through 100, 125 and so on to 225, repeating every six points. The last point,
        // i = 59, has 59 % 6 = 5 and so y = 225, the value the after-draw text shows.
        for (int i = 0; i < 60; ++i) live.add(kStart + i * kStep, 100 + (i % 6) * 25);
        // Two points at 160 give the average a flat line across the same X span as the live
        // series.
        average.add(kStart, 160);
        average.add(kStart + 59 * kStep, 160);
        chart.setPrintMargins(kMargins);
        chart.setPrintProportional(false);
        // The after-draw texts sit at fixed canvas places: two on the row at y 15, at x 25 and x
        // 600, and one 20 pixels above the canvas bottom. The PDF tests look for each of them and
        // check that they keep inside the margins and clear of the title.
        chart.setAfterDraw([](chart::Canvas& canvas) {
            canvas.setFont("Arial", 12);
            canvas.setBrushClear();
            canvas.textOut(600, 15, "USB-QX770");
            canvas.textOut(25, 15, "Date Span: 1/2/2023 to 1/2/2023");
            canvas.setFontStyle(chart::Canvas::Bold);
            canvas.textOut(25, canvas.height() - 20, "Latest: 225.000");
        });
    }

    // The card is kCardWidth by kCardHeight inches at dpi, with the resolution also stored in dots
    // per metre (dpi / 0.0254). At 300 dpi that is 1500 by 1050 pixels and 11811 dots a metre.
    // renderPage must succeed over the whole image.
    QImage Card(int dpi) {
        QImage page(qRound(kCardWidth * dpi), qRound(kCardHeight * dpi), QImage::Format_RGB32);
        page.setDotsPerMeterX(qRound(dpi / 0.0254));
        page.setDotsPerMeterY(qRound(dpi / 0.0254));
        page.fill(kPaper);
        EXPECT_TRUE(chart.renderPage(page, page.rect()));
        return page;
    }

    // Zero page margins make writer.width() and writer.height() cover the whole A4 sheet at dpi,
    // so the chart's own print margins are the only margins on the page.
    QString A4(int dpi, const QString& name) {
        const QString path = QString::fromStdString(dir / name.toStdString());
        QPdfWriter writer(path);
        writer.setResolution(dpi);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF());
        EXPECT_TRUE(chart.renderPage(writer, QRect(0, 0, writer.width(), writer.height())));
        return path;
    }

    chart::Chart chart;
    chart::LineSeries& live;
    chart::LineSeries& average;
    // A scratch folder for the PDFs; A4, Print and Screen build their paths from it.
    scratch::Folder dir;
};

class PrintedPage : public PageTest, public ::testing::WithParamInterface<int> {};

TEST_P(PrintedPage, PictureHoldsTheWholeChartInsideTheMargins) {
    const int dpi = GetParam();
    const QImage page = Card(dpi);
    const QRect area = MarginArea(page.size());

    // The drawing must match the margin area to within a pixel each way: no ink outside the area
    // grown by one, and ink over all of the area shrunk by one.
    const QRect drawn = InkBox(page, kPaper);
    EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(drawn)) << "drawn outside the margins";
    EXPECT_TRUE(drawn.contains(area.adjusted(1, 1, -1, -1))) << "the chart's panel fills the area";
    ExpectWholeChartIn(page, area);

    // The same chart at 96 dpi, measured in inches, must put the plot frame within two screen
    // pixels of where it is at dpi, so resolution changes no proportions.
    const QImage screen = Card(96);
    ExpectSamePlace(Inches(PlotFrame(page), dpi), Inches(PlotFrame(screen), 96), 2.0 / 96);
}

TEST_P(PrintedPage, PdfHoldsTheWholeChartInsideTheMargins) {
    const int dpi = GetParam();
    const QString pdf = A4(dpi, "page.pdf");

    // Every title, axis, legend and after-draw text must be found in the PDF's text, not only as
    // painted pixels.
    const QString text = page_check::PdfText(pdf);
    for (const char* shown : {"Radiation vs. Time", "Time", "mR/hr", "Live Reading", "Average",
                              "USB-QX770", "Date Span: 1/2/2023 to 1/2/2023", "Latest: 225.000"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    }

    // The word boxes are compared in points here and below, so the margin area is built from A4's
    // size in points.
    const QSizeF points = QPageSize(QPageSize::A4).size(QPageSize::Point);
    const std::vector<page_check::Word> words = page_check::PdfWords(pdf);
    ASSERT_GT(words.size(), 10u);
    EXPECT_EQ(page_check::WordsOutside(words, MarginArea(points)), std::vector<std::string>{});

    constexpr int kViewDpi = 96;
    // A 96 dpi raster of the PDF is checked like the cards, with white as the paper colour.
    const QImage view = page_check::PdfPage(pdf, kViewDpi);
    ASSERT_FALSE(view.isNull());
    const QRect area = MarginArea(view.size());
    EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(InkBox(view, qRgb(255, 255, 255))));
    ExpectWholeChartIn(view, area);

    // The title above the plot, the legend below it, and the after-draw text at the chart's foot
    // below the legend.
    const QRect frame = PlotFrame(view);
    // 72 points an inch over 96 pixels an inch gives 0.75, so a frame top at 100 view pixels lies
    // at 75 points.
    const double toPoints = 72.0 / kViewDpi;
    // The legend is found by the word Reading, from Live Reading.
    const QRectF legend = page_check::BoxOf(words, "Reading");
    EXPECT_LT(page_check::BoxOf(words, "Radiation").bottom(), frame.top() * toPoints);
    EXPECT_GT(legend.top(), frame.bottom() * toPoints);
    EXPECT_GT(page_check::BoxOf(words, "Latest:").top(), legend.bottom());

    // A second PDF made at 96 dpi, rasterised at the same 96 dpi as the first, must place the plot
    // frame within two pixels of it.
    const QImage screen = page_check::PdfPage(A4(96, "screen.pdf"), kViewDpi);
    ExpectSamePlace(QRectF(frame), QRectF(PlotFrame(screen)), 2);
}

// Each case is named after its resolution, such as 300dpi.
INSTANTIATE_TEST_SUITE_P(Resolutions, PrintedPage, ::testing::Values(96, 300, 600, 1200),
                         [](const auto& info) { return std::to_string(info.param) + "dpi"; });

struct Paper {
    const char* name;
    QPageSize::PageSizeId size;
    QPageLayout::Orientation orientation;
};

// gtest prints a Paper parameter by its name.
void PrintTo(const Paper& paper, std::ostream* out) {
    *out << paper.name;
}

class OnPaper : public PageTest, public ::testing::WithParamInterface<Paper> {
  protected:
    // Makes a 600 dpi PDF of the given paper and orientation with no page margins, so the chart
    // applies kMargins itself.
    QString Print(const Paper& paper) {
        const QString path = QString::fromStdString(dir / "paper.pdf");
        QPdfWriter writer(path);
        writer.setResolution(600);
        writer.setPageLayout(QPageLayout(QPageSize(paper.size), paper.orientation, QMarginsF()));
        EXPECT_TRUE(chart.renderPage(writer, QRect(0, 0, writer.width(), writer.height())));
        return path;
    }

    // The chart as on screen, on a page of its own size.
    QString Screen() {
        const QString path = QString::fromStdString(dir / "screen.pdf");
        QPdfWriter writer(path);
        writer.setResolution(96);
        // The page is the chart's pixel size at 96 dpi, in points: 800 by 470 becomes 600 by
        // 352.5. Unlike renderPage, render draws without print margins, as the chart is on screen.
        writer.setPageSize(QPageSize(QSizeF(chart.size()) * 72 / 96, QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        EXPECT_TRUE(chart.render(writer, QRect(QPoint(0, 0), chart.size())));
        return path;
    }
};

// The title is centred over the chart; the date span stands at its top left and the device's
// model at its top right, at fixed places of the chart on screen.
TEST_P(OnPaper, TheTitleKeepsClearOfTheTextsBesideItAsOnScreen) {
    // A long title leaves the centred text less room between the two side texts.
    const QString title = QStringLiteral("Radiation vs. Time in the basement lab");
    const QString span = QStringLiteral("Date Span: 1/2/2023 to 1/2/2023");
    const QString model = QStringLiteral("USB-QX770");
    chart.setTitleText(title.toStdString());
    // Both drawings go through the same checks, and SCOPED_TRACE tells which one failed.
    const std::pair<const char*, QString> drawings[] = {{"on screen", Screen()},
                                                        {"printed", Print(GetParam())}};
    for (const auto& [where, pdf] : drawings) {
        SCOPED_TRACE(where);
        const std::vector<page_check::Word> words = page_check::PdfWords(pdf);
        const QRectF titleBox = page_check::BoxOfPhrase(words, title);
        const QRectF spanBox = page_check::BoxOfPhrase(words, span);
        const QRectF modelBox = page_check::BoxOfPhrase(words, model);
        ASSERT_FALSE(titleBox.isEmpty());
        ASSERT_FALSE(spanBox.isEmpty());
        ASSERT_FALSE(modelBox.isEmpty());
        EXPECT_FALSE(titleBox.intersects(modelBox)) << "title over the model text";
        EXPECT_FALSE(titleBox.intersects(spanBox)) << "title over the date span";
        // Besides not overlapping, the texts must keep the left-to-right order span, title, model.
        EXPECT_LT(spanBox.right(), titleBox.left());
        EXPECT_LT(titleBox.right(), modelBox.left());
    }

    // The paper's size in points rebuilds the margin area that every printed word must lie in.
    const QPageLayout page(QPageSize(GetParam().size), GetParam().orientation, QMarginsF());
    const QRectF area = MarginArea(page.fullRect(QPageLayout::Point).size());
    EXPECT_EQ(page_check::WordsOutside(page_check::PdfWords(Print(GetParam())), area),
              std::vector<std::string>{});
}

// Legal in landscape is flatter than the chart on screen: the chart keeps its on-screen shape in
// the middle of the margins.
INSTANTIATE_TEST_SUITE_P(
    Papers, OnPaper,
    ::testing::Values(Paper{"A4Portrait", QPageSize::A4, QPageLayout::Portrait},
                      Paper{"A4Landscape", QPageSize::A4, QPageLayout::Landscape},
                      Paper{"LetterLandscape", QPageSize::Letter, QPageLayout::Landscape},
                      Paper{"LegalLandscape", QPageSize::Legal, QPageLayout::Landscape}),
    [](const auto& info) { return std::string(info.param.name); });

// Rendering a 1200 dpi page must leave both the plot's axis rectangle and the screen image
// unchanged, so any change renderPage makes for the page must be undone before it returns.
TEST_F(PageTest, PrintingLeavesTheChartOnScreenAsItWas) {
    const QImage before = chart.toImage();
    // findChild reaches the QCustomPlot inside the chart so that its axis rectangle can be
    // compared.
    QCustomPlot& plot = *chart.findChild<QCustomPlot*>();
    const QRect plotArea = plot.axisRect()->rect();
    A4(1200, "page.pdf");
    EXPECT_EQ(plot.axisRect()->rect(), plotArea);
    EXPECT_EQ(chart.toImage(), before);
}

}  // namespace
