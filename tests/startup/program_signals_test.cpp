// The real programs, started on the simulated counter with a home of their own, end by SIGTERM,
// SIGINT and SIGHUP as they end by File > Exit: status 0, settings written, bridge released.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 60s;  // the machine may be busy building
constexpr auto kEndTimeout = 30s;

struct ProgramCase {
    const char* name;
    const char* path;
    const char* settingsFile;  ///< in the settings folder
    const char* busArgument;   ///< what makes the bus program this program
};

const ProgramCase kPlotwick{"Plotwick", PLOTWICK_PROGRAM, "Ticklog.reg", "plotwick"};
const ProgramCase kDialwick{"Dialwick", DIALWICK_PROGRAM, "Dialwick.reg", "dialwick"};

void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// How a process ended, as a test compares it: "exit 0", "signal 15", "still running".
std::string Ending(std::optional<int> status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
    return "status " + std::to_string(*status);
}

/// A program run as a child process, its standard output read through a pipe. A child still
/// running at the end of the test is killed.
class Child {
  public:
    struct Options {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;  ///< NAME=value, in place of the test's own
        bool hangupIgnored = false;            ///< started as `nohup` starts a program
    };

    Child(const char* path, const Options& options) {
        std::vector<std::string> arguments{path};
        arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
        std::vector<std::string> environment = options.environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            bool replaced = false;
            for (const std::string& own : options.environment)
                replaced = replaced || own.substr(0, own.find('=')) == name;
            if (!replaced) environment.push_back(text);
        }
        std::vector<char*> argv = Pointers(arguments);
        std::vector<char*> envp = Pointers(environment);

        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            if (options.hangupIgnored) signal(SIGHUP, SIG_IGN);
            execve(path, argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        output_ = out[0];
    }

    ~Child() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    void send(int signalNumber) const { kill(pid_, signalNumber); }

    /// The status of its end, or nothing when it has not ended within the time-out.
    std::optional<int> waitForEnd(std::chrono::milliseconds timeout) {
        WaitFor(
            [this] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
                return status_.has_value();
            },
            timeout);
        return status_;
    }

    /// The next line of its standard output; empty at its end or after the time-out.
    std::string readLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                const std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd ready{output_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
            char bytes[256];
            const ssize_t count = read(output_, bytes, sizeof bytes);
            if (count <= 0) return "";
            buffered_.append(bytes, static_cast<std::size_t>(count));
        }
    }

    /// Whether the process catches (or ignores) the signal, from the kernel's view of it.
    bool catches(int signalNumber) const { return HasSignal("SigCgt:", signalNumber); }
    bool ignores(int signalNumber) const { return HasSignal("SigIgn:", signalNumber); }

  private:
    static std::vector<char*> Pointers(std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    bool HasSignal(const std::string& field, int signalNumber) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with(field)) continue;
            const unsigned long long mask = std::stoull(line.substr(field.size()), nullptr, 16);
            return (mask >> (signalNumber - 1)) & 1U;
        }
        return false;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

/// A home of the test's own, with the settings folder in it, and the program's environment.
class ProgramHome {
  public:
    ProgramHome() { fs::create_directories(runtime()); }

    fs::path root() const { return dir_.path(); }
    fs::path configHome() const { return root() / "config"; }
    fs::path settingsFolder() const { return configHome() / "Velnor"; }
    fs::path runtime() const { return root() / "runtime"; }

    std::vector<std::string> environment(const std::string& driver) const {
        std::vector<std::string> variables{
            "HOME=" + root().string(),
            "XDG_CONFIG_HOME=" + configHome().string(),
            "XDG_DATA_HOME=" + (root() / "data").string(),
            "XDG_RUNTIME_DIR=" + runtime().string(),
            "QT_QPA_PLATFORM=offscreen",
        };
        variables.push_back(driver.empty() ? "VELNOR_D2XX=" : "VELNOR_D2XX=" + driver);
        return variables;
    }

  private:
    scratch::Folder dir_{"velnor-signals"};
};

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProgramSignalsTest : public ::testing::TestWithParam<ProgramCase> {
  protected:
    fs::path settingsFile() const { return home.settingsFolder() / GetParam().settingsFile; }

    /// Starts the program on the simulated counter and waits until its start-up has stored the
    /// default settings of a first start.
    bool StartAndWaitForSettings(std::unique_ptr<Child>& child, bool hangupIgnored = false) {
        child = std::make_unique<Child>(GetParam().path,
                                        Child::Options{{}, home.environment("sim"), hangupIgnored});
        return child->started() &&
               WaitFor([&] { return fs::exists(settingsFile()); }, kStartTimeout);
    }

    ProgramHome home;
};

