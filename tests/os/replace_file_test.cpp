// Writing a file whole: beside the target, synced, then renamed over it or linked to its name.
#include "replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replace_file_testing.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReplaceFileTest : public ::testing::Test {
  protected:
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

    const scratch::Folder folder_{"velnor-replace"};
    const fs::path& dir_ = folder_.path();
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
    EXPECT_EQ(os::ReplaceFile(Path("missing/settings.reg"), "x", 0600), os::Replaced::Failed);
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

// Undoes an injected failure when the test ends, however it ends.
struct FailingStep {
    FailingStep(os::testing::WriteStep step, int error) {
        os::testing::SetFailingStep(step, error);
    }
    ~FailingStep() { os::testing::SetFailingStep(os::testing::WriteStep::TempCreated, 0); }
};

// Only a folder that refuses a new file by its permissions leaves the caller to write in place;
// any other failure to make the file beside fails.
TEST_F(ReplaceFileTest, WhyTheFileBesideCouldNotBeMadeDecidesTheAnswer) {
    struct Case {
        int error;
        os::Replaced answer;
    };
    const Case cases[] = {
        {ENOSPC, os::Replaced::Failed},       {EDQUOT, os::Replaced::Failed},
        {ENAMETOOLONG, os::Replaced::Failed}, {EIO, os::Replaced::Failed},
        {EMFILE, os::Replaced::Failed},       {EROFS, os::Replaced::Failed},
        {EACCES, os::Replaced::NoFileBeside}, {EPERM, os::Replaced::NoFileBeside},
    };
    std::ofstream(Path("settings.reg")) << "old";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        const FailingStep failing(os::testing::WriteStep::TempCreated, c.error);
        EXPECT_EQ(os::ReplaceFile(Path("settings.reg"), "new", 0600), c.answer);
        EXPECT_EQ(errno, c.error);
        EXPECT_FALSE(os::CreateFileOnce(Path("seal.key"), "new", 0600));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(ReadAll(Path("settings.reg")), "old");
        EXPECT_EQ(Names(), std::vector<std::string>{"settings.reg"});
    }
}

TEST_F(ReplaceFileTest, AFailedSyncOrRenameRemovesTheFileBeside) {
    std::ofstream(Path("settings.reg")) << "old";
    for (const os::testing::WriteStep step :
         {os::testing::WriteStep::TempSynced, os::testing::WriteStep::Renamed}) {
        SCOPED_TRACE(static_cast<int>(step));
        const FailingStep failing(step, EIO);
        EXPECT_EQ(os::ReplaceFile(Path("settings.reg"), "new", 0600), os::Replaced::Failed);
        EXPECT_EQ(errno, EIO);
        EXPECT_FALSE(os::CreateFileOnce(Path("seal.key"), "new", 0600));
        EXPECT_EQ(ReadAll(Path("settings.reg")), "old");
        EXPECT_EQ(Names(), std::vector<std::string>{"settings.reg"});
    }
}

// The hidden name beside is longer than the target's: for a name at the file system's limit it
// is shortened, and the file is still replaced through it.
TEST_F(ReplaceFileTest, NamesUpToTheLimitAreReplacedThroughAFileBeside) {
    const long limit = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 16);
    for (const long length : {limit - 8, limit - 7, limit - 1, limit}) {
        SCOPED_TRACE(length);
        const std::string name(static_cast<std::size_t>(length), 'n');
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << "old";
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ASSERT_EQ(os::ReplaceFile(path, "new", 0600), os::Replaced::Yes);
        EXPECT_EQ(ReadAll(path), "new");
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
        EXPECT_EQ(Names(), std::vector<std::string>{name});
        fs::remove(path);

        ASSERT_TRUE(os::CreateFileOnce(path, "once", 0600));
        EXPECT_EQ(ReadAll(path), "once");
        EXPECT_EQ(Names(), std::vector<std::string>{name});
        fs::remove(path);
    }
}

TEST_F(ReplaceFileTest, NewFilesTakeTheModeTheUmaskLeaves) {
    const mode_t saved = ::umask(027);
    EXPECT_EQ(os::NewFileMode(), 0640u);
    ::umask(0);
    EXPECT_EQ(os::NewFileMode(), 0666u);
    ::umask(saved);
    EXPECT_EQ(os::NewFileMode(), 0666u & ~saved);
}

}  // namespace
