/*
 * Tests the Seal/Unseal pair and the per-user key file they share under XDG_DATA_HOME. Each test
 * gets a fresh scratch folder with XDG_DATA_HOME pointed at its "alice" subfolder, so the key path
 * from seal::KeyFilePath starts out absent. The tests check the blob layout, that the first Seal
 * makes a 32-byte 0600 key in a 0700 folder and later calls reuse it, and that Unseal reads the
 * key from disk, never makes one and empties its output on failure. A key of the wrong kind, size,
 * mode or owner makes both calls fail with a notice while it stays in place. Processes sealing at
 * once on first use must share one key.
 */
#include "seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "pipe_watch.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// gtest builds a new fixture for each test, so each test has its own scratch folder and its own
// key path.
class SealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // If the scratch folder could not be made, the test stops before any key path points
        // outside it.
        ASSERT_TRUE(folder_.valid());
        // "alice" is the default user; AnotherUsersKeyCannotUnseal switches to "bob" through
        // UseDataHome.
        UseDataHome(base_ / "alice");
    }

    void UseDataHome(const fs::path& folder) { environment_.set("XDG_DATA_HOME", folder.string()); }
    // The path comes from seal itself, so the tests follow whatever folder it derives from
    // XDG_DATA_HOME; FirstSealMakesAPrivateKeyAndLaterSealsKeepIt pins it to <data
    // home>/Velnor/seal.key.
    fs::path KeyFile() const { return seal::KeyFilePath(); }

    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static int Mode(const fs::path& path) {
        struct stat info {};
        // Masking with 07777 keeps the permission and setuid/setgid/sticky bits, so a private key
        // compares equal to 0600; -1 means stat failed, for example when nothing is there.
        return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }

    scratch::Folder folder_{"velnor-seal"};
    // base_ refers into folder_ and is declared after it, so folder_ is constructed first.
    const fs::path& base_ = folder_.path();
    scratch::Environment environment_;
};

TEST_F(SealTest, SealedTextsComeBackUnchanged) {
    std::string binary;
    // i * 31 wraps modulo 256 when cast to char, so the text holds zero bytes and high bytes; for
    // example i = 9 gives 279, stored as 23.
    for (int i = 0; i < 1000; ++i) binary += static_cast<char>(i * 31);
    for (const std::string& plain :
         {std::string(), std::string("secret"), std::string("p\xE4ss \xB5\xB1"), binary}) {
        const std::vector<uint8_t> blob = seal::Seal(plain);
        // 24 bytes in front and 16 more, then one byte per plain byte: the empty text gives a
        // 40-byte blob, "secret" gives 46.
        EXPECT_EQ(blob.size(), 24 + 16 + plain.size());
        // Starting from "stale" shows that Unseal replaces the output rather than appending to it.
        std::string opened = "stale";
        ASSERT_TRUE(seal::Unseal(blob, opened));
        EXPECT_EQ(opened, plain);
    }
}

TEST_F(SealTest, SealingTheSameTextTwiceGivesDifferentBlobs) {
    // Each seal must differ, so equal texts cannot be matched by comparing their blobs.
    EXPECT_NE(seal::Seal("secret"), seal::Seal("secret"));
}

TEST_F(SealTest, FirstSealMakesAPrivateKeyAndLaterSealsKeepIt) {
    EXPECT_EQ(KeyFile(), base_ / "alice/Velnor/seal.key");
    // The key is made lazily: none exists until the first Seal.
    EXPECT_FALSE(fs::exists(KeyFile()));
    seal::Seal("x");
    ASSERT_TRUE(fs::exists(KeyFile()));
    EXPECT_EQ(fs::file_size(KeyFile()), 32u);
    EXPECT_EQ(Mode(KeyFile()), 0600);
    EXPECT_EQ(Mode(KeyFile().parent_path()), 0700);
    const std::string key = ReadFile(KeyFile());
    seal::Seal("y");
    EXPECT_EQ(ReadFile(KeyFile()), key);
    // Any temporary file used while making the key must be gone, so the folder holds exactly one
    // entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(KeyFile().parent_path()), {}), 1)
        << "temporary files left beside the key";
}

