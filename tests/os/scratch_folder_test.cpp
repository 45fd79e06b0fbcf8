// The tests' throw-away folders: one that cannot be made stops the test that wanted it, with the
// reason, before any of its files can land somewhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// What a test fixture does with its folder first thing: a file of its own inside it.
struct KeyFileFixture {
    scratch::Folder folder{"velnor-unmakeable"};
    KeyFileFixture() { std::ofstream(folder / "seal.key") << "key"; }
};

std::string WhatMakingThrows(const auto& make) {
    try {
        make();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "nothing";
}

TEST(ScratchFolder, OneThatCannotBeMadeThrowsWithTheFolderAndTheReason) {
    const scratch::Folder parent{"velnor-scratch"};
    std::ofstream(parent / "file") << "not a folder";
    struct Case {
        std::string temporaryDirectory;
        std::string thrown;  // the start of what the exception says; a reason follows
    };
    const Case cases[] = {
        {"/proc", "No throw-away folder /proc/velnor-unmakeable-XXXXXX: "},
        {parent / "absent", "filesystem error: temp_directory_path: "},
        {parent / "file", "filesystem error: temp_directory_path: "},
    };
    const fs::path workingFolder = fs::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temporaryDirectory);
        scratch::Environment environment;
        environment.set("TMPDIR", c.temporaryDirectory);
        const std::string thrown = WhatMakingThrows([] { KeyFileFixture fixture; });
        EXPECT_TRUE(thrown.starts_with(c.thrown)) << thrown;
        EXPECT_GT(thrown.size(), c.thrown.size()) << thrown;
        EXPECT_TRUE(WhatMakingThrows([] {
                        scratch::Home home("velnor-unmakeable");
                    }).starts_with(c.thrown));
        EXPECT_FALSE(fs::exists(workingFolder / "seal.key"));
        EXPECT_EQ(std::getenv("HOME"), std::string(VELNOR_TEST_HOME));
    }
}

}  // namespace
