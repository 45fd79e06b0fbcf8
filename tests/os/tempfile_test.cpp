/*
 * Tests the temporary file helpers against a scratch folder that TMPDIR points to for each test.
 * The helpers read TMPDIR as they run, so a test can point it somewhere else before the call it
 * checks.
 */
#include "tempfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "scratch.h"

namespace fs = std::filesystem;

namespace {

class TempFileTest : public ::testing::Test {
  protected:
    // The test stops here if its folder could not be made, so nothing is created in a TMPDIR left
    // as it was.
    void SetUp() override {
        ASSERT_TRUE(folder_.valid());
        environment_.set("TMPDIR", dir_.string());
    }
    scratch::Folder folder_{"velnor-tempfile"};
    const fs::path& dir_ = folder_.path();
    scratch::Environment environment_;
};

TEST_F(TempFileTest, MakesEmptyPrivateFileWithPrefixInTmpdir) {
    const fs::path path = os::MakeTempFile("vln");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.parent_path(), dir_);
    // rfind with a start position of 0 only matches at the front, so a result of 0 means the name
    // starts with the prefix.
    EXPECT_EQ(path.filename().string().rfind("vln", 0), 0u) << path;
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TempFileTest, NamesAreUniqueWhileTheFilesExist) {
    std::set<std::string> names;
    // All 20 files stay on disk while the rest are made, so a name used twice shows up as a set
    // smaller than 20. An empty string would mean a call failed.
    for (int i = 0; i < 20; ++i) names.insert(os::MakeTempFile());
    EXPECT_EQ(names.size(), 20u);
    EXPECT_FALSE(names.contains(""));
}

TEST_F(TempFileTest, MissingDirectoryGivesNoFile) {
    // Overrides the value set in SetUp, so the folder named here does not exist.
    setenv("TMPDIR", (dir_ / "absent").c_str(), 1);
    EXPECT_EQ(os::MakeTempFile(), "");
}

TEST_F(TempFileTest, EmptyTmpdirMeansSlashTmp) {
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(os::TempDirectory(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(os::TempDirectory(), "/tmp");
}

TEST_F(TempFileTest, RemoverDeletesTheFileAtScopeEnd) {
    std::string path;
    {
        os::TempFileRemover remover(os::MakeTempFile());
        path = remover.path();
        ASSERT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
