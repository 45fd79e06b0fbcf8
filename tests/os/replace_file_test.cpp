// Writing a file whole: beside the target, synced, then renamed over it or linked to its name.
#include "replace_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipe_watch.h"
#include "replace_file_testing.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so embedded zero bytes and line endings come back unchanged. A file that
// cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReplaceFileTest : public ::testing::Test {
  protected:
    // dir_ is a reference into folder_ and is declared after it, so it binds to a folder that is
    // already constructed. Reordering these members would leave it dangling.
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // directory_iterator also lists names that start with a dot, so a hidden file left beside the
    // target shows up here. Sorting lets tests compare against a literal list in any order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // lstat reports a link's own mode, not its target's. The mask keeps the setuid, setgid and
    // sticky bits along with the permissions. A missing file gives 0, which matches no expected
    // mode.
    static unsigned ModeOf(const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    const scratch::Folder folder_{"velnor-replace"};
    const fs::path& dir_ = folder_.path();
};

TEST_F(ReplaceFileTest, ReplacesTheFileWithTheBytesAndTheMode) {
    // The old text is longer than the new, so the check below proves that no old bytes remain past
    // the new length.
    std::ofstream(Path("settings.reg")) << "old text that is longer";
    // The length 8 is passed explicitly, so the bytes after the zero byte must be written too.
    ASSERT_EQ(os::ReplaceFile(Path("settings.reg"), std::string("new\0text", 8), 0640),
              os::Replaced::Yes);
    EXPECT_EQ(ReadAll(Path("settings.reg")), std::string("new\0text", 8));
    EXPECT_EQ(ModeOf(Path("settings.reg")), 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"settings.reg"});

    // A name that does not exist yet is created, and empty content is allowed.
    ASSERT_EQ(os::ReplaceFile(Path("fresh"), "", 0600), os::Replaced::Yes);
    EXPECT_EQ(ReadAll(Path("fresh")), "");
    EXPECT_EQ(ModeOf(Path("fresh")), 0600u);
}

TEST_F(ReplaceFileTest, ALinkIsReplacedNotFollowed) {
    std::ofstream(Path("target")) << "kept";
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(os::ReplaceFile(Path("link"), "new", 0600), os::Replaced::Yes);
    // The link's target keeps its bytes, and the name now holds a regular file in place of the
    // link.
    EXPECT_EQ(ReadAll(Path("target")), "kept");
    EXPECT_EQ(ReadAll(Path("link")), "new");
    struct stat info {};
    ASSERT_EQ(::lstat(Path("link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(ReplaceFileTest, FailuresLeaveTheTargetAndNothingBesideIt) {
    // With the parent folder missing, the call fails with ENOENT from the filesystem.
    EXPECT_EQ(os::ReplaceFile(Path("missing/settings.reg"), "x", 0600), os::Replaced::Failed);
    EXPECT_EQ(errno, ENOENT);

    fs::create_directories(dir_ / "occupied" / "inside");
    // A folder that holds something cannot be replaced by a file: it stays with its contents, and
    // nothing is left beside it.
    EXPECT_EQ(os::ReplaceFile(Path("occupied"), "x", 0600), os::Replaced::Failed);
    EXPECT_TRUE(fs::is_directory(dir_ / "occupied" / "inside"));
    EXPECT_EQ(Names(), std::vector<std::string>{"occupied"});
}

TEST_F(ReplaceFileTest, CreateOnceNeverReplacesAFileThatIsThere) {
    ASSERT_TRUE(os::CreateFileOnce(Path("seal.key"), "first", 0600));
    EXPECT_EQ(ReadAll(Path("seal.key")), "first");
    EXPECT_EQ(ModeOf(Path("seal.key")), 0600u);

    // The second call reports EEXIST and leaves the first contents and mode as they were.
    EXPECT_FALSE(os::CreateFileOnce(Path("seal.key"), "second", 0600));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadAll(Path("seal.key")), "first");
    EXPECT_EQ(Names(), std::vector<std::string>{"seal.key"});
}

using os::testing::FailingStep;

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
        // The step fails with c.error for both calls in this iteration. The failure happens while
        // making the file beside, so no other step runs.
        const FailingStep failing(os::testing::WriteStep::TempCreated, c.error);
        EXPECT_EQ(os::ReplaceFile(Path("settings.reg"), "new", 0600), c.answer);
        EXPECT_EQ(errno, c.error);
        // Unlike ReplaceFile, CreateFileOnce has no in-place answer: it fails on every error here,
        // including EACCES and EPERM.
        EXPECT_FALSE(os::CreateFileOnce(Path("seal.key"), "new", 0600));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(ReadAll(Path("settings.reg")), "old");
        // The target keeps "old", and neither seal.key nor any hidden file beside it remains.
        EXPECT_EQ(Names(), std::vector<std::string>{"settings.reg"});
    }
}

