// Plotwick's window at a full 48-hour graph: one sampling tick without the repaint, and a repaint
// of its chart with overlay and panels, beside a bare QCustomPlot graph of the same points.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QTimer>
#include <memory>
#include <random>

#include "application.h"
#include "chart.h"
#include "form_main.h"
#include "manual_clock.h"
#include "scripted.h"
#include "series.h"
#include "simulated.h"
#include "ui_form_main.h"

namespace {

constexpr double kStep = 3.0 / 86400;
constexpr int kDay = 57600;

class QuietBoxes : public ui::Boxes {
  public:
    void showMessage(const rtl::AnsiString&) override {}
    bool confirm(const rtl::AnsiString&) override { return false; }
    void showError(const rtl::AnsiString&) override {}
};

// The window connected to one simulated counter, its live series holding `points` readings, one
// every 3 s, up to the last sample.
struct ConnectedWindow {
    explicit ConnectedWindow(int points) {
        d2xx::SimBridge counter;
        counter.config = d2xx::SimulatedDriver::makeConfig();
        counter.ratePerMinute = 30;
        driver.addBridge(counter);
        window = std::make_unique<plotwick::TFormMain>(
            driver, ui::Services{boxes, dialogs, shell, tone, clock});
        window->settingsRecord().MaxSpan = points * 3.0 / 3600;
        window->show();
        std::mt19937 random(42);
        std::poisson_distribution<int> counts(20);
        chart::LineSeries& live = window->series1();
        const double first = clock.now() - points * kStep;
        for (int i = 1; i <= points; ++i) live.add(first + i * kStep, counts(random) / 1000.0);
        window->CountTimerTimer();
        QCoreApplication::processEvents();
    }

    QuietBoxes boxes;
    ui::testing::ScriptedDialogs dialogs;
    ui::testing::RecordingShell shell;
    ui::testing::RecordingTone tone;
    os::ManualClock clock{1000, 45500.5};
    d2xx::SimulatedDriver driver{clock};
    std::unique_ptr<plotwick::TFormMain> window;
};

void BM_SamplingTick(benchmark::State& state) {
    ConnectedWindow connected(kDay);
    for (auto _ : state) {
        connected.clock.advance(3000);
        connected.window->CountTimerTimer();
    }
    state.counters["points"] = connected.window->series1().count();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SamplingTick)->Unit(benchmark::kMicrosecond);

void BM_WindowChartRepaint(benchmark::State& state) {
    ConnectedWindow connected(static_cast<int>(state.range(0)));
    chart::Chart& chart = *connected.window->form().Chart1;
    for (auto _ : state) chart.redrawNow();
}
BENCHMARK(BM_WindowChartRepaint)->Arg(kDay)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_BareGraphRepaint(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    QCustomPlot plot;
    plot.resize(800, 470);
    plot.show();
    QCPGraph* graph = plot.addGraph();
    graph->setPen(QPen(Qt::blue, 1));
    graph->setAntialiased(false);
    std::mt19937 random(42);
    std::poisson_distribution<int> counts(20);
    QVector<double> x(n);
    QVector<double> y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 45500.5 + i * kStep;
        y[i] = counts(random) / 1000.0;
    }
    graph->setData(x, y, true);
    plot.rescaleAxes();
    for (auto _ : state) plot.replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_BareGraphRepaint)->Arg(kDay)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application application(argc, argv);
    application.setApplicationTitle("Plotwick");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
