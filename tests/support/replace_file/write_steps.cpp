// The steps of writing a file, seen at the system calls that make them: the test program links
// mkostemp, fsync, rename, link, open and posix_fallocate wrapped (ld --wrap), and these wrappers
// report each step or fail it.

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace_file_testing.h"

namespace {

os::testing::WriteHook writeHook = nullptr;
// The errno that each step fails with, 0 where it succeeds.
int failingErrors[static_cast<int>(os::testing::WriteStep::Reserved) + 1] = {};

void Reached(os::testing::WriteStep step) {
    if (writeHook != nullptr) writeHook(step);
}

// True, with errno set, when the call that would reach the step is to fail.
bool Fails(os::testing::WriteStep step) {
    const int error = failingErrors[static_cast<int>(step)];
    if (error == 0) return false;
    errno = error;
    return true;
}

}  // namespace

namespace os::testing {

void SetWriteHook(WriteHook hook) {
    writeHook = hook;
}

void SetFailingStep(WriteStep step, int error) {
    failingErrors[static_cast<int>(step)] = error;
}

}  // namespace os::testing

extern "C" {

int __real_mkostemp(char* pattern, int flags);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __real_link(const char* from, const char* to);
int __real_open(const char* path, int flags, ...);
int __real_posix_fallocate(int fd, off_t offset, off_t length);

// The file beside the target is made.
int __wrap_mkostemp(char* pattern, int flags) {
    if (Fails(os::testing::WriteStep::TempCreated)) return -1;
    const int fd = __real_mkostemp(pattern, flags);
    if (fd >= 0) Reached(os::testing::WriteStep::TempCreated);
    return fd;
}

// The bytes are written; the sync of the file follows. Or the folder is open; its sync follows.
int __wrap_fsync(int fd) {
    struct stat info {};
    const bool looked = fstat(fd, &info) == 0;
    if (looked && S_ISREG(info.st_mode)) {
        Reached(os::testing::WriteStep::TempWritten);
        if (Fails(os::testing::WriteStep::TempSynced)) return -1;
        return __real_fsync(fd);
    }
    if (looked && S_ISDIR(info.st_mode)) {
        if (Fails(os::testing::WriteStep::FolderSynced)) return -1;
        const int result = __real_fsync(fd);
        if (result == 0) Reached(os::testing::WriteStep::FolderSynced);
        return result;
    }
    return __real_fsync(fd);
}

// Only the opening of a folder is a step: the write opens its folder to sync it.
int __wrap_open(const char* path, int flags, ...) {
    int mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, int);
        va_end(rest);
    }
    const bool folder = (flags & O_DIRECTORY) != 0 && (flags & O_TMPFILE) != O_TMPFILE;
    if (folder && Fails(os::testing::WriteStep::FolderOpened)) return -1;
    const int fd = __real_open(path, flags, mode);
    if (folder && fd >= 0) Reached(os::testing::WriteStep::FolderOpened);
    return fd;
}

// A file written in place gets room for its new length; the reserve gives its error back.
int __wrap_posix_fallocate(int fd, off_t offset, off_t length) {
    if (Fails(os::testing::WriteStep::Reserved)) return errno;
    const int result = __real_posix_fallocate(fd, offset, length);
    if (result == 0) Reached(os::testing::WriteStep::Reserved);
    return result;
}

// The file is synced and closed; then it replaces the target.
int __wrap_rename(const char* from, const char* to) {
    Reached(os::testing::WriteStep::TempSynced);
    if (Fails(os::testing::WriteStep::Renamed)) return -1;
    const int result = __real_rename(from, to);
    if (result == 0) Reached(os::testing::WriteStep::Renamed);
    return result;
}

// The file is synced and closed; then it takes the target's name, which must be free.
int __wrap_link(const char* from, const char* to) {
    Reached(os::testing::WriteStep::TempSynced);
    if (Fails(os::testing::WriteStep::Renamed)) return -1;
    const int result = __real_link(from, to);
    if (result == 0) Reached(os::testing::WriteStep::Renamed);
    return result;
}

}  // extern "C"
