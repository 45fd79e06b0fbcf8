// Plotwick's settings at start and at exit: reading and writing its key file as the program
// writes it, beside the same key in a hand-edited or foreign export that holds 40,000 values more
// in the key, or 40,000 other keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "options.h"
#include "registry.h"
#include "settings_store.h"

namespace {

enum Shape { kAsWritten = 0, kManyValues = 1, kManyKeys = 2 };
constexpr int kMany = 40000;

const char* ShapeName(int shape) {
    static const char* const names[] = {"as the program writes it", "40,000 more values",
                                        "40,000 other keys"};
    return names[shape];
}

// The key file in the shape asked for, with the 19 settings in it.
void MakeKeyFile(int shape) {
    plotwick::Options options;
    plotwick::SetDefaults(options);
    const std::string path = registry::KeyFilePath(plotwick::kSettingsKey);
    std::remove(path.c_str());
    if (!plotwick::WriteSettings(options)) std::abort();
    if (shape == kAsWritten) return;
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string extra;
    char line[160];
    for (int i = 0; i < kMany; ++i) {
        if (shape == kManyValues) {
            std::snprintf(line, sizeof line, "\"Imported%05d\"=dword:%08x\r\n", i, i);
        } else {
            std::snprintf(line, sizeof line,
                          "\r\n[HKEY_CURRENT_USER\\Software\\Velnor\\Imported\\Key%05d]\r\n"
                          "\"Value\"=\"%d\"\r\n",
                          i, i);
        }
        extra += line;
    }
    // The extra values go into the key's own section, the extra keys before it.
    if (shape == kManyValues) {
        const std::size_t end = text.rfind("\r\n\r\n");
        text.insert(end + 2, extra);
    } else {
        const std::size_t first = text.find("\r\n\r\n[");
        text.insert(first, extra);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void BM_ReadSettings(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    state.SetLabel(ShapeName(shape));
    MakeKeyFile(shape);
    for (auto _ : state) {
        plotwick::Options options;
        if (!plotwick::ReadSettings(options)) state.SkipWithError("settings not read");
        benchmark::DoNotOptimize(options);
    }
}
BENCHMARK(BM_ReadSettings)->DenseRange(kAsWritten, kManyKeys)->Unit(benchmark::kMillisecond);

void BM_WriteSettings(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    state.SetLabel(ShapeName(shape));
    MakeKeyFile(shape);
    plotwick::Options options;
    plotwick::SetDefaults(options);
    for (auto _ : state) {
        if (!plotwick::WriteSettings(options)) state.SkipWithError("settings not written");
    }
}
BENCHMARK(BM_WriteSettings)->DenseRange(kAsWritten, kManyKeys)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::ThrowAwayHome home;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
