// How the counter driver's reading layout (latency timer, transfer size, transfers queued) counts,
// on the emulated USB bus in emulated time: the layout it had, the 16 ms one with the transfers it
// had, and the one it has, side by side in the same run.
//   - HoldUp: counts lost when the reader is held up once at 600,000 counts per minute;
//   - Evenness: how far a 3 s reading strays from the counts of its interval, at that rate;
//   - Wakes: the reader's wake-ups and its CPU time per emulated second;
//   - LongestHoldUp: the longest hold-up of the reader that loses no count, at three rates.
// Only counts, milliseconds and wake-ups are figures here; the times Google Benchmark prints are
// those of the emulation.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fake_usb.h"
#include "ftdi_driver.h"

namespace {

struct Layout {
    const char* name;
    d2xx::ReadingLayout reading;
};

const Layout kLayouts[] = {
    {"before: 2 ms, 8-packet transfers, 64 queued", {2, 8, 64}},
    {"16 ms, 8-packet transfers, 64 queued", {16, 8, 64}},
    {"now: 16 ms, 1-packet transfers, 319 queued", {}},
};

constexpr double kTopRate = 600000;

// CPU time of the driver's reader thread so far, in microseconds; 0 when it cannot be read.
double readerCpuUs() {
    double total = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            const std::string task = std::string("/proc/self/task/") + entry->d_name;
            std::string name;
            std::getline(std::ifstream(task + "/comm"), name);
            if (name != d2xx::FtdiDriver::kReaderThreadName) continue;
            double ns = 0;
            std::ifstream(task + "/schedstat") >> ns;
            total += ns / 1000;
        }
        closedir(tasks);
    }
    return total;
}

// One counter on the emulated bus, opened by a driver with the layout given.
class Session {
  public:
    explicit Session(const Layout& layout) {
        d2xx::FtdiDriverOptions options;
        options.sysfsDevices = "/nonexistent";
        options.diagnostics = &diagnostics_;
        options.reading = layout.reading;
        driver_ = std::make_unique<d2xx::FtdiDriver>(options);
        fakeusb::BridgeSetup setup;
        bridge = fakeusb::plug(setup);
        std::uint32_t n = 0;
        driver_->countDevices(&n);
        ok = n == 1 && driver_->open(0, &handle_) == d2xx::kOk;
    }

    ~Session() {
        driver_.reset();
        fakeusb::reset();
    }

    // What a poll of the window does: the counts waiting, then the purge that takes them.
    std::uint32_t poll() {
        std::uint32_t waiting = 0;
        if (driver_->queueStatus(handle_, &waiting) != d2xx::kOk) ok = false;
        driver_->purge(handle_, d2xx::kPurgeAll);
        return waiting;
    }

