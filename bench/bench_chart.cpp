// The 800 x 470 chart against a bare QCustomPlot graph of the same points with a plot area of
// the same size, both shown, drawn in turn in one loop: into an image (the drawing alone) and on
// screen (drawing, the widget's paint event included); and the chart's share of one sampling tick
// at two counts of points.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "bare_graph.h"
#include "bench_support.h"
#include "chart.h"
#include "qt_platform.h"

namespace {

constexpr double kStart = 45000.0;
constexpr double kStep = 3.0 / 86400;
const QSize kSize(800, 470);

// One reading every 3 s: a background of about 0.02 mR/hr with counting noise, a few alarms.
struct Readings {
    explicit Readings(int n) {
        std::mt19937 random(42);
        std::poisson_distribution<int> counts(20);
        x.reserve(n);
        y.reserve(n);
        for (int i = 0; i < n; ++i) {
            x.push_back(kStart + i * kStep);
            y.push_back(counts(random) / 1000.0);
        }
    }
    bool alarm(int i) const { return i % 11111 == 5000; }
    QVector<double> x;
    QVector<double> y;
};

const Readings& readings(int n) {
    static const Readings day(57600);
    static const Readings million(1000000);
    return n == 57600 ? day : million;
}

struct LiveChart {
    explicit LiveChart(int n)
        : live(chart.addSeries("Live Reading", QColor(0, 0, 255))),
          average(chart.addSeries("Average", QColor(0, 128, 0))) {
        chart.resize(kSize);
        chart.show();
        chart.setAfterDraw([this](chart::Canvas& canvas) {
            canvas.setFont("Arial", 12);
            canvas.setBrushClear();
            canvas.textOut(600, 15, "USB-QX770");
            canvas.textOut(25, canvas.height() - 20, rtl::FixedText(live.maxY(), 3));
        });
        const Readings& r = readings(n);
        for (int i = 0; i < n; ++i)
            live.add(r.x[i], r.y[i], r.alarm(i) ? QColor(255, 0, 0) : QColor());
        chart::AverageFunction(live, average).recalculate();
        chart.setAutomaticMaximum(true);
    }
    chart::Chart chart;
    chart::LineSeries& live;
    chart::LineSeries& average;
};

// The bare graph of the chart's points, its plot area as large as the chart's.
std::unique_ptr<bench::BareGraph> BareBeside(LiveChart& live, int n) {
    return std::make_unique<bench::BareGraph>(readings(n).x, readings(n).y,
                                              bench::PlotAreaOf(live.chart));
}

QImage BareImage(bench::BareGraph& bare) {
    const QSize size = bare.size();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QCPPainter painter(&image);
    bare.plot.toPainter(&painter, size.width(), size.height());
    painter.end();
    return image;
}

// Each iteration draws the chart, then the bare graph; the time is the chart's, and the ratio
// comes from the same iterations.
template <class DrawChart, class DrawBare>
void Beside(benchmark::State& state, const bench::BareGraph& bare, DrawChart drawChart,
            DrawBare drawBare) {
    using Clock = std::chrono::steady_clock;
    double chartSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        drawChart();
        const auto between = Clock::now();
        drawBare();
        const auto end = Clock::now();
        const double chart = std::chrono::duration<double>(between - start).count();
        chartSeconds += chart;
        bareSeconds += std::chrono::duration<double>(end - between).count();
        state.SetIterationTime(chart);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["points"] = static_cast<double>(state.range(0));
    state.counters["chart_ms"] = chartSeconds * 1000 / iterations;
    state.counters["bare_ms"] = bareSeconds * 1000 / iterations;
    state.counters["chart/bare"] = chartSeconds / bareSeconds;
    const QSize area = bench::PlotArea(bare.plot);
    state.SetLabel("plot areas " + std::to_string(area.width()) + "x" +
                   std::to_string(area.height()));
}

void ChartToImageBesideBare(benchmark::State& state) {
    LiveChart live(static_cast<int>(state.range(0)));
    const auto bare = BareBeside(live, static_cast<int>(state.range(0)));
    Beside(
        state, *bare, [&] { benchmark::DoNotOptimize(live.chart.toImage()); },
        [&] { benchmark::DoNotOptimize(BareImage(*bare)); });
    state.counters["bytes/point"] =
        static_cast<double>(live.live.memoryBytes()) / static_cast<double>(live.live.count());
}

void ChartRedrawNowBesideBare(benchmark::State& state) {
    LiveChart live(static_cast<int>(state.range(0)));
    const auto bare = BareBeside(live, static_cast<int>(state.range(0)));
    QCoreApplication::processEvents();
    Beside(
        state, *bare, [&] { live.chart.redrawNow(); },
        [&] { bare->plot.replot(QCustomPlot::rpImmediateRefresh); });
}

// Add the newest reading, drop the oldest, recompute the average and read the extremes.
void ChartTick(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    LiveChart live(n);
    const Readings& r = readings(n);
    int i = 0;
    for (auto _ : state) {
        const int k = i++ % n;
        live.live.add(kStart + (n + i) * kStep, r.y[k], r.alarm(k) ? QColor(255, 0, 0) : QColor());
        live.live.deleteFirst();
        chart::AverageFunction(live.live, live.average).recalculate();
        benchmark::DoNotOptimize(live.live.maxY());
        benchmark::DoNotOptimize(live.live.minY());
    }
    state.counters["bytes/point"] =
        static_cast<double>(live.live.memoryBytes()) / static_cast<double>(live.live.count());
}

BENCHMARK(ChartToImageBesideBare)
    ->Arg(57600)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ChartRedrawNowBesideBare)
    ->Arg(57600)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ChartTick)->Arg(57600)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bench::ThrowAwayHome home;
    bench::OffscreenUnlessAsked();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::AddPlatformContext();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
