/*
 * Draws the chart's additions to a QCustomPlot. SeriesGraph lets QCPGraph draw the series line
 * and, when some point has a colour mark, paints each segment ending at a marked point over it in
 * that colour. It finds marked points eight mark bytes at a time and batches segments per colour
 * through SegmentPainter. AfterDrawItem passes its painter to the stored handler. TimeGrid and
 * ValueAxisLine draw up from the plot area's bottom to the row their AxisEndRow gives at draw
 * time.
 */
#include "plot_items.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "series_data.h"

namespace chart {

namespace {

// First index in [from, to) with a non-zero mark, or @p to.
int nextMarked(const uint8_t* marks, int from, int to) {
    // Steps byte by byte up to an index that is a multiple of 8, then skips eight zero marks per
    // read; memcpy reads the word whatever the pointer's alignment.
    int i = from;
    while (i < to && (i & 7) != 0 && marks[i] == 0) ++i;
    while (i + 8 <= to) {
        uint64_t word;
        std::memcpy(&word, marks + i, sizeof word);
        if (word != 0) break;
        i += 8;
    }
    while (i < to && marks[i] == 0) ++i;
    return i;
}

// A linear map of axis coordinates to pixels.
struct PixelMap {
    // Built from the pixels of the range's two ends, so each point costs one multiply-add; e.g.
    // range 0..10 on pixels 50..550 gives scale 50 and maps 4 to 250. It matches coordToPixel on a
    // linear axis.
    explicit PixelMap(const QCPAxis& axis)
        : lower(axis.range().lower),
          origin(axis.coordToPixel(lower)),
          scale((axis.coordToPixel(axis.range().upper) - origin) / axis.range().size()) {}
    double operator()(double coordinate) const { return origin + (coordinate - lower) * scale; }
    double lower;
    double origin;
    double scale;
};

// Paints the segments of one colour: those that cross a pixel column boundary as lines, and the
// ends of all of them merged into one-pixel-wide columns covering every pixel row reached in
// that column, so that a run of many points a pixel reads as it does in the series' line.
class SegmentPainter {
  public:
    SegmentPainter(QCPPainter& painter, double top, double bottom)
        : painter_(painter), top_(top), bottom_(bottom) {}
    ~SegmentPainter() { flush(); }

    // active_ tells the first call apart from a repeat of the default colour 0; a new colour first
    // paints what was gathered in the old one.
    void setColour(QRgb colour) {
        if (colour == colour_ && active_) return;
        flush();
        colour_ = colour;
        active_ = true;
    }

    void add(QPointF from, QPointF to) {
        // Only a segment whose ends lie in different pixel columns becomes a line; within one
        // column the column fill covers it.
        if (std::floor(from.x()) != std::floor(to.x())) lines_.append(QLineF(from, to));
        addToColumn(from);
        addToColumn(to);
    }

    void flush() {
        flushColumn();
        if (!lines_.isEmpty()) {
            const bool vector = painter_.modes().testFlag(QCPPainter::pmVectorized);
            painter_.setPen(QPen(QColor::fromRgba(colour_), vector ? 1 : 0));
            painter_.drawLines(lines_);
            lines_.clear();
        }
    }

  private:
    void addToColumn(QPointF point) {
        const double x = std::floor(point.x());
        // Rows are clamped to one pixel beyond the plot area, so off-scale values keep the fill
        // small yet still reach the edge.
        const double y = std::clamp(point.y(), top_ - 1, bottom_ + 1);
        // A point in another column closes the open one; a NaN columnX_ means no column is open
        // and compares unequal to every x.
        if (x != columnX_) {
            flushColumn();
            columnX_ = x;
            low_ = high_ = y;
            return;
        }
        low_ = std::min(low_, y);
        high_ = std::max(high_, y);
    }

    void flushColumn() {
        if (std::isnan(columnX_)) return;
        const double from = std::floor(low_);
        // Fills whole rows floor(low)..floor(high); e.g. low 10.4 and high 12.7 fill rows 10 to
        // 12, a rect 3 high.
        painter_.fillRect(QRectF(columnX_, from, 1, std::floor(high_) - from + 1),
                          QColor::fromRgba(colour_));
        columnX_ = std::nan("");
    }