    int overflowLines() const {
        const std::string text = diagnostics_.str();
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    fakeusb::BridgeId bridge = 0;
    bool ok = false;

  private:
    std::ostringstream diagnostics_;
    std::unique_ptr<d2xx::FtdiDriver> driver_;
    d2xx::Handle handle_ = 0;
};

// Counts lost by one hold-up of the reader at the top rate, polling every 3 s.
void HoldUp(benchmark::State& state) {
    const Layout& layout = kLayouts[state.range(0)];
    const auto holdUpMs = static_cast<double>(state.range(1));
    std::uint64_t lost = 0;
    int told = 0;
    for (auto _ : state) {
        Session session(layout);
        if (!session.ok) return state.SkipWithError("no counter");
        constexpr std::uint64_t kSent = 150000;  // 15 s
        fakeusb::sendCounts(session.bridge, kTopRate, kSent);
        std::uint64_t counted = 0;
        fakeusb::advance(1000);
        fakeusb::holdUpReader(session.bridge, holdUpMs);
        for (int poll = 0; poll < 5; ++poll) {
            fakeusb::advance(3000);
            counted += session.poll();
        }
        if (!fakeusb::deliverAll(session.bridge)) return state.SkipWithError("counts stuck");
        counted += session.poll();
        lost = kSent - counted;
        told = session.overflowLines();
    }
    state.SetLabel(layout.name);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["lines"] = told;
}
BENCHMARK(HoldUp)
    ->ArgsProduct({{0, 1, 2}, {150, 200, 500, 1000, 2000, 3000}})
    ->ArgNames({"layout", "ms"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// |reading - counts sent in its interval| over 40 readings of 3 s at the top rate.
void Evenness(benchmark::State& state) {
    const Layout& layout = kLayouts[state.range(0)];
    std::vector<double> differences;
    for (auto _ : state) {
        Session session(layout);
        if (!session.ok) return state.SkipWithError("no counter");
        fakeusb::sendCounts(session.bridge, kTopRate, 1u << 30);
        fakeusb::advance(3000);
        session.poll();
        std::uint64_t before = fakeusb::traffic(session.bridge).sent;
        for (int poll = 0; poll < 40; ++poll) {
            fakeusb::advance(3000);
            const double reading = session.poll();
            const std::uint64_t sent = fakeusb::traffic(session.bridge).sent;
            differences.push_back(std::abs(reading - static_cast<double>(sent - before)));
            before = sent;
        }
    }
    std::sort(differences.begin(), differences.end());
    state.SetLabel(layout.name);
    state.counters["median"] = differences[differences.size() / 2];
    state.counters["max"] = differences.back();
}
BENCHMARK(Evenness)->DenseRange(0, 2)->ArgName("layout")->Iterations(1)->Unit(
    benchmark::kMillisecond);

// Transfers handed to the reader, and its CPU time, per emulated second over 60 s.
void Wakes(benchmark::State& state) {
    const Layout& layout = kLayouts[state.range(0)];
    const auto perMinute = static_cast<double>(state.range(1));
    constexpr double kSeconds = 60;
    double completions = 0;
    double cpuUs = 0;
    for (auto _ : state) {
        Session session(layout);
        if (!session.ok) return state.SkipWithError("no counter");
        fakeusb::sendCounts(session.bridge, perMinute, 1u << 30);
        fakeusb::advance(1000);
        const std::uint64_t before = fakeusb::traffic(session.bridge).completions;
        const double cpuBefore = readerCpuUs();
        for (int poll = 0; poll < kSeconds / 3; ++poll) {
            fakeusb::advance(3000);
            session.poll();
        }
        completions = static_cast<double>(fakeusb::traffic(session.bridge).completions - before);
        cpuUs = readerCpuUs() - cpuBefore;
    }
    state.SetLabel(layout.name);
    state.counters["wakes_per_s"] = completions / kSeconds;
    state.counters["reader_cpu_us_per_s"] = cpuUs / kSeconds;
}
BENCHMARK(Wakes)
    ->ArgsProduct({{0, 1, 2}, {30, 600000}})
    ->ArgNames({"layout", "cpm"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The reader held up from a steady state on: emulated milliseconds until the bridge first drops a
// count, the longest hold-up that loses none.
void LongestHoldUp(benchmark::State& state) {
    const Layout& layout = kLayouts[state.range(0)];
    const auto perMinute = static_cast<double>(state.range(1));
    double survivedMs = 0;
    for (auto _ : state) {
        Session session(layout);
        if (!session.ok) return state.SkipWithError("no counter");
        fakeusb::sendCounts(session.bridge, perMinute, 1u << 30);
        fakeusb::advance(3000);
        session.poll();
        constexpr double kLongestTried = 120000;
        fakeusb::holdUpReader(session.bridge, kLongestTried);
        const double start = fakeusb::nowMs();
        while (fakeusb::traffic(session.bridge).dropped == 0 &&
               fakeusb::nowMs() - start < kLongestTried)
            fakeusb::advance(1);
        survivedMs = fakeusb::nowMs() - start - 1;
        fakeusb::holdUpReader(session.bridge, 0);
        fakeusb::advance(1);  // hands the reader what it was kept from
    }
    state.SetLabel(layout.name);
    state.counters["survived_ms"] = survivedMs;
}
BENCHMARK(LongestHoldUp)
    ->ArgsProduct({{0, 1, 2}, {600000, 60000, 300}})
    ->ArgNames({"layout", "cpm"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::ThrowAwayHome home;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
