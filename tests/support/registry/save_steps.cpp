// The steps of a key file's save, seen at the system calls that make them: the test program
// links mkostemp, fsync and rename wrapped (ld --wrap), and these wrappers report each step.

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "registry_testing.h"

namespace {

registry::testing::SaveHook saveHook = nullptr;

void Reached(registry::testing::SaveStep step) {
    if (saveHook != nullptr) saveHook(step);
}

}  // namespace

namespace registry::testing {

void SetSaveHook(SaveHook hook) {
    saveHook = hook;
}

}  // namespace registry::testing

extern "C" {

int __real_mkostemp(char* pattern, int flags);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);

// The temporary file is made.
int __wrap_mkostemp(char* pattern, int flags) {
    const int fd = __real_mkostemp(pattern, flags);
    if (fd >= 0) Reached(registry::testing::SaveStep::TempCreated);
    return fd;
}

// The text is written; the sync of the temporary file follows. A folder's sync is no step.
int __wrap_fsync(int fd) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        Reached(registry::testing::SaveStep::TempWritten);
    }
    return __real_fsync(fd);
}

// The temporary file is synced and closed; then it replaces the key's file.
int __wrap_rename(const char* from, const char* to) {
    Reached(registry::testing::SaveStep::TempSynced);
    const int result = __real_rename(from, to);
    if (result == 0) Reached(registry::testing::SaveStep::Renamed);
    return result;
}

}  // extern "C"
