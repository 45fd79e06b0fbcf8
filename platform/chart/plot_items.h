#pragma once
// What the chart adds to the plot: a graph that paints the segments ending at coloured points in
// their colour, the layer item that runs the after-draw handler at the end of a drawing, and the
// value axis line and the time grid, which end where the value axis ends, below the plot's top.

#include <qcustomplot.h>

#include <functional>

namespace chart {

struct SeriesData;

class SeriesGraph : public QCPGraph {
  public:
    SeriesGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, const SeriesData& series);

  protected:
    void draw(QCPPainter* painter) override;

  private:
    void drawColouredSegments(QCPPainter* painter) const;

    const SeriesData& series_;
};

class AfterDrawItem : public QCPLayerable {
  public:
    AfterDrawItem(QCustomPlot* plot, const QString& layer, std::function<void(QCPPainter&)> draw);

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

  private:
    std::function<void(QCPPainter&)> draw_;
};

// The pixel row where the value axis ends, at the time of drawing.
using AxisEndRow = std::function<double()>;

// The vertical grid lines at the ticks of the time axis, from the plot's bottom edge up to the
// value axis end, in the pen of the axis' own grid (which stays hidden).
class TimeGrid : public QCPLayerable {
  public:
    TimeGrid(QCPAxis* timeAxis, AxisEndRow end);

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

  private:
    QCPAxis* axis_;
    AxisEndRow end_;
};

// The line of the value axis, from the plot's bottom edge up to the axis end.
class ValueAxisLine : public QCPLayerable {
  public:
    ValueAxisLine(QCPAxis* valueAxis, const QPen& pen, AxisEndRow end);

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

  private:
    QCPAxis* axis_;
    QPen pen_;
    AxisEndRow end_;
};

}  // namespace chart
