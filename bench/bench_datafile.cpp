// Plotwick's data file at 1,000,000 readings: opening it (read and parse, and the whole Open
// command of the window), saving it (the text and the whole CSV save), beside `wc -l` on the same
// cached file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "application.h"
#include "data_file.h"
#include "form_main.h"
#include "manual_clock.h"
#include "scripted.h"
#include "series.h"
#include "simulated.h"

namespace {

constexpr int kLines = 1000000;
constexpr double kStep = 3.0 / 86400;

class QuietBoxes : public ui::Boxes {
  public:
    void showMessage(const rtl::AnsiString&) override {}
    bool confirm(const rtl::AnsiString&) override { return true; }
    void showError(const rtl::AnsiString&) override {}
};

// Every dialog chooses the same file.
class FixedDialogs : public ui::FileDialogs {
  public:
    bool openFile(ui::FileDialogOptions& options) override { return choose(options); }
    bool saveFile(ui::FileDialogOptions& options) override { return choose(options); }
    std::string path;

  private:
    bool choose(ui::FileDialogOptions& options) {
        options.fileName = path;
        return true;
    }
};

std::string Folder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlnbenchXXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

std::vector<plotwick::DataPoint> Readings() {
    std::vector<plotwick::DataPoint> points;
    points.reserve(kLines);
    std::mt19937 random(42);
    std::poisson_distribution<int> counts(20);
    const double first = 45500.0;
    for (int i = 0; i < kLines; ++i) points.push_back({first + i * kStep, counts(random) / 1000.0});
    return points;
}

plotwick::DataFileHead Head() {
    plotwick::DataFileHead head;
    head.units = "mR/hr";
    head.averagingTime = "45 seconds";
    head.title = "Radiation vs. Time";
    head.dateSaved = "7/30/2024 12:00:00 PM";
    head.timeTitle = "Time";
    head.valueTitle = "mR/hr";
    return head;
}

// The 1,000,000-line file, written once.
const std::string& DataFilePath() {
    static const std::string path = [] {
        const std::string file = Folder() + "/readings.csv";
        const std::vector<plotwick::DataPoint> points = Readings();
        if (!plotwick::WriteDataFile(
                file, Head(), points.size(), [&points](std::size_t i) { return points[i]; }, 2)) {
            std::abort();
        }
        return file;
    }();
    return path;
}

void BM_WcL(benchmark::State& state) {
    const std::string command = "wc -l < '" + DataFilePath() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
    }
}
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond);

void BM_ReadAndParseDataFile(benchmark::State& state) {
    std::string bytes;
    for (auto _ : state) {
        if (plotwick::ReadFileBytes(DataFilePath(), bytes) != plotwick::FileRead::Read)
            std::abort();
        const plotwick::DataFileContents contents = plotwick::ParseDataFile(bytes);
        if (contents.points.size() != kLines) state.SkipWithError("points lost");
        benchmark::DoNotOptimize(contents.points.data());
    }
}
BENCHMARK(BM_ReadAndParseDataFile)->Unit(benchmark::kMillisecond);

void BM_WriteDataFile(benchmark::State& state) {
    const std::vector<plotwick::DataPoint> points = Readings();
    const std::string file = Folder() + "/written.csv";
    for (auto _ : state) {
        if (!plotwick::WriteDataFile(
                file, Head(), points.size(), [&points](std::size_t i) { return points[i]; }, 2)) {
            state.SkipWithError("save failed");
        }
    }
}
BENCHMARK(BM_WriteDataFile)->Unit(benchmark::kMillisecond);

// The window without a counter, its dialogs choosing the benchmark's files.
struct Window {
    Window() {
        window = std::make_unique<plotwick::TFormMain>(
            driver, ui::Services{boxes, dialogs, shell, tone, clock});
        window->show();
        QCoreApplication::processEvents();
    }

    QuietBoxes boxes;
    FixedDialogs dialogs;
    ui::testing::RecordingShell shell;
    ui::testing::RecordingTone tone;
    os::ManualClock clock{1000, 45500.5};
    d2xx::SimulatedDriver driver{clock};
    std::unique_ptr<plotwick::TFormMain> window;
};

void BM_WindowOpenDataFile(benchmark::State& state) {
    Window w;
    w.dialogs.path = DataFilePath();
    for (auto _ : state) {
        w.window->OpenDataFileClick();
        if (w.window->series1().count() != kLines) state.SkipWithError("points lost");
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_WindowOpenDataFile)->Unit(benchmark::kMillisecond);

void BM_WindowSaveDataFile(benchmark::State& state) {
    Window w;
    w.dialogs.path = DataFilePath();
    w.window->OpenDataFileClick();
    const std::string file = Folder() + "/saved.csv";
    for (auto _ : state) {
        if (!w.window->SaveChartAs(file, plotwick::TFormMain::kDataFormat))
            state.SkipWithError("save failed");
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_WindowSaveDataFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