    QCPPainter& painter_;
    double top_;
    double bottom_;
    QRgb colour_ = 0;
    bool active_ = false;
    QVector<QLineF> lines_;
    double columnX_ = std::nan("");
    double low_ = 0;
    double high_ = 0;
};

}  // namespace

SeriesGraph::SeriesGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, const SeriesData& series)
    : QCPGraph(keyAxis, valueAxis), series_(series) {
    // The graph draws the series' own store, so it shows the series' points; the graph keeps a
    // reference to the SeriesData, which must outlive it.
    setData(series.store);
}

void SeriesGraph::draw(QCPPainter* painter) {
    QCPGraph::draw(painter);
    // Coloured segments go over the line QCPGraph has just drawn, and only when some point has a
    // mark.
    if (series_.marks.any()) drawColouredSegments(painter);
}

void SeriesGraph::drawColouredSegments(QCPPainter* painter) const {
    const QCPAxis* keys = mKeyAxis.data();
    const QCPAxis* values = mValueAxis.data();
    const PointStore& store = *series_.store;
    if (!keys || !values || store.isEmpty() || keys->range().size() <= 0) return;

    const auto first = store.constBegin();
    // Segment i runs from point i-1 to point i and takes point i's mark, so the scan starts at 1.
    const int begin = std::max(1, static_cast<int>(store.findBegin(keys->range().lower) - first));
    const int end = static_cast<int>(store.findEnd(keys->range().upper) - first);
    const PixelMap toX(*keys);
    const PixelMap toY(*values);
    const QRect area = clipRect();
    const uint8_t* marks = series_.marks.data();
    const QCPGraphData* points = &*first;

    painter->setBrush(Qt::NoBrush);
    SegmentPainter segments(*painter, area.top(), area.bottom());
    for (int i = nextMarked(marks, begin, end); i < end; i = nextMarked(marks, i + 1, end)) {
        const QCPGraphData& from = points[i - 1];
        const QCPGraphData& to = points[i];
        // A NaN value at either end leaves the segment unpainted, as a gap.
        if (std::isnan(from.value) || std::isnan(to.value)) continue;
        segments.setColour(series_.marks.colour(marks[i]));
        segments.add(QPointF(toX(from.key), toY(from.value)), QPointF(toX(to.key), toY(to.value)));
    }
}

AfterDrawItem::AfterDrawItem(QCustomPlot* plot, const QString& layer,
                             std::function<void(QCPPainter&)> draw)
    : QCPLayerable(plot, layer), draw_(std::move(draw)) {}

void AfterDrawItem::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, mAntialiased, QCP::aeOther);
}

void AfterDrawItem::draw(QCPPainter* painter) {
    draw_(*painter);
}

TimeGrid::TimeGrid(QCPAxis* timeAxis, AxisEndRow end)
    : QCPLayerable(timeAxis->parentPlot(), QStringLiteral("grid")),
      axis_(timeAxis),
      end_(std::move(end)) {
    setAntialiased(false);
}

void TimeGrid::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, mAntialiased, QCP::aeGrid);
}

void TimeGrid::draw(QCPPainter* painter) {
    const QCPAxisRect* area = axis_->axisRect();
    // Pixel rows grow downward, so the larger row keeps the lines from rising above the plot
    // area's top.
    const double top = std::max<double>(end_(), area->top());
    painter->setPen(axis_->grid()->pen());
    for (const double tick : axis_->tickVector()) {
        const double x = axis_->coordToPixel(tick);
        painter->drawLine(QLineF(x, area->bottom(), x, top));
    }
}

ValueAxisLine::ValueAxisLine(QCPAxis* valueAxis, const QPen& pen, AxisEndRow end)
    : QCPLayerable(valueAxis->parentPlot(), QStringLiteral("axes")),
      axis_(valueAxis),
      pen_(pen),
      end_(std::move(end)) {
    setAntialiased(false);
}

void ValueAxisLine::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, mAntialiased, QCP::aeAxes);
}

void ValueAxisLine::draw(QCPPainter* painter) {
    const QCPAxisRect* area = axis_->axisRect();
    // The line stands at the axis offset left of the plot area and, like the grid, stops no higher
    // than the area's top.
    const double x = area->left() - axis_->offset();
    painter->setPen(pen_);
    painter->drawLine(QLineF(x, area->bottom(), x, std::max<double>(end_(), area->top())));
}

}  // namespace chart
