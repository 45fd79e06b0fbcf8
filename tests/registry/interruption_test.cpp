// A save killed at any moment leaves the old or the new key file, whole.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>

#include "registry.h"
#include "registry_test_support.h"
#include "replace_file_testing.h"

using registry::Key;
using SaveStep = os::testing::WriteStep;

namespace {

constexpr const char* kTicklog = "Software\\Velnor\\Ticklog";
constexpr size_t kBlobSize = 64 * 1024;  // long enough for a kill to land inside the write

// Every value of a save carries its generation, so a mix of two saves shows.
void SaveGeneration(int generation) {
    // Writes reach the file only at CloseKey, so each call makes one save. A failed OpenKey exits
    // with status 2.
    Key key;
    if (!key.OpenKey(kTicklog, true)) _exit(2);
    key.WriteInteger("UnitsIndex", generation);
    key.WriteFloat("AlarmLevel", generation + 0.5);
    key.WriteString("GraphTitle", "generation " + std::to_string(generation));
    // The 64 KiB blob holds the generation in every byte, wrapping above 255 the same way on the
    // write and on the check.
    key.WriteBinaryData("ftpPassword",
                        std::vector<uint8_t>(kBlobSize, static_cast<uint8_t>(generation)));
    key.WriteInteger("ftpEnabled", generation);
    key.CloseKey();
}

// The generation the key's file holds, or nullopt when it is unreadable or mixed.
std::optional<int> LoadedGeneration() {
    Key key;
    if (!key.OpenKeyReadOnly(kTicklog)) return std::nullopt;
    try {
        const int generation = key.ReadInteger("UnitsIndex");
        // generation + 0.5 is exact in a double for these integers, so == compares it without
        // rounding.
        const bool whole =
            key.ReadFloat("AlarmLevel") == generation + 0.5 &&
            key.ReadString("GraphTitle") == "generation " + std::to_string(generation) &&
            key.ReadBinaryData("ftpPassword") ==
                std::vector<uint8_t>(kBlobSize, static_cast<uint8_t>(generation)) &&
            key.ReadInteger("ftpEnabled") == generation;
        if (whole) return generation;
    } catch (const registry::ERegistryException&) {
    }
    return std::nullopt;
}

// Set before each fork, so the child's hook kills it at this step.
SaveStep killAt = SaveStep::TempCreated;

void KillAtStep(SaveStep step) {
    if (step == killAt) raise(SIGKILL);
}

class InterruptedSaveTest : public ConfigHomeTest {};

TEST_F(InterruptedSaveTest, KilledAtEachStepLeavesTheOldOrTheNewFile) {
    struct Case {
        SaveStep step;
        int expected;
    };
    // Kills up to TempSynced leave the first save's file; after Renamed the second save has
    // replaced it.
    const Case cases[] = {{SaveStep::TempCreated, 1},
                          {SaveStep::TempWritten, 1},
                          {SaveStep::TempSynced, 1},
                          {SaveStep::Renamed, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        SaveGeneration(1);
        killAt = c.step;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child installs the hook and saves. _exit(3) is reached only if no step matched, and
        // the SIGKILL check then reports it.
        if (child == 0) {
            os::testing::SetWriteHook(KillAtStep);
            SaveGeneration(2);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(LoadedGeneration(), c.expected);
        // After every kill, the file there keeps mode 0600.
        EXPECT_EQ(FileMode(keyFile()), 0600);
    }
}

TEST_F(InterruptedSaveTest, KilledAtRandomMomentsLeavesAWholeFile) {
    const auto started = std::chrono::steady_clock::now();
    SaveGeneration(0);
    // One save's duration, measured with the file first created, scales the kill delays.
    const auto saveUs = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    // Kills land anywhere in the first few saves of each child.
    std::mt19937 random(20240611);
    // From 0 to four saves' time; for example, a 2000 us save gives delays of up to 8000 us.
    std::uniform_int_distribution<long> delayUs(0, 4 * saveUs);
    int finished = 0;
    for (int round = 1; round <= 40; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Round r's child saves generations r, r + 40, r + 80 and so on until it is killed, so
            // generation % 40 tells which round wrote the file.
            for (int generation = round;; generation += 40) SaveGeneration(generation);
        }
        usleep(static_cast<useconds_t>(delayUs(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const auto generation = LoadedGeneration();
        // Every kill must leave a whole save; the first broken file ends the test.
        ASSERT_TRUE(generation.has_value()) << "a broken or mixed file after the kill";
        // Counts rounds whose child finished at least one save before the kill. For example, round
        // 3 finds 3 or 43.
        finished += *generation % 40 == round % 40;
    }
    EXPECT_GT(finished, 0) << "no kill came after a finished save";
}

}  // namespace
