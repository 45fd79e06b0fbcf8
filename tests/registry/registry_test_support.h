/*
 * Gives each test its own config root and home folder inside a scratch folder, points
 * XDG_CONFIG_HOME and HOME at them in SetUp, and offers helpers that write, read and stat the key
 * file kept below the config root.
 */
#pragma once
// A private configuration and home folder per test, with helpers for the key's file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "scratch.h"

class ConfigHomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetUp stops here if the scratch folder could not be made, before any folder is created
        // or variable set.
        ASSERT_TRUE(folder_.valid());
        std::filesystem::create_directories(root());
        std::filesystem::create_directories(home());
        environment_.set("XDG_CONFIG_HOME", root().string());
        environment_.set("HOME", home().string());
    }

    std::filesystem::path root() const { return base_ / "config"; }
    std::filesystem::path home() const { return base_ / "home"; }
    std::filesystem::path keyFile() const { return root() / "Velnor" / "Ticklog.reg"; }

    void WriteKeyFile(const std::string& bytes) const {
        std::filesystem::create_directories(keyFile().parent_path());
        // Truncates first, so each call replaces the whole file instead of appending to an earlier
        // write.
        std::ofstream(keyFile(), std::ios::binary | std::ios::trunc) << bytes;
    }

    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static int FileMode(const std::filesystem::path& path) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) return -1;
        // Keeps the permission, setuid, setgid and sticky bits, so the result compares directly
        // with octal literals such as 0600; -1 means stat failed.
        return static_cast<int>(info.st_mode & 07777);
    }

  private:
    scratch::Folder folder_{"velnor-reg"};
    // Must stay declared after folder_, because members are initialized in declaration order.
    const std::filesystem::path& base_ = folder_.path();
    scratch::Environment environment_;
};
