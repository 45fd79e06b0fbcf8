// Writing a file whole: beside the target, synced, then renamed over it or linked to its name.
#include "replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReplaceFileTest : public ::testing::Test {
  protected:
    ReplaceFileTest() {
        std::string pattern = (fs::temp_directory_path() / "replaceXXXXXX").string();
        if (::mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~ReplaceFileTest() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static unsigned ModeOf(const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    fs::path dir_;
};

TEST_F(ReplaceFileTest, ReplacesTheFileWithTheBytesAndTheMode) {
    std::ofstream(Path("settings.reg")) << "old text that is longer";
    ASSERT_EQ(os::ReplaceFile(Path("settings.reg"), std::string("new\0text", 8), 0640),
              os::Replaced::Yes);
    EXPECT_EQ(ReadAll(Path("settings.reg")), std::string("new\0text", 8));
    EXPECT_EQ(ModeOf(Path("settings.reg")), 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"settings.reg"});

    ASSERT_EQ(os::ReplaceFile(Path("fresh"), "", 0600), os::Replaced::Yes);
    EXPECT_EQ(ReadAll(Path("fresh")), "");
    EXPECT_EQ(ModeOf(Path("fresh")), 0600u);
}

TEST_F(ReplaceFileTest, ALinkIsReplacedNotFollowed) {
    std::ofstream(Path("target")) << "kept";
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(os::ReplaceFile(Path("link"), "new", 0600), os::Replaced::Yes);
    EXPECT_EQ(ReadAll(Path("target")), "kept");
    EXPECT_EQ(ReadAll(Path("link")), "new");
    struct stat info {};
    ASSERT_EQ(::lstat(Path("link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(ReplaceFileTest, FailuresLeaveTheTargetAndNothingBesideIt) {
    EXPECT_EQ(os::ReplaceFile(Path("missing/settings.reg"), "x", 0600), os::Replaced::NoFileBeside);
    EXPECT_EQ(errno, ENOENT);

    fs::create_directories(dir_ / "occupied" / "inside");
    EXPECT_EQ(os::ReplaceFile(Path("occupied"), "x", 0600), os::Replaced::Failed);
    EXPECT_TRUE(fs::is_directory(dir_ / "occupied" / "inside"));
    EXPECT_EQ(Names(), std::vector<std::string>{"occupied"});
}

TEST_F(ReplaceFileTest, CreateOnceNeverReplacesAFileThatIsThere) {
    ASSERT_TRUE(os::CreateFileOnce(Path("seal.key"), "first", 0600));
    EXPECT_EQ(ReadAll(Path("seal.key")), "first");
    EXPECT_EQ(ModeOf(Path("seal.key")), 0600u);

    EXPECT_FALSE(os::CreateFileOnce(Path("seal.key"), "second", 0600));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadAll(Path("seal.key")), "first");
    EXPECT_EQ(Names(), std::vector<std::string>{"seal.key"});
}

}  // namespace
