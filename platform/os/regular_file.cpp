#include "regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace os {
namespace {

Found Kind(mode_t mode) {
    if (S_ISREG(mode)) return Found::Regular;
    if (S_ISDIR(mode)) return Found::Folder;
    if (S_ISLNK(mode)) return Found::Link;
    return Found::Other;
}

}  // namespace

OpenedFile OpenRegularToRead(const std::string& path, bool followLinks) {
    OpenedFile file;
    const int looked =
        followLinks ? ::stat(path.c_str(), &file.info) : ::lstat(path.c_str(), &file.info);
    if (looked != 0) {
        file.found = errno == ENOENT || errno == ENOTDIR ? Found::Missing : Found::Failed;
        return file;
    }
    file.found = Kind(file.info.st_mode);
    if (file.found != Found::Regular) return file;

    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // Gone since it was looked at, or a link put in its place; a loop of links is a failure
        // where links are followed.
        file.found = errno == ENOENT || errno == ENOTDIR ? Found::Missing
                     : errno == ELOOP && !followLinks    ? Found::Link
                                                         : Found::Failed;
        return file;
    }
    // The name may have changed hands since it was looked at.
    if (::fstat(fd, &file.info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        file.found = Found::Failed;
        return file;
    }
    file.found = Kind(file.info.st_mode);
    if (file.found != Found::Regular) {
        ::close(fd);
        return file;
    }
    file.fd = fd;
    return file;
}

}  // namespace os
