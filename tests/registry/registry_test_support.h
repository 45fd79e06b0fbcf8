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

class ConfigHomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "velnor-reg-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        std::filesystem::create_directories(root());
        std::filesystem::create_directories(home());
        setenv("XDG_CONFIG_HOME", root().c_str(), 1);
        setenv("HOME", home().c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::filesystem::remove_all(base_);
    }

    std::filesystem::path root() const { return base_ / "config"; }
    std::filesystem::path home() const { return base_ / "home"; }
    std::filesystem::path keyFile() const { return root() / "Velnor" / "Ticklog.reg"; }

    void WriteKeyFile(const std::string& bytes) const {
        std::filesystem::create_directories(keyFile().parent_path());
        std::ofstream(keyFile(), std::ios::binary | std::ios::trunc) << bytes;
    }

    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static int FileMode(const std::filesystem::path& path) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) return -1;
        return static_cast<int>(info.st_mode & 07777);
    }

  private:
    std::filesystem::path base_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
