#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "scratch.h"
#include "shell.h"
#include "tone.h"

namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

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
        std::ofstream(path_.string()) << text << "\n";
        environment_.set("ALSA_CONFIG_PATH", path_.string());
    }
    ~AlsaConfiguration() { std::filesystem::remove(path_); }

  private:
    scratch::Environment environment_;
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

// An environment variable set for the length of a test and restored after it.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const std::string& value) {
        environment_.set(name, value);
    }

  private:
    scratch::Environment environment_;
};

class OpenerShellTest : public ::testing::Test {
  protected:
    // An opener that writes the number of its arguments and each argument on a line of its own
    // into a file beside itself, once it has all of them.
    std::string MakeRecordingOpener() {
        const std::string path = folder_ / "opener";
        std::ofstream(path)
            << "#!/bin/sh\n"
               "printf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // What the recording opener received, once it has run.
    std::optional<std::string> RecordedArguments(const std::string& opener) {
        const std::filesystem::path recorded = opener + ".args";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(recorded)) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream file(recorded);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string Folder() const { return folder_.path().string(); }

  private:
    int argc_ = 1;
    char name_[5] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    scratch::Folder folder_{"velnor-opener"};
};

TEST_F(OpenerShellTest, HandsTheTargetOverAsOneArgumentByteForByte) {
    const std::string opener = MakeRecordingOpener();
    const std::string target = "/tmp/some dir/it's \"$HOME\"; `ls` *.pdf";
    os::OpenerShell shell(opener);
    ::testing::internal::CaptureStderr();
    shell.open(target);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(RecordedArguments(opener), "1\n" + target + "\n");
}

TEST_F(OpenerShellTest, AnOpenerThatCannotStartIsDescribedInTheReport) {
    const std::string notExecutable = Folder() + "/not-executable";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    for (const std::string& opener : {Folder() + "/missing-opener", notExecutable}) {
        SCOPED_TRACE(opener);
        std::ostringstream report;
        os::OpenerShell shell(opener, &report);
        ::testing::internal::CaptureStderr();
        shell.open("/tmp/Plotwick Instructions.pdf");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        const std::string lead =
            "Cannot open \"/tmp/Plotwick Instructions.pdf\": " + opener + " could not be started (";
        EXPECT_THAT(report.str(), StartsWith(lead));
        EXPECT_THAT(report.str(), EndsWith(").\n"));
        EXPECT_GT(report.str().size(), lead.size() + 3) << "the reason is missing";
    }
}

// Without xdg-open (xdg-utils not installed) nothing shows in a window, and standard error says
// why and where xdg-open comes from.
TEST_F(OpenerShellTest, MissingDesktopHandlerIsReportedOnStandardErrorOnly) {
    const EnvironmentVariable path("PATH", Folder());
    ::testing::internal::CaptureStderr();
    os::desktopShell().open("/tmp/some dir/Plotwick Instructions.pdf");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(said,
                StartsWith("Cannot open \"/tmp/some dir/Plotwick Instructions.pdf\": xdg-open "
                           "could not be started ("));
    EXPECT_THAT(said, EndsWith("; it comes with the package xdg-utils.\n"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
