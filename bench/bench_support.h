#pragma once
// What the benchmarks share: a home of their own, so that the windows they build load and save
// settings there and never the user's, and the resident memory of the process.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME at a new folder, removed again at the end.
// Made first thing in main, before anything reads them.
class ThrowAwayHome {
  public:
    ThrowAwayHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlnhomeXXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        ::setenv("HOME", folder_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_ + "/.local/share").c_str(), 1);
    }
    ~ThrowAwayHome() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ThrowAwayHome(const ThrowAwayHome&) = delete;
    ThrowAwayHome& operator=(const ThrowAwayHome&) = delete;
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
};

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
