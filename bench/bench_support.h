#pragma once
// What the benchmarks share: a home of their own, so that the windows they build load and save
// settings there and never the user's, and the resident memory of the process.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "scratch.h"

namespace bench {

// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME on a new folder, removed again at the end. Made first
// thing in main, before anything reads them.
using ThrowAwayHome = scratch::Home;

// A "kB" line of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
inline double StatusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0)
            return std::strtod(line.c_str() + name.size() + 1, nullptr) * 1024;
    }
    return 0;
}

inline double ResidentBytes() {
    return StatusBytes("VmRSS");
}

// Starts the peak of resident memory afresh at what is resident now.
inline void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline double PeakResidentBytes() {
    return StatusBytes("VmHWM");
}

}  // namespace bench
