#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell.h"
#include "tone.h"

namespace {

TEST(SoundTone, ReturnsOnlyWhenTheToneHasEnded) {
    // With or without a sound device the call takes the tone's whole duration.
    for (const int ms : {50, 0}) {
        SCOPED_TRACE(ms);
        const auto start = std::chrono::steady_clock::now();
        os::soundTone().play(1000, ms);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms));
    }
}

// The sound system's configuration replaced by one line of ours for the length of a test.
class AlsaConfiguration {
  public:
    explicit AlsaConfiguration(const std::string& text) {
        if (const char* before = std::getenv("ALSA_CONFIG_PATH")) before_ = before;
        std::ofstream(path_.string()) << text << "\n";
        setenv("ALSA_CONFIG_PATH", path_.c_str(), 1);
    }
    ~AlsaConfiguration() {
        if (before_) {
            setenv("ALSA_CONFIG_PATH", before_->c_str(), 1);
        } else {
            unsetenv("ALSA_CONFIG_PATH");
        }
        std::filesystem::remove(path_);
    }

  private:
    std::optional<std::string> before_;
    // A path of its own each time: the sound library reloads its configuration when the list
    // of files changes.
    static inline int made_ = 0;
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() /
        ("vln-alsa-" + std::to_string(getpid()) + "-" + std::to_string(++made_) + ".conf");
};

TEST(SoundTone, TakesTheWholeDurationQuietlyWhateverTheDevice) {
    struct Case {
        const char* device;
        const char* configuration;
    };
    const Case cases[] = {
        {"none at all", ""},
        {"one that takes samples faster than it plays them", "pcm.!default { type null }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const AlsaConfiguration configuration(c.configuration);
        ::testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        os::soundTone().play(1000, 200);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_GE(took, std::chrono::milliseconds(200));
    }
}

TEST(DesktopShell, MissingHandlerIsNotReported) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent-velnor", 1);
    os::desktopShell().open("\"/tmp/some dir\\Plotwick Instructions.pdf\"");
    setenv("PATH", oldPath.c_str(), 1);
    SUCCEED();
}

}  // namespace