TEST_F(SealTest, AnExistingKeyIsUsedNotReplaced) {
    fs::create_directories(KeyFile().parent_path());
    const std::string key(32, '\x42');
    std::ofstream(KeyFile(), std::ios::binary) << key;
    // Owner-only mode, so the key passes the private-file rule and only its content is foreign.
    fs::permissions(KeyFile(), fs::perms::owner_read | fs::perms::owner_write);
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
        // _exit skips the child's copy of gtest teardown; the exit status alone carries the
        // result.
        _exit(seal::Unseal(blob, plain) && plain == "secret" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const fs::path kept = base_ / "kept.key";
    // With no key on disk Unseal must fail rather than make a fresh key, which could never open
    // this blob.
    fs::rename(KeyFile(), kept);
    std::string plain;
    EXPECT_FALSE(seal::Unseal(blob, plain));
    EXPECT_FALSE(fs::exists(KeyFile())) << "unsealing must not make a key";
    fs::rename(kept, KeyFile());
    EXPECT_TRUE(seal::Unseal(blob, plain));
}

TEST_F(SealTest, AnotherUsersKeyCannotUnseal) {
    const auto blob = seal::Seal("secret");
    // Changing XDG_DATA_HOME mid-test moves the key path to bob's folder, where the next Seal
    // makes his own key.
    UseDataHome(base_ / "bob");
    seal::Seal("bob's own");
    std::string plain = "stale";
    EXPECT_FALSE(seal::Unseal(blob, plain));
    EXPECT_EQ(plain, "");
}

TEST_F(SealTest, DamagedBlobsFailToUnseal) {
    const auto good = seal::Seal("a password");
    std::vector<std::vector<uint8_t>> bad = {{}, {1, 2, 3}};
    // "a password" gives a 50-byte blob; 39 is one byte short of the empty-text size, 40 keeps no
    // text at all, and 49 drops the last text byte.
    for (size_t length : {size_t{39}, size_t{40}, good.size() - 1}) {
        bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    }
    auto longer = good;
    longer.push_back(0);
    bad.push_back(longer);
    // Each of the 50 bytes gets its lowest bit flipped once, and every such change must be caught.
    for (size_t i = 0; i < good.size(); ++i) {  // nonce, tag and text alike
        auto flipped = good;
        flipped[i] ^= 0x01;
        bad.push_back(flipped);
    }
    for (const auto& blob : bad) {
        std::string plain = "stale";
        // Printing the blob shows which case was wrongly accepted.
        EXPECT_FALSE(seal::Unseal(blob, plain)) << ::testing::PrintToString(blob);
        EXPECT_EQ(plain, "");
    }
}

TEST_F(SealTest, AKeyFileOfTheWrongSizeIsNeitherUsedNorReplaced) {
    const auto blob = seal::Seal("secret");
    for (const std::string& damaged : {std::string(31, 'k'), std::string(33, 'k'), std::string()}) {
        // Truncating the existing file keeps its 0600 mode, so only the size is wrong.
        std::ofstream(KeyFile(), std::ios::binary | std::ios::trunc) << damaged;
        // Seal must throw rather than replace the damaged key with a fresh one.
        EXPECT_THROW(seal::Seal("x"), seal::ESealError);
        std::string plain;
        EXPECT_FALSE(seal::Unseal(blob, plain));
        EXPECT_EQ(ReadFile(KeyFile()), damaged);
    }
}

// The line said on standard error when the key is not used.
std::string NotUsedNotice(const fs::path& key, const std::string& reason) {
    // program_invocation_short_name is the GNU global holding the program's base name, the prefix
    // the notice starts with.
    return std::string(program_invocation_short_name) + ": the sealing key " + key.string() +
           " is not used: " + reason + "\n";
}

// Whatever stands at the key's name, as a test can tell it again.
std::string WhatIsAt(const fs::path& path) {
    struct stat info {};
    // lstat describes a symbolic link itself rather than its target; a missing path reads
    // "nothing".
    if (lstat(path.c_str(), &info) != 0) return "nothing";
    // Mode and owner are part of the text, so a change of permissions or owner counts as a
    // difference.
    std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " ";
    if (S_ISLNK(info.st_mode)) return what + "link to " + fs::read_symlink(path).string();
    if (S_ISREG(info.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        return what + std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Other kinds such as a pipe or folder are not read, since opening a pipe would block.
    return what;
}

// Each case puts something other than the user's private key file at the key's name, with the
// good key's bytes wherever there are bytes to read.
TEST_F(SealTest, AnythingButAPrivateRegularKeyFileIsADamagedKey) {
    const auto blob = seal::Seal("secret");
    const fs::path good = base_ / "good.key";
    // good.key sits outside the key's folder, so the cases can replace the key and still restore
    // it at the end.
    fs::copy_file(KeyFile(), good);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> arrange;
        std::string reason;
    };
    // Copies the good key's 32 bytes and sets the given mode, so only the mode is wrong;
    // owner_read | group_read is 0440.
    auto withMode = [&good](fs::perms perms) {
        return [&good, perms](const fs::path& key) {
            fs::copy_file(good, key);
            fs::permissions(key, perms);
        };
    };
    using P = fs::perms;
    const Case cases[] = {
        {"a named pipe", [](const fs::path& key) { ASSERT_EQ(mkfifo(key.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a link to a private key", [&good](const fs::path& key) { fs::create_symlink(good, key); },
         "it is a symbolic link"},
        {"a link to nothing",
         [this](const fs::path& key) { fs::create_symlink(base_ / "none.key", key); },
         "it is a symbolic link"},
        {"a folder", [](const fs::path& key) { fs::create_directory(key); },
         "it is not a regular file"},
        {"readable by all",
         withMode(P::owner_read | P::owner_write | P::group_read | P::others_read),
         "group or others have access to it (mode 0644)"},
        {"readable by the group", withMode(P::owner_read | P::group_read),
         "group or others have access to it (mode 0440)"},
        {"writable by others", withMode(P::owner_read | P::owner_write | P::others_write),
         "group or others have access to it (mode 0602)"},
        {"a byte short",
         [&good](const fs::path& key) {
             std::ofstream(key, std::ios::binary) << ReadFile(good).substr(1);
             fs::permissions(key, P::owner_read | P::owner_write);
         },
         "it is not 32 bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(KeyFile());
        c.arrange(KeyFile());
        // The snapshot is compared after both calls to prove nothing was replaced or changed.
        const std::string before = WhatIsAt(KeyFile());

        velnor_testing::PipeWatch watch({KeyFile()});
        ::testing::internal::CaptureStderr();
        std::string plain = "stale";
        // Both Unseal and Seal run, so each prints one notice and standard error should hold it
        // twice.
        const bool opened = seal::Unseal(blob, plain);
        bool sealed = true;
        try {
            seal::Seal("x");
        } catch (const seal::ESealError&) {
            sealed = false;
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(watch.Stop()) << "the key's pipe was opened and waited on";

        EXPECT_FALSE(opened);
        EXPECT_EQ(plain, "");
        EXPECT_FALSE(sealed);
        const std::string notice = NotUsedNotice(KeyFile(), c.reason);
        EXPECT_EQ(said, notice + notice);
        EXPECT_EQ(WhatIsAt(KeyFile()), before) << "the damaged key was replaced";
        // remove_all because the folder case leaves a directory that remove would not take with
        // content.
        fs::remove_all(KeyFile());
    }
    // The same blob unseals once the good key is back, so every failure above came from the key
    // alone.
    fs::copy_file(good, KeyFile());
    std::string plain;
    EXPECT_TRUE(seal::Unseal(blob, plain)) << "the good key works again in its own place";
}

TEST_F(SealTest, AKeyOwnedByAnotherUserIsADamagedKey) {
    // Only root can chown a file to another user; other users skip the test.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const auto blob = seal::Seal("secret");
    ASSERT_EQ(chown(KeyFile().c_str(), 65534, 65534), 0);
    ::testing::internal::CaptureStderr();
    std::string plain;
    EXPECT_FALSE(seal::Unseal(blob, plain));
    EXPECT_THROW(seal::Seal("x"), seal::ESealError);
    const std::string notice = NotUsedNotice(KeyFile(), "it belongs to another user");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), notice + notice);
    struct stat info {};
    ASSERT_EQ(lstat(KeyFile().c_str(), &info), 0);
    // The key still belongs to the other uid, so it was neither replaced nor taken over.
    EXPECT_EQ(info.st_uid, 65534u) << "the damaged key was replaced";
}

TEST_F(SealTest, AKeyThatCannotBeMadeFailsTheSeal) {
    // Works as root too: a regular file stands where the key's folder must go.
    std::ofstream(base_ / "alice") << "not a folder";
    // Seal throws rather than returning a blob that no key could open.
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
            // read returns 0 only at end of file, once the parent has closed the last write end;
            // any byte or error ends the child with status 1.
            if (read(start[0], &go, 1) != 0) _exit(1);
            const auto blob = seal::Seal("shared " + std::to_string(i));
            const bool sent =
                write(pipes[i][1], blob.data(), blob.size()) == static_cast<ssize_t>(blob.size());
            _exit(sent ? 0 : 1);
        }
        // The parent drops its write end so a child that dies leaves read at end of file instead
        // of blocking.
        close(pipes[i][1]);
    }
    close(start[0]);
    close(start[1]);
    for (int i = 0; i < kChildren; ++i) {
        std::vector<uint8_t> blob(256);
        // One read is enough: each blob is about 48 bytes, sent by one write, and 256 bytes leaves
        // room.
        const ssize_t got = read(pipes[i][0], blob.data(), blob.size());
        close(pipes[i][0]);
        int status = 0;
        waitpid(children[i], &status, 0);
        ASSERT_GT(got, 0);
        blob.resize(static_cast<size_t>(got));
        std::string plain;
        // A child whose key was overwritten by another process's would fail here, since all blobs
        // are opened with the one key left on disk.
        EXPECT_TRUE(seal::Unseal(blob, plain)) << "child " << i << " sealed with a lost key";
        EXPECT_EQ(plain, "shared " + std::to_string(i));
    }
}

}  // namespace
