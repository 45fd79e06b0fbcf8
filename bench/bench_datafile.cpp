// Plotwick's data file: opening it (read and parse, and the whole Open command of the window)
// and saving it, for a well-formed file of 1,000,000 readings and for the files users also meet,
// each beside a well-formed file of the same size and `wc -l` on the same cached file: every
// line written under other regional settings, 5 MB of empty data lines, 1 MB of "#" header lines,
// one 200 MB title line, 600 MB without a line break. The window reads without starting a
// program, so `wc -l` counts net of a program's start (`true`, started the same way). Also the
// first open in a fresh window, the peak of memory above the empty window during a first open (in a
// process of its own), the repaints an open causes, the resident memory a point costs after
// one and after several opens, and the first open of 1,000,000 and 12,000,000 readings beside
// the reader alone, each in a process of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <qcustomplot.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "application.h"
#include "bench_support.h"
#include "chart.h"
#include "clock.h"
#include "data_file.h"
#include "form_main.h"
#include "manual_clock.h"
#include "qt_platform.h"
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
    static const scratch::Folder folder{"vlnbench"};
    if (!folder.valid()) std::abort();
    return folder.path().string();
}

// Readings 3 s apart from 27 July 2024 on, or from another day.
std::vector<plotwick::DataPoint> Readings(int count = kLines, double first = 45500.0) {
    std::vector<plotwick::DataPoint> points;
    points.reserve(static_cast<std::size_t>(count));
    std::mt19937 random(42);
    std::poisson_distribution<int> counts(20);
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

// A well-formed file of at most `bytes` bytes, as near to it as whole lines allow: the head and
// the readings of the 1,000,000-line file, continued as far as they fit, written a million lines
// at a time.
std::string WellFormedOfSize(const std::string& name, std::size_t bytes) {
    const std::string file = Folder() + "/" + name;
    const std::string head = plotwick::DataFileText(Head(), 0, {}, 2);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << head;
    std::size_t written = head.size();
    std::mt19937 random(42);
    std::poisson_distribution<int> counts(20);
    std::vector<plotwick::DataPoint> points;
    for (std::size_t first = 0; written < bytes; first += points.size()) {
        points.clear();
        for (std::size_t i = 0; i < 1000000; ++i)
            points.push_back(
                {45500.0 + static_cast<double>(first + i) * kStep, counts(random) / 1000.0});
        const std::string text = plotwick::DataFileText(
            Head(), points.size(), [&points](std::size_t i) { return points[i]; }, 2);
        std::string_view lines = std::string_view(text).substr(head.size());
        const std::size_t room = bytes - written;
        const bool last = lines.size() > room;
        if (last) {
            const std::size_t lastEnd = lines.rfind('\n', room - 1);
            lines = lines.substr(0, lastEnd == std::string_view::npos ? 0 : lastEnd + 1);
        }
        out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        written += lines.size();
        if (last) break;
    }
    if (!out) std::abort();
    return file;
}

// The files, each made once: their path, and the well-formed file of the same size.
struct Case {
    std::string file;
    std::string twin;
};

enum CaseId {
    kWellFormed = 0,
    kForeign = 1,
    kEmptyLines = 2,
    kHeaderLines = 3,
    kLongTitle = 4,
    kNoLineBreak = 5
};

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
        case kNoLineBreak: {
            // Readings that lost every line break, as one line of 600 MB.
            made.file = Folder() + "/no-line-break.csv";
            std::string piece;
            while (piece.size() < 1024 * 1024) piece += "7/30/2024 12:00:00 PM, 0.020 ";
            piece.resize(1024 * 1024);
            std::ofstream out(made.file, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < 600; ++i) out << piece;
            if (!out) std::abort();
            out.close();
            made.twin = WellFormedOfSize("no-line-break-twin.csv", FileSize(made.file));
            break;
        }
        default:
            std::abort();
    }
    return cases.emplace(id, made).first->second;
}

