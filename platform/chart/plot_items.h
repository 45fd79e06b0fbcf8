#pragma once
// What the chart adds to the plot: a graph that paints the segments ending at coloured points in
// their colour, and the layer item that runs the after-draw handler at the end of a drawing.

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

}  // namespace chart