TEST_F(ReplaceFileTest, AFailedSyncOrRenameRemovesTheFileBeside) {
    std::ofstream(Path("settings.reg")) << "old";
    for (const os::testing::WriteStep step :
         {os::testing::WriteStep::TempSynced, os::testing::WriteStep::Renamed}) {
        // WriteStep has no printer, so its number is traced instead.
        SCOPED_TRACE(static_cast<int>(step));
        const FailingStep failing(step, EIO);
        EXPECT_EQ(os::ReplaceFile(Path("settings.reg"), "new", 0600), os::Replaced::Failed);
        EXPECT_EQ(errno, EIO);
        EXPECT_FALSE(os::CreateFileOnce(Path("seal.key"), "new", 0600));
        EXPECT_EQ(ReadAll(Path("settings.reg")), "old");
        EXPECT_EQ(Names(), std::vector<std::string>{"settings.reg"});
    }
}

// Once the new file has taken the name, only a real failure to sync the folder fails the write:
// a folder that may be searched and written but not read cannot be opened to be synced, and some
// file systems cannot sync a folder at all.
TEST_F(ReplaceFileTest, WhyTheFolderCouldNotBeSyncedDecidesTheAnswer) {
    using os::testing::WriteStep;
    struct Case {
        WriteStep step;
        int error;
        os::Replaced answer;
    };
    // EACCES on opening the folder, or EINVAL on syncing it, still counts as Yes. Any other folder
    // failure gives NotLasting, meaning the new bytes are in place but may not survive a crash.
    const Case cases[] = {
        {WriteStep::FolderOpened, EACCES, os::Replaced::Yes},
        {WriteStep::FolderOpened, EMFILE, os::Replaced::NotLasting},
        {WriteStep::FolderOpened, ENOMEM, os::Replaced::NotLasting},
        {WriteStep::FolderSynced, EIO, os::Replaced::NotLasting},
        {WriteStep::FolderSynced, ENOSPC, os::Replaced::NotLasting},
        {WriteStep::FolderSynced, EINVAL, os::Replaced::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + " " + std::strerror(c.error));
        // Each iteration rewrites "old", because the previous iteration replaced it with "new".
        std::ofstream(Path("settings.reg")) << "old";
        const FailingStep failing(c.step, c.error);
        const os::Replaced answer = os::ReplaceFile(Path("settings.reg"), "new", 0600);
        // errno is saved at once, before the EXPECT macros below can change it.
        const int error = errno;
        EXPECT_EQ(answer, c.answer);
        if (answer != os::Replaced::Yes) {
            EXPECT_EQ(error, c.error);
        }
        // seal.key is created in every case (see the read below). A false result therefore means
        // it was made but not synced, and it matches the answers in the table.
        EXPECT_EQ(os::CreateFileOnce(Path("seal.key"), "key", 0600), c.answer == os::Replaced::Yes);
        EXPECT_EQ(ReadAll(Path("settings.reg")), "new");
        EXPECT_EQ(ReadAll(Path("seal.key")), "key");
        EXPECT_EQ(Names(), (std::vector<std::string>{"seal.key", "settings.reg"}));
        // Without this removal, the next iteration's CreateFileOnce would fail with EEXIST.
        fs::remove(Path("seal.key"));
    }
}