struct SignalCase {
    ProgramCase program;
    int signalNumber;
    const char* signalName;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.program.name << ", " << c.signalName;
}

class SignalTableTest : public ::testing::TestWithParam<SignalCase> {};

// The settings stored at start-up are taken away; only the shutdown can write them again.
TEST_P(SignalTableTest, EndsWithStatusZeroAndWritesTheSettings) {
    const SignalCase& c = GetParam();
    ProgramHome home;
    const fs::path settings = home.settingsFolder() / c.program.settingsFile;
    Child child(c.program.path, {{}, home.environment("sim")});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(settings); }, kStartTimeout))
        << "the start-up stored no settings";
    ASSERT_TRUE(child.catches(c.signalNumber));
    fs::remove(settings);

    child.send(c.signalNumber);
    EXPECT_EQ(Ending(child.waitForEnd(kEndTimeout)), "exit 0");
    ASSERT_TRUE(fs::exists(settings)) << "the settings were not saved at the end";
    EXPECT_NE(FileText(settings).find("\"UnitsIndex\"=dword:"), std::string::npos)
        << FileText(settings);
}

std::vector<SignalCase> SignalCases() {
    std::vector<SignalCase> cases;
    for (const ProgramCase& program : {kPlotwick, kDialwick}) {
        cases.push_back({program, SIGTERM, "SIGTERM"});
        cases.push_back({program, SIGINT, "SIGINT"});
        cases.push_back({program, SIGHUP, "SIGHUP"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTableTest, ::testing::ValuesIn(SignalCases()),
                         [](const auto& info) {
                             return std::string(info.param.program.name) + "_" +
                                    info.param.signalName;
                         });

// With no settings folder to be had, the start-up's load shows "Error saving settings!" before
// the main window exists, and the box waits for an answer that never comes.
TEST_P(ProgramSignalsTest, SignalWhileAStartUpBoxIsOpenEndsTheProgram) {
    fs::create_directories(home.root());
    std::ofstream(home.configHome()) << "a file where the settings folder would go";
    Child child(GetParam().path, {{}, home.environment("sim")});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(WaitFor([&] { return child.catches(SIGTERM); }, kStartTimeout));

    child.send(SIGTERM);
    EXPECT_EQ(Ending(child.waitForEnd(kEndTimeout)), "exit 0");
}

// The settings folder is gone by the end: the shutdown's "Error saving settings!" box must not
// keep a program that was told to end.
TEST_P(ProgramSignalsTest, BoxOfTheShutdownDoesNotHoldTheEnd) {
    std::unique_ptr<Child> child;
    ASSERT_TRUE(StartAndWaitForSettings(child));
    fs::remove_all(home.settingsFolder());
    std::ofstream(home.settingsFolder()) << "a file where the settings folder would go";

    child->send(SIGTERM);
    EXPECT_EQ(Ending(child->waitForEnd(kEndTimeout)), "exit 0");
}

TEST_P(ProgramSignalsTest, HangupIgnoredAtStartStaysIgnored) {
    std::unique_ptr<Child> child;
    ASSERT_TRUE(StartAndWaitForSettings(child, true));
    EXPECT_TRUE(child->ignores(SIGHUP));
    EXPECT_FALSE(child->catches(SIGHUP));
    EXPECT_TRUE(child->catches(SIGTERM));

    child->send(SIGTERM);
    EXPECT_EQ(Ending(child->waitForEnd(kEndTimeout)), "exit 0");
}

// On the emulated bus the program's start-up connects to the one counter; after the signal the
// kernel's serial driver has the bridge back.
TEST_P(ProgramSignalsTest, SignalReleasesTheBridge) {
    Child child(BUS_PROGRAM, {{GetParam().busArgument}, home.environment("")});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.readLine(kStartTimeout), "claimed");
    ASSERT_TRUE(child.catches(SIGTERM));

    child.send(SIGTERM);
    EXPECT_EQ(child.readLine(kEndTimeout), "released");
    EXPECT_EQ(Ending(child.waitForEnd(kEndTimeout)), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramSignalsTest, ::testing::Values(kPlotwick, kDialwick),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
