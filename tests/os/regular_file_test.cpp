// Opening a file that must be a regular file, on real files, folders, pipes and links, also when
// the name changes hands between the look at it and its opening.
#include "regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "scratch.h"

namespace fs = std::filesystem;

// The test program links open and fstat wrapped (ld --wrap): a test can change what stands at a
// name just before it is opened, and make the look at an opened file fail.
namespace {

std::string changeBeforeOpening;  // the name whose next opening runs the change first
std::function<void()> changeAtOpening;
int fstatError = 0;  // the errno of every fstat while not 0

}  // namespace

namespace os {

void PrintTo(Found found, std::ostream* out) {
    const char* const names[] = {"Regular", "Missing", "Folder", "Link", "Other", "Failed"};
    *out << names[static_cast<int>(found)];
}

}  // namespace os

extern "C" {

int __real_open(const char* path, int flags, ...);
int __real_fstat(int fd, struct stat* info);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if (changeAtOpening && path == changeBeforeOpening) std::exchange(changeAtOpening, nullptr)();
    return __real_open(path, flags, mode);
}

int __wrap_fstat(int fd, struct stat* info) {
    if (fstatError != 0) {
        errno = fstatError;
        return -1;
    }
    return __real_fstat(fd, info);
}

}  // extern "C"

