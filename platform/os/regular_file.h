#pragma once
/// @file
/// Opening a file to read that must be a regular file: the data files and the settings and key
/// files. Anything else at the name (a named pipe, a device, a folder) is never opened, and the
/// file is opened without waiting, so nothing in its place can hold the program up.

#include <sys/stat.h>

#include <string>

namespace os {

/// What stands at the name.
enum class Found {
    Regular,  ///< a regular file, now open
    Missing,  ///< nothing, or no folder on the way to it
    Folder,
    Link,    ///< a symbolic link, where links are not followed
    Other,   ///< a named pipe, a socket, a device
    Failed,  ///< it could not be looked at or opened; errno tells why
};

struct OpenedFile {
    Found found = Found::Failed;
    int fd = -1;          ///< open for reading when found is Regular; the caller closes it
    struct stat info {};  ///< what was found, where it could be looked at
};

/// Opens the regular file at @p path to read (close-on-exec). With @p followLinks false a
/// symbolic link at the name is never followed.
OpenedFile OpenRegularToRead(const std::string& path, bool followLinks = true);

}  // namespace os