// The same with a real folder of mode 0300, for a user that its mode binds: when the tests run as
// root, a child process writes as another user.
TEST_F(ReplaceFileTest, AFolderThatCannotBeReadIsNoFailure) {
    const fs::path inner = dir_ / "write-only";
    fs::create_directory(inner);
    std::ofstream(inner / "settings.reg") << "old";
    // Under root, the folders and the file are handed to this id so that the child, once it runs
    // as that id, is bound by the 0300 mode. dir_ is included so the child can reach inner through
    // it.
    constexpr uid_t kNobody = 65534;
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        for (const fs::path& p : {dir_, inner, inner / "settings.reg"}) {
            ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
        }
    }
    // 0300 gives write and search permission without read, so the folder cannot be opened for
    // reading.
    ASSERT_EQ(::chmod(inner.c_str(), 0300), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Groups and gid are dropped before setuid, because after setuid the process can no longer
        // change them.
        if (asRoot &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(10);
        }
        // Checks that the folder really cannot be opened with EACCES; otherwise the test would
        // prove nothing. The distinct exit codes show in the parent which step failed.
        if (::open(inner.c_str(), O_RDONLY | O_DIRECTORY) >= 0 || errno != EACCES) ::_exit(11);
        if (os::ReplaceFile((inner / "settings.reg").string(), "new", 0600) != os::Replaced::Yes) {
            ::_exit(12);
        }
        if (!os::CreateFileOnce((inner / "seal.key").string(), "key", 0600)) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Read permission is restored so the folder can be listed again and its files read below.
    ASSERT_EQ(::chmod(inner.c_str(), 0700), 0);
    EXPECT_EQ(ReadAll(inner / "settings.reg"), "new");
    EXPECT_EQ(ReadAll(inner / "seal.key"), "key");
}

// The hook is a plain function, so the steps it sees are collected in this global.
std::vector<os::testing::WriteStep> stepsSeen;

void SeeStep(os::testing::WriteStep step) {
    stepsSeen.push_back(step);
}

// In place the file keeps its inode and mode and takes the new length; room for a longer file is
// reserved before the first byte is written.
TEST_F(ReplaceFileTest, WritingInPlaceKeepsTheFileAndTakesTheNewLength) {
    using os::testing::WriteStep;
    struct Case {
        std::string bytes;
        std::vector<WriteStep> steps;
    };
    // Only the 5000-byte case is longer than the 100 bytes already there, so only it reserves
    // room. Shorter and empty content go straight to the write.
    const Case cases[] = {
        {std::string(5000, 'l'), {WriteStep::Reserved, WriteStep::TempWritten}},
        {"short", {WriteStep::TempWritten}},
        {"", {WriteStep::TempWritten}},
    };
    const std::string path = Path("data.csv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        // Each case starts from the same 100-byte file with mode 0640.
        std::ofstream(path) << std::string(100, 'o');
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        stepsSeen.clear();
        os::testing::SetWriteHook(SeeStep);
        const bool written = os::WriteInPlace(path, c.bytes);
        // The hook is cleared before any ASSERT can return early and leave it installed for later
        // tests.
        os::testing::SetWriteHook(nullptr);
        ASSERT_TRUE(written);
        EXPECT_EQ(stepsSeen, c.steps);
        EXPECT_EQ(ReadAll(path), c.bytes);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // An unchanged inode shows the file was written in place, not replaced by rename.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(ModeOf(path), 0640u);
        EXPECT_EQ(Names(), std::vector<std::string>{"data.csv"});
    }
}