namespace {

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
    return text;
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// What can stand at a name, made in the folder @p at.
using Make = std::function<void(const fs::path& at)>;

Make File(std::string text) {
    return [text](const fs::path& at) {
        fs::create_directories(at.parent_path());
        Write(at, text);
    };
}
Make Folder() {
    return [](const fs::path& at) { fs::create_directory(at); };
}
Make Pipe() {
    return [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
}
Make Link(std::string target) {
    return [target](const fs::path& at) { fs::create_symlink(target, at); };
}
Make Nothing() {
    return [](const fs::path&) {};
}
// Whatever stands at the name goes, and @p next takes its place.
Make Replaced(Make next) {
    return [next](const fs::path& at) {
        fs::remove_all(at);
        next(at);
    };
}
// No descriptor is left to open a file with (the test puts the limit back).
Make NoDescriptorLeft() {
    return [](const fs::path&) {
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);  // the soft limit only: it goes back up
        ::setrlimit(RLIMIT_NOFILE, &limit);
    };
}

TEST(OpenRegularToRead, OpensRegularFilesOnlyAndTellsWhatElseStandsThere) {
    struct Case {
        const char* name;
        std::string path;  // in the case's own folder, where "file" holds "old"
        Make atLook;       // what stands at the path when it is looked at
        Make atOpening;    // what changes just before it is opened
        bool followLinks;
        os::Found found;
        int error = 0;           // errno, when it failed
        std::string holds = {};  // what the file opened reads
        int fstatError = 0;
    };
    const std::string tooLong(NAME_MAX + 1, 'n');
    const Case cases[] = {
        {"a regular file", "it", File("1.0"), nullptr, true, os::Found::Regular, 0, "1.0"},
        {"an empty file, links not followed", "it", File(""), nullptr, false, os::Found::Regular, 0,
         ""},
        {"nothing", "it", Nothing(), nullptr, true, os::Found::Missing},
        {"no folder on the way", "absent/it", Nothing(), nullptr, true, os::Found::Missing},
        {"a file on the way", "file/it", Nothing(), nullptr, true, os::Found::Missing},
        {"a folder", "it", Folder(), nullptr, true, os::Found::Folder},
        {"a named pipe without a writer", "it", Pipe(), nullptr, true, os::Found::Other},
        {"a device", "/dev/null", Nothing(), nullptr, true, os::Found::Other},
        {"a link to a file, followed", "it", Link("file"), nullptr, true, os::Found::Regular, 0,
         "old"},
        {"a link to a file, not followed", "it", Link("file"), nullptr, false, os::Found::Link},
        {"a link to nothing, followed", "it", Link("absent"), nullptr, true, os::Found::Missing},
        {"a link to nothing, not followed", "it", Link("absent"), nullptr, false, os::Found::Link},
        {"a link to itself, followed", "it", Link("it"), nullptr, true, os::Found::Failed, ELOOP},
        {"a name too long", tooLong, Nothing(), nullptr, true, os::Found::Failed, ENAMETOOLONG},
        {"no descriptor left", "it", File("1.0"), NoDescriptorLeft(), true, os::Found::Failed,
         EMFILE},
        {"the opened file cannot be looked at", "it", File("1.0"), nullptr, true, os::Found::Failed,
         EIO, "", EIO},
        // The name changes hands between the look and the opening.
        {"removed", "it", File("1.0"), Replaced(Nothing()), true, os::Found::Missing},
        {"its folder replaced by a file", "sub/it", File("1.0"),
         [](const fs::path& at) {
             fs::remove_all(at.parent_path());
             Write(at.parent_path(), "a file");
         },
         true, os::Found::Missing},
        {"replaced by another file", "it", File("1.0"), Replaced(File("2.0")), true,
         os::Found::Regular, 0, "2.0"},
        {"replaced by a folder", "it", File("1.0"), Replaced(Folder()), true, os::Found::Folder},
        {"replaced by a named pipe", "it", File("1.0"), Replaced(Pipe()), true, os::Found::Other},
        {"replaced by a link to a file, followed", "it", File("1.0"), Replaced(Link("file")), true,
         os::Found::Regular, 0, "old"},
        {"replaced by a link to a file, not followed", "it", File("1.0"), Replaced(Link("file")),
         false, os::Found::Link},
        {"replaced by a link to a pipe, followed", "it", File("1.0"),
         [](const fs::path& at) {
             Pipe()(at.parent_path() / "pipe");
             Replaced(Link("pipe"))(at);
         },
         true, os::Found::Other},
        {"replaced by a link to itself, followed", "it", File("1.0"), Replaced(Link("it")), true,
         os::Found::Failed, ELOOP},
    };
    const scratch::Folder folder{"velnor-regular"};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = folder.path() / std::to_string(++number);
        fs::create_directories(dir);
        Write(dir / "file", "old");
        const fs::path path = dir / c.path;
        c.atLook(path);

        rlimit descriptors{};
        ::getrlimit(RLIMIT_NOFILE, &descriptors);
        const int openBefore = OpenDescriptors();
        if (c.atOpening) {
            changeBeforeOpening = path.string();
            changeAtOpening = [&] { c.atOpening(path); };
        }
        fstatError = c.fstatError;
        errno = 0;
        const os::OpenedFile file = os::OpenRegularToRead(path.string(), c.followLinks);
        const int error = errno;
        fstatError = 0;
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
        EXPECT_FALSE(changeAtOpening) << "the change was never made";
        changeAtOpening = nullptr;

        EXPECT_EQ(file.found, c.found);
        if (c.found == os::Found::Failed) {
            EXPECT_EQ(error, c.error) << std::strerror(error);
        }
        if (c.found == os::Found::Regular) {
            ASSERT_GE(file.fd, 0);
            EXPECT_EQ(ReadAll(file.fd), c.holds);
            EXPECT_EQ(file.info.st_size, static_cast<off_t>(c.holds.size()));
            EXPECT_EQ(fcntl(file.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
            ::close(file.fd);
        } else {
            EXPECT_EQ(file.fd, -1);
        }
        // What was found is described as it was found, after any change.
        if (c.found == os::Found::Folder) {
            EXPECT_TRUE(S_ISDIR(file.info.st_mode));
        }
        if (c.found == os::Found::Other) {
            EXPECT_FALSE(S_ISREG(file.info.st_mode));
        }
        EXPECT_EQ(OpenDescriptors(), openBefore) << "a descriptor was left open";
    }
}

}  // namespace