const char* CaseName(int id) {
    static const char* const names[] = {"well-formed 1M lines",  "other regional settings",
                                        "5 MB of empty lines",   "524,288 header lines",
                                        "one 200 MB title line", "600 MB without a line break"};
    return names[id];
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Starts the program with its standard input from `input` and its output to /dev/null, and waits
// for its end: the seconds from start to end.
double RunSeconds(const std::vector<const char*>& command, const std::string& input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const char* word : command) argv.push_back(const_cast<char*>(word));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = 0;
    if (::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::abort();
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

double WcSeconds(const std::string& file) {
    return RunSeconds({"wc", "-l"}, file);
}

// What starting a program costs, measured as WcSeconds measures `wc -l`.
double StartSeconds() {
    return RunSeconds({"true"}, "/dev/null");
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

// Each iteration reads the case's file, its well-formed twin, runs `wc -l` on the case's file and
// starts `true`, in turn; the time is the case's, and the ratios come from the same iterations.
// `wc -l` counts for what it takes beyond the start of a program.
void BM_ReadAndParse(benchmark::State& state) {
    const int id = static_cast<int>(state.range(0));
    const Case& c = FileFor(id);
    state.SetLabel(CaseName(id));
    double caseSeconds = 0;
    double twinSeconds = 0;
    double wcSeconds = 0;
    double startSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ReadAndParse(c.file);
        const double read = Seconds(std::chrono::steady_clock::now() - start);
        caseSeconds += read;
        start = std::chrono::steady_clock::now();
        ReadAndParse(c.twin);
        twinSeconds += Seconds(std::chrono::steady_clock::now() - start);
        wcSeconds += WcSeconds(c.file);
        startSeconds += StartSeconds();
        state.SetIterationTime(read);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(FileSize(c.file)) / 1e6;
    state.counters["twin_MB"] = static_cast<double>(FileSize(c.twin)) / 1e6;
    state.counters["case_ms"] = caseSeconds * 1000 / n;
    state.counters["twin_ms"] = twinSeconds * 1000 / n;
    state.counters["wc_ms"] = wcSeconds * 1000 / n;
    state.counters["start_ms"] = startSeconds * 1000 / n;
    state.counters["case/twin"] = caseSeconds / twinSeconds;
    state.counters["case/wc"] = caseSeconds / (wcSeconds - startSeconds);
}
BENCHMARK(BM_ReadAndParse)
    ->DenseRange(kWellFormed, kNoLineBreak)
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
    double shownLines = 0;
    for (auto _ : state) {
        const int replotsBefore = w.replots;
        auto start = std::chrono::steady_clock::now();
        w.open(c.file);
        const double open = Seconds(std::chrono::steady_clock::now() - start);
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
    state.counters["statistics_lines"] = shownLines;
}
BENCHMARK(BM_WindowOpen)
    ->DenseRange(kWellFormed, kNoLineBreak)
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

constexpr std::string_view kFirstOpenOption = "--first-open";
constexpr std::string_view kReadAloneOption = "--read-alone";

// What a first open in a window just built showed, or the reader alone in a process of its own.
struct FirstOpen {
    double peakBytes = 0;  // the peak of resident memory above the empty window
    double seconds = 0;
    double cpuSeconds = 0;  // of all the process's threads
    long points = 0;
};

double CpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs @p work, which gives the number of points it read, and writes to standard output the
// peak of resident memory above what was resident before it, its time and its processor time.
template <class Work>
int PrintFigures(Work work) {
    plotwick::ReleaseFreeMemory();
    bench::ResetPeakResident();
    const double before = bench::ResidentBytes();
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const long points = work();
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    const double cpuSeconds = CpuSeconds() - cpuStart;
    const double peak = bench::PeakResidentBytes() - before;
    std::printf("%.0f %.9f %.9f %ld\n", peak, seconds, cpuSeconds, points);
    return 0;
}

// The whole of a process started with kReadAloneOption: the reader alone reads the file, its
// points counted and not kept.
int ReadAloneHere(const std::string& file) {
    return PrintFigures([&file] { return static_cast<long>(ReadAndParse(file)); });
}

// The whole of a process started with kFirstOpenOption: a window just built opens the file.
int FirstOpenHere(const std::string& file) {
    Window w;
    return PrintFigures([&] {
        w.open(file);
        return static_cast<long>(w.window->series1().count());
    });
}

// The figures of a process started with @p childOption on the file: the first open
// (kFirstOpenOption) or the reader alone (kReadAloneOption), in a process of its own so that
// nothing an earlier open left in memory lowers or raises its peak.
FirstOpen InFreshProcess(std::string_view childOption, const std::string& file) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    const std::string option(childOption);
    char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(option.c_str()),
                    const_cast<char*>(file.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) std::abort();
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    FirstOpen figures;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lf %lf %lf %ld", &figures.peakBytes, &figures.seconds,
                    &figures.cpuSeconds, &figures.points) != 4) {
        std::abort();
    }
    return figures;
}