// A disk or a quota without room for the longer file fails the write before a byte changes. A
// shorter file needs no new room.
TEST_F(ReplaceFileTest, AWriteInPlaceWithoutRoomLeavesTheOldBytes) {
    std::string old;
    while (old.size() < 11748) old += "3/14/2012 1:59:03 PM, 0.012\r\n";
    // The old file is 11748 bytes of repeated records cut short, and the new one is 540 bytes
    // longer, so room must be reserved.
    old.resize(11748);
    const std::string longer = old + std::string(540, 'n');
    const std::string path = Path("data.csv");
    for (const int error : {ENOSPC, EDQUOT, EFBIG, EIO}) {
        SCOPED_TRACE(std::strerror(error));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        {
            const FailingStep failing(os::testing::WriteStep::Reserved, error);
            EXPECT_FALSE(os::WriteInPlace(path, longer));
            EXPECT_EQ(errno, error);
            EXPECT_EQ(ReadAll(path), old);
            struct stat after {};
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            // While Reserved still fails, a shorter write succeeds, which shows that shrinking
            // reserves nothing.
            EXPECT_TRUE(os::WriteInPlace(path, "short"));
            EXPECT_EQ(ReadAll(path), "short");
        }
        EXPECT_EQ(Names(), std::vector<std::string>{"data.csv"});
    }
}

TEST_F(ReplaceFileTest, AWriteInPlaceFailsWithoutARegularFileOrASync) {
    std::ofstream(Path("data.csv")) << "old";
    {
        // A failed sync makes WriteInPlace fail with EIO.
        const FailingStep failing(os::testing::WriteStep::TempSynced, EIO);
        EXPECT_FALSE(os::WriteInPlace(Path("data.csv"), "new"));
        EXPECT_EQ(errno, EIO);
    }
    EXPECT_FALSE(os::WriteInPlace(Path("missing.csv"), "new"));
    EXPECT_EQ(errno, ENOENT);
    // WriteInPlace does not create a missing file.
    EXPECT_FALSE(fs::exists(Path("missing.csv")));
    fs::create_directory(Path("folder.csv"));
    EXPECT_FALSE(os::WriteInPlace(Path("folder.csv"), "new"));
    ASSERT_EQ(::mkfifo(Path("pipe.csv").c_str(), 0600), 0);
    // Opening a named pipe for writing blocks when it has no reader. Stop tells whether the write
    // waited on the pipe.
    velnor_testing::PipeWatch watch({Path("pipe.csv")});
    EXPECT_FALSE(os::WriteInPlace(Path("pipe.csv"), "new"));
    EXPECT_FALSE(watch.Stop()) << "the write waited on the pipe";
    // A device is not a regular file, so it is refused.
    EXPECT_FALSE(os::WriteInPlace("/dev/null", "new"));
}

TEST_F(ReplaceFileTest, ALinkLeadsToTheFileAtItsEnd) {
    std::ofstream(Path("target")) << "x";
    ASSERT_EQ(::symlink("target", Path("relative").c_str()), 0);
    ASSERT_EQ(::symlink(Path("relative").c_str(), Path("chain").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
    // Resolved links are compared with the canonical path, because dir_ itself may sit behind a
    // link.
    const std::string target = fs::canonical(Path("target")).string();
    EXPECT_EQ(os::LinkedFile(Path("relative")), target);
    EXPECT_EQ(os::LinkedFile(Path("chain")), target);
    // A name that is not a link comes back as given, as do a dangling link and a missing name.
    EXPECT_EQ(os::LinkedFile(Path("target")), Path("target"));
    EXPECT_EQ(os::LinkedFile(Path("dangling")), Path("dangling"));
    EXPECT_EQ(os::LinkedFile(Path("missing")), Path("missing"));
}

// The hidden name beside is longer than the target's: for a name at the file system's limit it
// is shortened, and the file is still replaced through it.
TEST_F(ReplaceFileTest, NamesUpToTheLimitAreReplacedThroughAFileBeside) {
    const long limit = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 16);
    // With a limit of 255, the lengths are 247, 248, 254 and 255. All of them are close enough to
    // the limit that the longer hidden name must be shortened.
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
        // A new inode shows the write went through a file beside the target and a rename, not in
        // place.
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
    // With umask 027, the result is 0666 & ~027 = 0640. umask returns the previous mask, so saved
    // holds the process's own value to restore.
    const mode_t saved = ::umask(027);
    EXPECT_EQ(os::NewFileMode(), 0640u);
    ::umask(0);
    EXPECT_EQ(os::NewFileMode(), 0666u);
    ::umask(saved);
    EXPECT_EQ(os::NewFileMode(), 0666u & ~saved);
}

}  // namespace
