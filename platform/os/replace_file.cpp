#include "replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace os {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Unlinks a file without letting the unlink change errno.
void RemoveQuietly(const std::string& path) {
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
}

// Some file systems cannot sync a folder and say so with EINVAL; what was renamed stands. So it
// does in a folder that the user may search and write but not read: it cannot be opened to be
// synced, and the rename is as lasting as the file system makes it by itself.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

// The pattern of the hidden file beside the target: ".<name>.XXXXXX", with the name cut so that
// the whole fits the folder's limit on names.
std::string BesidePattern(const std::string& path) {
    constexpr std::string_view kSuffix = ".XXXXXX";
    const std::string folder = FolderOf(path);
    std::string name = NameOf(path);
    const std::size_t added = 1 + kSuffix.size();
    if (name.size() + added > _POSIX_NAME_MAX) {
        const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        const std::size_t most = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
        if (name.size() + added > most) name.resize(most > added ? most - added : 0);
    }
    return folder + "/." + name + std::string(kSuffix);
}

// Only a folder whose permissions refuse a new file leaves the target to be written in place;
// anything else that keeps the file beside from being made fails the write.
bool RefusedByPermissions(int error) {
    return error == EACCES || error == EPERM;
}

// Writes the bytes to a new synced file beside the target; its path goes into `temp`.
Replaced WriteBeside(const std::string& path, std::string_view bytes, mode_t mode,
                     std::string& temp) {
    temp = BesidePattern(path);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return RefusedByPermissions(errno) ? Replaced::NoFileBeside : Replaced::Failed;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    errno = ok ? errno : saved;
    if (!ok || !closed) {
        RemoveQuietly(temp);
        return Replaced::Failed;
    }
    return Replaced::Yes;
}

}  // namespace

Replaced ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temp;
    const Replaced written = WriteBeside(path, bytes, mode, temp);
    if (written != Replaced::Yes) return written;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        RemoveQuietly(temp);
        return Replaced::Failed;
    }
    return SyncFolder(FolderOf(path)) ? Replaced::Yes : Replaced::NotLasting;
}

bool CreateFileOnce(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temp;
    if (WriteBeside(path, bytes, mode, temp) != Replaced::Yes) return false;
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    RemoveQuietly(temp);
    if (!linked) return false;
    return SyncFolder(FolderOf(path));
}

bool WriteInPlace(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto fail = [fd] {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail();
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return fail();
    }
    // Only the growth needs new room: the old length's blocks are the file's already. (The C
    // library's stand-in for file systems without a reserve of their own would have to read them
    // back, which a file opened for writing only cannot.)
    const off_t oldLength = info.st_size;
    const auto newLength = static_cast<off_t>(bytes.size());
    if (newLength > oldLength) {
        int reserved = 0;
        do {
            reserved = ::posix_fallocate(fd, oldLength, newLength - oldLength);
        } while (reserved == EINTR);
        if (reserved != 0) {
            // A reserve cut short may have lengthened the file: it gets its old length back.
            struct stat now {};
            if (::fstat(fd, &now) == 0 && now.st_size != oldLength) {
                [[maybe_unused]] const int cut = ::ftruncate(fd, oldLength);
            }
            errno = reserved;
            return fail();
        }
    }
    if (!WriteAll(fd, bytes) || ::ftruncate(fd, newLength) != 0 || ::fsync(fd) != 0) {
        return fail();
    }
    return ::close(fd) == 0;
}

std::string LinkedFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

mode_t NewFileMode() {
    // The umask can only be read without changing it through /proc; setting it and back would
    // let another thread create a file under the wrong one.
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask & 07777;
}

}  // namespace os