// The peak of resident memory above the empty window during the first open of the case's file in
// a window just built, beside the same for its twin, each in a process of its own.
void BM_FirstOpenPeak(benchmark::State& state) {
    const int id = static_cast<int>(state.range(0));
    const Case& c = FileFor(id);
    state.SetLabel(CaseName(id));
    FirstOpen caseOpen;
    FirstOpen twinOpen;
    for (auto _ : state) {
        caseOpen = InFreshProcess(kFirstOpenOption, c.file);
        twinOpen = InFreshProcess(kFirstOpenOption, c.twin);
        state.SetIterationTime(caseOpen.seconds);
    }
    state.counters["peak_MB"] = caseOpen.peakBytes / 1e6;
    state.counters["twin_peak_MB"] = twinOpen.peakBytes / 1e6;
    state.counters["case_ms"] = caseOpen.seconds * 1000;
    state.counters["twin_ms"] = twinOpen.seconds * 1000;
    state.counters["case/twin"] = caseOpen.seconds / twinOpen.seconds;
    state.counters["points"] = static_cast<double>(caseOpen.points);
    state.counters["twin_points"] = static_cast<double>(twinOpen.points);
}
BENCHMARK(BM_FirstOpenPeak)
    ->DenseRange(kWellFormed, kNoLineBreak)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A well-formed file of @p count readings as the program writes it, from 10 October 2024 on:
// dates of two-digit months and days, about 30 bytes a line.
std::string ReadingsFile(int count) {
    const std::string file = Folder() + "/readings-" + std::to_string(count) + ".csv";
    WriteOrAbort(file, Readings(count, 45575.0));
    return file;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Keeps this process, and the processes it starts, on the processor it runs on now, so that what
// they time compares on one core; the processors allowed before come back at the end.
class OnOneProcessor {
  public:
    OnOneProcessor() {
        ::sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    ~OnOneProcessor() { ::sched_setaffinity(0, sizeof before_, &before_); }
    OnOneProcessor(const OnOneProcessor&) = delete;
    OnOneProcessor& operator=(const OnOneProcessor&) = delete;

  private:
    cpu_set_t before_{};
};

// The first open of a file of range(0) readings in a window just built, beside the reader alone
// on the same file, each in a process of its own on one processor, in turn. open/read is the
// ratio of their median times (open/read_cpu of their processor times);
// peak_bytes/point the most resident memory an open added at its peak, above the empty window,
// for each point it holds; read_peak_bytes/point the same of the reader.
void BM_FirstOpenBesideReader(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string file = ReadingsFile(count);
    std::vector<double> openSeconds;
    std::vector<double> readSeconds;
    std::vector<double> openCpu;
    std::vector<double> readCpu;
    double openPeak = 0;
    double readPeak = 0;
    const OnOneProcessor oneProcessor;
    for (auto _ : state) {
        const FirstOpen read = InFreshProcess(kReadAloneOption, file);
        const FirstOpen open = InFreshProcess(kFirstOpenOption, file);
        if (read.points != count || open.points != count) state.SkipWithError("points lost");
        readSeconds.push_back(read.seconds);
        openSeconds.push_back(open.seconds);
        readCpu.push_back(read.cpuSeconds);
        openCpu.push_back(open.cpuSeconds);
        readPeak = std::max(readPeak, read.peakBytes);
        openPeak = std::max(openPeak, open.peakBytes);
        state.SetIterationTime(open.seconds);
    }
    state.counters["MB"] = static_cast<double>(FileSize(file)) / 1e6;
    state.counters["open_ms"] = Median(openSeconds) * 1000;
    state.counters["read_ms"] = Median(readSeconds) * 1000;
    state.counters["open/read"] = Median(openSeconds) / Median(readSeconds);
    state.counters["open/read_cpu"] = Median(openCpu) / Median(readCpu);
    state.counters["peak_bytes/point"] = openPeak / count;
    state.counters["read_peak_bytes/point"] = readPeak / count;
    std::filesystem::remove(file);
}
BENCHMARK(BM_FirstOpenBesideReader)
    ->Arg(kLines)
    ->Arg(12000000)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
    bench::OffscreenUnlessAsked();
    ui::Application app(argc, argv);
    rtl::setFormatSettings(rtl::FormatSettings{});
    if (argc == 3 && argv[1] == kFirstOpenOption) return FirstOpenHere(argv[2]);
    if (argc == 3 && argv[1] == kReadAloneOption) return ReadAloneHere(argv[2]);
    benchmark::Initialize(&argc, argv);
    bench::AddPlatformContext();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
