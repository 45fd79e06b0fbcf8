#include "seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;

namespace {

class SealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old != nullptr) saved_ = old;
        std::string pattern = fs::temp_directory_path() / "velnor-seal-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        UseDataHome(base_ / "alice");
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        fs::remove_all(base_);
    }

    void UseDataHome(const fs::path& folder) { setenv("XDG_DATA_HOME", folder.c_str(), 1); }
    fs::path KeyFile() const { return seal::KeyFilePath(); }

    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static int Mode(const fs::path& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }

    fs::path base_;
    std::optional<std::string> saved_;
};

TEST_F(SealTest, SealedTextsComeBackUnchanged) {
    std::string binary;
    for (int i = 0; i < 1000; ++i) binary += static_cast<char>(i * 31);
    for (const std::string& plain :
         {std::string(), std::string("secret"), std::string("p\xE4ss \xB5\xB1"), binary}) {
        const std::vector<uint8_t> blob = seal::Seal(plain);
        EXPECT_EQ(blob.size(), 24 + 16 + plain.size());
        std::string opened = "stale";
        ASSERT_TRUE(seal::Unseal(blob, opened));
        EXPECT_EQ(opened, plain);
    }
}

TEST_F(SealTest, SealingTheSameTextTwiceGivesDifferentBlobs) {
    EXPECT_NE(seal::Seal("secret"), seal::Seal("secret"));
}

TEST_F(SealTest, FirstSealMakesAPrivateKeyAndLaterSealsKeepIt) {
    EXPECT_EQ(KeyFile(), base_ / "alice/Velnor/seal.key");
    EXPECT_FALSE(fs::exists(KeyFile()));
    seal::Seal("x");
    ASSERT_TRUE(fs::exists(KeyFile()));
    EXPECT_EQ(fs::file_size(KeyFile()), 32u);
    EXPECT_EQ(Mode(KeyFile()), 0600);
    EXPECT_EQ(Mode(KeyFile().parent_path()), 0700);
    const std::string key = ReadFile(KeyFile());
    seal::Seal("y");
    EXPECT_EQ(ReadFile(KeyFile()), key);
    EXPECT_EQ(std::distance(fs::directory_iterator(KeyFile().parent_path()), {}), 1)
        << "temporary files left beside the key";
}

TEST_F(SealTest, AnExistingKeyIsUsedNotReplaced) {
    fs::create_directories(KeyFile().parent_path());
    const std::string key(32, '\x42');
    std::ofstream(KeyFile(), std::ios::binary) << key;
    const auto blob = seal::Seal("secret");
    EXPECT_EQ(ReadFile(KeyFile()), key);
    std::string plain;
    EXPECT_TRUE(seal::Unseal(blob, plain));
}

TEST_F(SealTest, TheKeyIsReadFromDiskByEveryProcess) {
    const auto blob = seal::Seal("secret");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string plain;
        _exit(seal::Unseal(blob, plain) && plain == "secret" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const fs::path kept = base_ / "kept.key";
    fs::rename(KeyFile(), kept);
    std::string plain;
    EXPECT_FALSE(seal::Unseal(blob, plain));
    EXPECT_FALSE(fs::exists(KeyFile())) << "unsealing must not make a key";
    fs::rename(kept, KeyFile());
    EXPECT_TRUE(seal::Unseal(blob, plain));
}

TEST_F(SealTest, AnotherUsersKeyCannotUnseal) {
    const auto blob = seal::Seal("secret");
    UseDataHome(base_ / "bob");
    seal::Seal("bob's own");
    std::string plain = "stale";
    EXPECT_FALSE(seal::Unseal(blob, plain));
    EXPECT_EQ(plain, "");
}

TEST_F(SealTest, DamagedBlobsFailToUnseal) {
    const auto good = seal::Seal("a password");
    std::vector<std::vector<uint8_t>> bad = {{}, {1, 2, 3}};
    for (size_t length : {size_t{39}, size_t{40}, good.size() - 1}) {
        bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    }
    auto longer = good;
    longer.push_back(0);
    bad.push_back(longer);
    for (size_t i = 0; i < good.size(); ++i) {  // nonce, tag and text alike
        auto flipped = good;
        flipped[i] ^= 0x01;
        bad.push_back(flipped);
    }
    for (const auto& blob : bad) {
        std::string plain = "stale";
        EXPECT_FALSE(seal::Unseal(blob, plain)) << ::testing::PrintToString(blob);
        EXPECT_EQ(plain, "");
    }
}

TEST_F(SealTest, AKeyFileOfTheWrongSizeIsNeitherUsedNorReplaced) {
    const auto blob = seal::Seal("secret");
    for (const std::string& damaged : {std::string(31, 'k'), std::string(33, 'k'), std::string()}) {
        std::ofstream(KeyFile(), std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_THROW(seal::Seal("x"), seal::ESealError);
        std::string plain;
        EXPECT_FALSE(seal::Unseal(blob, plain));
        EXPECT_EQ(ReadFile(KeyFile()), damaged);
    }
}

TEST_F(SealTest, AKeyThatCannotBeMadeFailsTheSeal) {
    // Works as root too: a regular file stands where the key's folder must go.
    std::ofstream(base_ / "alice") << "not a folder";
    EXPECT_THROW(seal::Seal("x"), seal::ESealError);
}

TEST_F(SealTest, ProcessesSealingAtOnceOnFirstUseShareOneKey) {
    constexpr int kChildren = 8;
    int pipes[kChildren][2];
    pid_t children[kChildren];
    int start[2];  // the children wait until its writing end closes, then seal together
    ASSERT_EQ(pipe(start), 0);
    for (int i = 0; i < kChildren; ++i) {
        ASSERT_EQ(pipe(pipes[i]), 0);
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            close(start[1]);
            char go;
            if (read(start[0], &go, 1) != 0) _exit(1);
            const auto blob = seal::Seal("shared " + std::to_string(i));
            const bool sent =
                write(pipes[i][1], blob.data(), blob.size()) == static_cast<ssize_t>(blob.size());
            _exit(sent ? 0 : 1);
        }
        close(pipes[i][1]);
    }
    close(start[0]);
    close(start[1]);
    for (int i = 0; i < kChildren; ++i) {
        std::vector<uint8_t> blob(256);
        const ssize_t got = read(pipes[i][0], blob.data(), blob.size());
        close(pipes[i][0]);
        int status = 0;
        waitpid(children[i], &status, 0);
        ASSERT_GT(got, 0);
        blob.resize(static_cast<size_t>(got));
        std::string plain;
        EXPECT_TRUE(seal::Unseal(blob, plain)) << "child " << i << " sealed with a lost key";
        EXPECT_EQ(plain, "shared " + std::to_string(i));
    }
}

}  // namespace
