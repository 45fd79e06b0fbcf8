// The steps of replacing a file, seen at the system calls that make them: the test program links
// mkostemp, fsync, rename and link wrapped (ld --wrap), and these wrappers report each step or
// fail it.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace_file_testing.h"

namespace {

os::testing::WriteHook writeHook = nullptr;
os::testing::WriteStep failingStep = os::testing::WriteStep::TempCreated;
int failingError = 0;

void Reached(os::testing::WriteStep step) {
    if (writeHook != nullptr) writeHook(step);
}

// True, with errno set, when the call that would reach the step is to fail.
bool Fails(os::testing::WriteStep step) {
    if (failingError == 0 || step != failingStep) return false;
    errno = failingError;
    return true;
}

}  // namespace

namespace os::testing {

void SetWriteHook(WriteHook hook) {
    writeHook = hook;
}

void SetFailingStep(WriteStep step, int error) {
    failingStep = step;
    failingError = error;
}

}  // namespace os::testing

extern "C" {

int __real_mkostemp(char* pattern, int flags);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __real_link(const char* from, const char* to);

// The file beside the target is made.
int __wrap_mkostemp(char* pattern, int flags) {
    if (Fails(os::testing::WriteStep::TempCreated)) return -1;
    const int fd = __real_mkostemp(pattern, flags);
    if (fd >= 0) Reached(os::testing::WriteStep::TempCreated);
    return fd;
}

// The bytes are written; the sync of the file follows. A folder's sync is no step.
int __wrap_fsync(int fd) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        Reached(os::testing::WriteStep::TempWritten);
        if (Fails(os::testing::WriteStep::TempSynced)) return -1;
    }
    return __real_fsync(fd);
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
