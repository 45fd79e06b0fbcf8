// Plotwick's window connected to a simulated counter: one sampling tick without the repaint at a
// 48-hour graph and at 1,000,000 points, with its average checked against a recomputation from
// every point; and the repaint of the shown window's chart, with overlay and panels, beside a
// shown bare QCustomPlot graph of the same points with a plot area of the same size, the two
// drawn in turn in one loop.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QTimer>
#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "application.h"
#include "bare_graph.h"
#include "bench_support.h"
#include "chart.h"
#include "clock.h"
#include "exact_sum.h"
#include "form_main.h"
#include "manual_clock.h"
#include "qt_platform.h"
#include "scripted.h"
#include "series.h"
#include "simulated.h"
#include "ui_form_main.h"

namespace {

constexpr double kStep = 3.0 / 86400;
constexpr int kDay = 57600;
constexpr int kMillion = 1000000;

class QuietBoxes : public ui::Boxes {
  public:
    void showMessage(const rtl::AnsiString&) override {}
    bool confirm(const rtl::AnsiString&) override { return false; }
    void showError(const rtl::AnsiString&) override {}
};

// The window connected to one simulated counter, its live series holding `points` readings, one
// every 3 s, up to the last sample, and a total span that holds just as many.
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

    void tick() {
        clock.advance(3000);
        window->CountTimerTimer();
    }

    QuietBoxes boxes;
    ui::testing::ScriptedDialogs dialogs;
    ui::testing::RecordingShell shell;
    ui::testing::RecordingTone tone;
    os::ManualClock clock{1000, 45500.5};
    d2xx::SimulatedDriver driver{clock};
    std::unique_ptr<plotwick::TFormMain> window;
};

// The mean of every point of the series, added up afresh.
double RecomputedMean(const chart::LineSeries& series) {
    chart::ExactSum sum;
    for (int i = 0; i < series.count(); ++i) sum.add(series.y(i));
    return sum.value() / series.count();
}

// The mean as a plain loop adds it up, the way the average was computed before.
double PlainMean(const chart::LineSeries& series) {
    double sum = 0;
    for (int i = 0; i < series.count(); ++i) sum += series.y(i);
    return sum / series.count();
}

void BM_SamplingTick(benchmark::State& state) {
    ConnectedWindow connected(static_cast<int>(state.range(0)));
    for (auto _ : state) connected.tick();
    state.counters["points"] = connected.window->series1().count();

    // Untimed: the average after each of further ticks against a recomputation from every point.
    constexpr int kChecked = 200;
    int sameBits = 0;
    int sameText = 0;
    int sameTextAsPlainLoop = 0;
    const TCounter& counter = connected.window->counterLink();
    for (int i = 0; i < kChecked; ++i) {
        connected.tick();
        const double kept = connected.window->series2().y(1);
        const double recomputed = RecomputedMean(connected.window->series1());
        sameBits += kept == recomputed;
        sameText += counter.FormatValue(kept) == counter.FormatValue(recomputed);
        sameTextAsPlainLoop += counter.FormatValue(kept) ==
                               counter.FormatValue(PlainMean(connected.window->series1()));
    }
    if (sameBits != kChecked) state.SkipWithError("the kept average differs from a recomputation");
    state.counters["avg_checked"] = kChecked;
    state.counters["avg_same_bits"] = sameBits;
    state.counters["avg_same_text"] = sameText;
    state.counters["avg_same_text_plain_loop"] = sameTextAsPlainLoop;
    state.counters["call_log"] = static_cast<double>(connected.driver.calls().size());
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SamplingTick)->Arg(kDay)->Arg(kMillion)->Unit(benchmark::kMicrosecond);

// A bare graph of points like the window's, its plot area as large as the window chart's.
std::unique_ptr<bench::BareGraph> BareBeside(chart::Chart& chart, int n) {
    std::mt19937 random(42);
    std::poisson_distribution<int> counts(20);
    QVector<double> x(n);
    QVector<double> y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 45500.5 + i * kStep;
        y[i] = counts(random) / 1000.0;
    }
    return std::make_unique<bench::BareGraph>(x, y, bench::PlotAreaOf(chart));
}

// One repaint of the shown window's chart, then one of the shown bare graph, in each iteration;
// the time is the window's, and the ratio comes from the same iterations.
void BM_WindowRepaintBesideBare(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ConnectedWindow connected(n);
    chart::Chart& chart = *connected.window->form().Chart1;
    const auto bare = BareBeside(chart, n);
    QCoreApplication::processEvents();
    using Clock = std::chrono::steady_clock;
    double windowSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        chart.redrawNow();
        const auto between = Clock::now();
        bare->plot.replot(QCustomPlot::rpImmediateRefresh);
        const auto end = Clock::now();
        const double window = std::chrono::duration<double>(between - start).count();
        windowSeconds += window;
        bareSeconds += std::chrono::duration<double>(end - between).count();
        state.SetIterationTime(window);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["window_ms"] = windowSeconds * 1000 / iterations;
    state.counters["bare_ms"] = bareSeconds * 1000 / iterations;
    state.counters["window/bare"] = windowSeconds / bareSeconds;
    const QSize area = bench::PlotArea(bare->plot);
    state.SetLabel("plot areas " + std::to_string(area.width()) + "x" +
                   std::to_string(area.height()));
}
BENCHMARK(BM_WindowRepaintBesideBare)
    ->Arg(kDay)
    ->Arg(kMillion)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::ThrowAwayHome home;
    bench::OffscreenUnlessAsked();
    ui::Application application(argc, argv);
    application.setApplicationTitle("Plotwick");
    benchmark::Initialize(&argc, argv);
    bench::AddPlatformContext();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
