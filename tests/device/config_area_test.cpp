// Open against configuration areas of any content and length.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "counter.h"
#include "manual_clock.h"
#include "sim_testing.h"

namespace {

using d2xx::SimCall;
using d2xx::SimulatedDriver;
using sim_testing::counterBridge;
using sim_testing::makeBlock;
using sim_testing::sealBlock;

// The messages Open gives for a configuration area it rejects. The function-local static builds
// the set once, on first use.
const std::set<std::string>& openFailures() {
    static const std::set<std::string> messages = {
        "No device configuration found!",
        "Unknown device, update your software!",
        "Unknown device revision, update your software!",
        "Invalid configuration size!",
        "Invalid device configuration found!",
        "Unknown configuration error!",
    };
    return messages;
}

// Opens a counter against an area; returns "open" or the final message.
std::string openWith(const std::vector<std::uint8_t>& area) {
    // A fresh clock, driver and counter for each call, so no call count or open handle carries
    // over between areas.
    os::ManualClock clock;
    SimulatedDriver driver(clock);
    driver.addBridge(counterBridge(area));
    TCounter counter(driver, clock);
    const bool opened = counter.Open(0);
    // The return value and isOpen must agree.
    EXPECT_EQ(opened, counter.isOpen);
    if (opened) {
        EXPECT_GT(counter.rangeMax, 0);
        EXPECT_GT(counter.sensitivity, 0.0);
        return "open";
    }
    // A rejected area was read from a device that had been opened, so exactly one Close must
    // follow.
    EXPECT_EQ(driver.callCount(SimCall::Close), 1);
    return counter.lastError;
}

TEST(ConfigArea, RandomAreasEndOpenOrWithAnOpenFailure) {
    // A fixed seed, so each run checks the same 20000 areas and a failing case number can be
    // replayed.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> length(0, 64);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> choice(0, 3);
    std::set<std::string> seen;
    for (int k = 0; k < 20000; ++k) {
        std::vector<std::uint8_t> area(static_cast<std::size_t>(length(random)));
        for (auto& b : area) b = static_cast<std::uint8_t>(byte(random));
        // Steer many cases past the header tests and the CRC so that every step is reached.
        if (area.size() >= 2 && choice(random) != 0) {
            // About three in four areas of two bytes or more get format 1 and revision 1 or 2
            // (choice % 2 gives 0 or 1), so that the checks after the header are reached.
            area[0] = 1;
            area[1] = static_cast<std::uint8_t>(1 + choice(random) % 2);
        }
        // Areas long enough for a whole block are then usually sealed with a matching CRC. Zeroing
        // the pair at 2-3 or 4-5 now and then sends them on to the field check.
        if (area.size() >= 13 && choice(random) != 0) {
            if (choice(random) == 0) area[2] = area[3] = 0;
            if (choice(random) == 0) area[4] = area[5] = 0;
            sealBlock(area);
        }
        const std::string result = openWith(area);
        // The ASSERT stops at the first outcome that is neither "open" nor a known message, naming
        // the case number.
        ASSERT_TRUE(result == "open" || openFailures().count(result)) << result << " case " << k;
        seen.insert(result);
    }
    // Six failure messages plus "open": all seven outcomes must have been met.
    EXPECT_EQ(seen.size(), openFailures().size() + 1);  // every outcome was reached
}

TEST(ConfigArea, NearValidBlocksWithACorrectCrc) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> position(0, 10);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int k = 0; k < 5000; ++k) {
        std::vector<std::uint8_t> area = makeBlock();
        // Only bytes 0 to 10, the ones the CRC covers, are changed, and sealBlock recomputes the
        // CRC afterwards. The result therefore rests on the header and the two fields.
        area[static_cast<std::size_t>(position(random))] = static_cast<std::uint8_t>(byte(random));
        sealBlock(area);
        const bool header = area[0] == 1 && (area[1] == 1 || area[1] == 2);
        // Neither byte pair, 2-3 nor 4-5, may be all zero.
        const bool fields = (area[2] | area[3]) != 0 && (area[4] | area[5]) != 0;
        const std::string result = openWith(area);
        if (!header)
            ASSERT_TRUE(result == "Unknown device, update your software!" ||
                        result == "Unknown device revision, update your software!")
                << result;
        else
            ASSERT_EQ(result, fields ? "open" : "Unknown configuration error!");
    }
}

struct Fixture {
    std::string name;
    std::string expect;
    std::vector<std::uint8_t> area;
};

// Blank lines and lines starting with '#' are skipped. A line starting "expect: " gives the
// message, and substr(8) drops that prefix. Every other line is read as hex values, each cast to
// one byte; the first token that is not hex ends its line.
Fixture readFixture(const std::filesystem::path& path) {
    Fixture fixture{path.filename().string(), "", {}};
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("expect: ", 0) == 0) {
            fixture.expect = line.substr(8);
            continue;
        }
        std::istringstream bytes(line);
        unsigned value = 0;
        while (bytes >> std::hex >> value) fixture.area.push_back(static_cast<std::uint8_t>(value));
    }
    return fixture;
}

TEST(ConfigArea, CorpusOfStoredAreas) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(VELNOR_FIXTURES))
        if (entry.path().extension() == ".hex") files.push_back(entry.path());
    // Sorting keeps the order of files, and so of failures, the same on every file system.
    std::sort(files.begin(), files.end());
    // An empty directory would let the test pass without checking anything.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        const Fixture fixture = readFixture(file);
        // A file with no expect line is a broken fixture, not a pass.
        ASSERT_FALSE(fixture.expect.empty()) << fixture.name;
        EXPECT_EQ(openWith(fixture.area), fixture.expect) << fixture.name;
    }
}

}  // namespace
