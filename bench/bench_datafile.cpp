// Plotwick's data file: opening it (read and parse, and the whole Open command of the window)
// and saving it, for a well-formed file of 1,000,000 readings and for the files users also meet,
// each beside a well-formed file of the same size and `wc -l` on the same cached file: every
// line written under other regional settings, 5 MB of empty data lines, 1 MB of "#" header lines,
// one 200 MB title line. Also the first open in a fresh window, the repaints an open causes, and
// the resident memory a point costs after one and after several opens.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "application.h"
#include "bench_support.h"
#include "chart.h"
#include "clock.h"
#include "data_file.h"
#include "form_main.h"
#include "manual_clock.h"
#include "scripted.h"
#include "series.h"
#include "simulated.h"
#include "ui_form_main.h"

namespace {

constexpr int kLines = 1000000;
constexpr double kStep = 3.0 / 86400;

class QuietBoxes : public ui::Boxes {
  public:
    void showMessage(const rtl::AnsiString& text) override { last = text; }
    bool confirm(const rtl::AnsiString&) override { return true; }
    void showError(const rtl::AnsiString&) override {}
    rtl::AnsiString last;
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

std::vector<plotwick::DataPoint> Readings(int count = kLines) {
    std::vector<plotwick::DataPoint> points;
    points.reserve(static_cast<std::size_t>(count));
    std::mt19937 random(42);
    std::poisson_distribution<int> counts(20);
    const double first = 45500.0;
    for (int i = 0; i < count; ++i) points.push_back({first + i * kStep, counts(random) / 1000.0});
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

void WriteOrAbort(const std::string& file, const std::vector<plotwick::DataPoint>& points) {
    if (!plotwick::WriteDataFile(
            file, Head(), points.size(), [&points](std::size_t i) { return points[i]; }, 2)) {
        std::abort();
    }
}

void WriteBytes(const std::string& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) std::abort();
}

std::size_t FileSize(const std::string& file) {
    return static_cast<std::size_t>(std::filesystem::file_size(file));
}

// A well-formed file of about `bytes` bytes: the readings of the 1,000,000-line file as far as
// they fit.
std::string WellFormedOfSize(const std::string& name, std::size_t bytes) {
    const std::string file = Folder() + "/" + name;
    std::vector<plotwick::DataPoint> points = Readings(static_cast<int>(bytes / 27 + 1000));
    for (;;) {
        WriteOrAbort(file, points);
        const std::size_t size = FileSize(file);
        if (size <= bytes || points.size() < 2) break;
        points.resize(static_cast<std::size_t>(static_cast<double>(points.size()) * bytes / size));
    }
    return file;
}

// The files, each made once: their path, and the well-formed file of the same size.
struct Case {
    std::string file;
    std::string twin;
};

enum CaseId { kWellFormed = 0, kForeign = 1, kEmptyLines = 2, kHeaderLines = 3, kLongTitle = 4 };

const Case& FileFor(int id) {
    static std::map<int, Case> cases;
    const auto found = cases.find(id);
    if (found != cases.end()) return found->second;
    Case made;
    switch (id) {
        case kWellFormed: {
            made.file = Folder() + "/readings.csv";
            WriteOrAbort(made.file, Readings());
            made.twin = made.file;
            break;
        }
        case kForeign: {
            // The same readings saved under German regional settings: not one date reads back
            // under the United States settings the benchmark reads with.
            rtl::FormatSettings german;
            german.decimalSeparator = ',';
            german.dateSeparator = '.';
            german.shortDateFormat = "dd.MM.yyyy";
            german.longTimeFormat = "HH:mm:ss";
            rtl::setFormatSettings(german);
            made.file = Folder() + "/foreign.csv";
            WriteOrAbort(made.file, Readings());
            rtl::setFormatSettings(rtl::FormatSettings{});
            made.twin = FileFor(kWellFormed).file;
            break;
        }
        case kEmptyLines: {
            made.file = Folder() + "/empty-lines.csv";
            std::string bytes = plotwick::DataFileText(Head(), 0, {}, 2);
            for (std::size_t i = 0; i < 5 * 1024 * 1024 / 2; ++i) bytes += "\r\n";
            WriteBytes(made.file, bytes);
            made.twin = WellFormedOfSize("empty-lines-twin.csv", FileSize(made.file));
            break;
        }
        case kHeaderLines: {
            made.file = Folder() + "/header-lines.csv";
            std::string bytes;
            for (int i = 0; i < 524288; ++i) bytes += "#\n";
            bytes += "Time, mR/hr\r\n";
            WriteBytes(made.file, bytes);
            made.twin = WellFormedOfSize("header-lines-twin.csv", FileSize(made.file));
            break;
        }
        case kLongTitle: {
            made.file = Folder() + "/long-title.csv";
            plotwick::DataFileHead head = Head();
            head.title = std::string(200 * 1024 * 1024, 'T');
            const std::vector<plotwick::DataPoint> points = Readings(1000);
            WriteBytes(made.file,
                       plotwick::DataFileText(
                           head, points.size(), [&points](std::size_t i) { return points[i]; }, 2));
            made.twin = WellFormedOfSize("long-title-twin.csv", FileSize(made.file));
            break;
        }
        default:
            std::abort();
    }
    return cases.emplace(id, made).first->second;
}

const char* CaseName(int id) {
    static const char* const names[] = {"well-formed 1M lines", "other regional settings",
                                        "5 MB of empty lines", "524,288 header lines",
                                        "one 200 MB title line"};
    return names[id];
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double WcSeconds(const std::string& file) {
    const std::string command = "wc -l < '" + file + "' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::abort();
    return Seconds(std::chrono::steady_clock::now() - start);
}

std::size_t ReadAndParse(const std::string& file) {
    plotwick::DataFileInput input;
    std::size_t points = 0;
    plotwick::DataFileReader reader([&points](const plotwick::DataPoint&) { ++points; });
    if (input.open(file) != plotwick::FileRead::Read ||
        input.readInto(reader) != plotwick::FileRead::Read) {
        std::abort();
    }
    benchmark::DoNotOptimize(reader.finish());
    return points;
}

// Each iteration reads the case's file, its well-formed twin and runs `wc -l` on the case's
// file, in turn; the time is the case's, and the ratios come from the same iterations.
void BM_ReadAndParse(benchmark::State& state) {
    const int id = static_cast<int>(state.range(0));
    const Case& c = FileFor(id);
    state.SetLabel(CaseName(id));
    double caseSeconds = 0;
    double twinSeconds = 0;
    double wcSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ReadAndParse(c.file);
        const double read = Seconds(std::chrono::steady_clock::now() - start);
        caseSeconds += read;
        start = std::chrono::steady_clock::now();
        ReadAndParse(c.twin);
        twinSeconds += Seconds(std::chrono::steady_clock::now() - start);
        wcSeconds += WcSeconds(c.file);
        state.SetIterationTime(read);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(FileSize(c.file)) / 1e6;
    state.counters["twin_MB"] = static_cast<double>(FileSize(c.twin)) / 1e6;
    state.counters["case_ms"] = caseSeconds * 1000 / n;
    state.counters["twin_ms"] = twinSeconds * 1000 / n;
    state.counters["wc_ms"] = wcSeconds * 1000 / n;
    state.counters["case/twin"] = caseSeconds / twinSeconds;
    state.counters["case/wc"] = caseSeconds / wcSeconds;
}
BENCHMARK(BM_ReadAndParse)
    ->DenseRange(kWellFormed, kLongTitle)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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

// The window without a counter, its dialogs choosing the benchmark's files, counting the
// drawings of its chart.
struct Window {
    Window() {
        window = std::make_unique<plotwick::TFormMain>(
            driver, ui::Services{boxes, dialogs, shell, tone, clock});
        window->show();
        QCoreApplication::processEvents();
        QCustomPlot* plot = window->form().Chart1->findChild<QCustomPlot*>();
        if (!plot) std::abort();
        QObject::connect(plot, &QCustomPlot::afterReplot, [this] { ++replots; });
    }

    // Opens the file and lets the queued work run, as the event loop would after the command.
    void open(const std::string& file) {
        dialogs.path = file;
        window->OpenDataFileClick();
        QCoreApplication::processEvents();
    }

    QuietBoxes boxes;
    FixedDialogs dialogs;
    ui::testing::RecordingShell shell;
    ui::testing::RecordingTone tone;
    os::ManualClock clock{1000, 45500.5};
    d2xx::SimulatedDriver driver{clock};
    std::unique_ptr<plotwick::TFormMain> window;
    int replots = 0;
};

// The window's whole Open command on the case's file and on its twin, in turn.
void BM_WindowOpen(benchmark::State& state) {
    const int id = static_cast<int>(state.range(0));
    const Case& c = FileFor(id);
    state.SetLabel(CaseName(id));
    Window w;
    double caseSeconds = 0;
    double twinSeconds = 0;
    double caseReplots = 0;
    double peakGrowth = 0;
    double shownLines = 0;
    for (auto _ : state) {
        const int replotsBefore = w.replots;
        bench::ResetPeakResident();
        const double residentBefore = bench::ResidentBytes();
        auto start = std::chrono::steady_clock::now();
        w.open(c.file);
        const double open = Seconds(std::chrono::steady_clock::now() - start);
        peakGrowth = std::max(peakGrowth, bench::PeakResidentBytes() - residentBefore);
        caseSeconds += open;
        caseReplots += w.replots - replotsBefore;
        shownLines =
            static_cast<double>(w.window->form().Statistics->toPlainText().count('\n') + 1);
        start = std::chrono::steady_clock::now();
        w.open(c.twin);
        twinSeconds += Seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(open);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["case_ms"] = caseSeconds * 1000 / n;
    state.counters["twin_ms"] = twinSeconds * 1000 / n;
    state.counters["case/twin"] = caseSeconds / twinSeconds;
    state.counters["replots/open"] = caseReplots / n;
    state.counters["peak_MB"] = peakGrowth / 1e6;
    state.counters["statistics_lines"] = shownLines;
}
BENCHMARK(BM_WindowOpen)
    ->DenseRange(kWellFormed, kLongTitle)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The first open of the 1,000,000-line file in a window just built.
void BM_WindowFirstOpen(benchmark::State& state) {
    const std::string& file = FileFor(kWellFormed).file;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>();
        state.ResumeTiming();
        w->open(file);
        state.PauseTiming();
        if (w->window->series1().count() != kLines) state.SkipWithError("points lost");
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowFirstOpen)->Iterations(8)->Unit(benchmark::kMillisecond);

// Resident memory a point costs after the first, second and tenth open of the 1,000,000-line
// file in one window, against the window before any open.
void BM_ResidentAfterOpens(benchmark::State& state) {
    const std::string& file = FileFor(kWellFormed).file;
    for (auto _ : state) {
        state.PauseTiming();
        Window w;
        plotwick::ReleaseFreeMemory();
        const double before = bench::ResidentBytes();
        state.ResumeTiming();
        for (int open = 1; open <= 10; ++open) {
            w.open(file);
            if (open == 1 || open == 2 || open == 10) {
                state.counters["bytes/point after " + std::to_string(open)] =
                    (bench::ResidentBytes() - before) / kLines;
            }
        }
        state.counters["series bytes/point"] =
            static_cast<double>(w.window->series1().memoryBytes()) / kLines;
    }
}
BENCHMARK(BM_ResidentAfterOpens)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowSaveDataFile(benchmark::State& state) {
    Window w;
    w.open(FileFor(kWellFormed).file);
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
    bench::ThrowAwayHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application app(argc, argv);
    rtl::setFormatSettings(rtl::FormatSettings{});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
