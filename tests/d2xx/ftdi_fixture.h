#pragma once
/// @file
/// The driver of real bridges on the emulated USB bus, with a sysfs folder of its own and its
/// diagnostics kept.

#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_usb.h"
#include "ftdi_driver.h"
#include "simulated.h"

namespace fakeusb {

inline void PrintTo(Chip chip, std::ostream* out) {
    *out << (chip == Chip::R ? "FT232R" : "FT232BM");
}

}  // namespace fakeusb

namespace ftditesting {

/// The driver's reader threads in this process now, told by their name (a sanitizer's runtime
/// starts threads of its own at moments of its choosing).
inline int readerThreadCount() {
    int n = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == d2xx::FtdiDriver::kReaderThreadName) ++n;
        }
        closedir(tasks);
    }
    return n;
}

/// A counter on bus 1 at address 5: an FT232R with a valid configuration block in its user area.
inline fakeusb::BridgeSetup counterSetup(fakeusb::Chip chip = fakeusb::Chip::R) {
    fakeusb::BridgeSetup bridgeSetup;
    bridgeSetup.chip = chip;
    bridgeSetup.userArea = d2xx::SimulatedDriver::makeConfig();
    return bridgeSetup;
}

class FakeBusTest : public ::testing::Test {
  protected:
    FakeBusTest() {
        sysfs_ = std::filesystem::path(::testing::TempDir()) /
                 ("velnor-sysfs-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(sysfs_);
        std::filesystem::create_directories(sysfs_);
        d2xx::FtdiDriverOptions options;
        options.sysfsDevices = sysfs_.string();
        options.diagnostics = &diagnostics_;
        driver_ = std::make_unique<d2xx::FtdiDriver>(options);
    }

    void TearDown() override {
        driver_.reset();
        EXPECT_EQ(fakeusb::liveContexts(), 0) << "a libusb session was left behind";
        EXPECT_EQ(fakeusb::liveTransfers(), 0) << "a transfer was left behind";
        EXPECT_EQ(fakeusb::misuse(), std::vector<std::string>{});
        fakeusb::reset();
        std::filesystem::remove_all(sysfs_);
    }

    /// What sysfs shows everyone of a device.
    void addSysfsDevice(const std::string& name, int bus, int address, const std::string& product,
                        const std::string& serial = "") {
        const std::filesystem::path folder = sysfs_ / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "busnum") << bus << '\n';
        std::ofstream(folder / "devnum") << address << '\n';
        std::ofstream(folder / "product") << product << '\n';
        if (!serial.empty()) std::ofstream(folder / "serial") << serial << '\n';
    }

    std::string diagnostics() const { return diagnostics_.str(); }
    d2xx::FtdiDriver& driver() { return *driver_; }

    /// Lists the bus, which must hold exactly one bridge, and opens it.
    d2xx::Handle openTheOnlyBridge() {
        std::uint32_t n = 0;
        EXPECT_EQ(driver().countDevices(&n), d2xx::kOk);
        EXPECT_EQ(n, 1u);
        d2xx::Handle handle = 0;
        EXPECT_EQ(driver().open(0, &handle), d2xx::kOk) << diagnostics();
        return handle;
    }

  private:
    std::filesystem::path sysfs_;
    std::ostringstream diagnostics_;
    std::unique_ptr<d2xx::FtdiDriver> driver_;
};

}  // namespace ftditesting
