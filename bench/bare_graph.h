#pragma once
// The reference of the repaint benchmarks: a shown bare QCustomPlot graph of the same points,
// its plot area (the axis rect) exactly as large as the measured chart's, since the cost of a
// repaint follows the area the series is drawn into.
#include <qcustomplot.h>

#include <QCoreApplication>
#include <QSize>
#include <QVector>
#include <cstdio>
#include <cstdlib>

namespace bench {

// The plot area of a QCustomPlot as its last replot laid it out.
inline QSize PlotArea(const QCustomPlot& plot) {
    return plot.axisRect()->rect().size();
}

// The plot area of a chart component: that of the QCustomPlot it draws with, after a replot.
inline QSize PlotAreaOf(QWidget& chart) {
    auto* plot = chart.findChild<QCustomPlot*>();
    if (!plot) std::abort();
    plot->replot(QCustomPlot::rpImmediateRefresh);
    return PlotArea(*plot);
}

struct BareGraph {
    BareGraph(const QVector<double>& x, const QVector<double>& y, QSize plotArea) {
        QCPGraph* graph = plot.addGraph();
        graph->setPen(QPen(QColor(0, 0, 255), 1));
        graph->setAntialiased(false);
        graph->setData(x, y, true);
        plot.rescaleAxes();
        // A first layout gives the margins the tick labels need; kept fixed, the widget is then
        // made just large enough around the wanted plot area.
        plot.resize(plotArea + QSize(100, 60));
        plot.setViewport(plot.rect());
        plot.replot(QCustomPlot::rpImmediateRefresh);
        const QMargins margins = plot.axisRect()->margins();
        plot.axisRect()->setAutoMargins(QCP::msNone);
        plot.axisRect()->setMargins(margins);
        plot.resize(plotArea.grownBy(margins));
        plot.show();
        QCoreApplication::processEvents();
        plot.setViewport(plot.rect());
        plot.replot(QCustomPlot::rpImmediateRefresh);
        if (PlotArea(plot) != plotArea) {
            std::fprintf(stderr, "the bare graph's plot area differs from the chart's\n");
            std::abort();
        }
    }
    QSize size() const { return plot.size(); }
    QCustomPlot plot;
};

}  // namespace bench
