#pragma once
/// @file
/// Writing a file so that a crash at any moment leaves the old file or the new one, whole: the
/// bytes go to a new file beside the target, which is synced, then renamed over the target (or
/// linked to its name), and the folder is synced. Where no file can be made beside, a file can
/// be written in place without ever losing its old bytes for want of room.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace os {

/// How ReplaceFile() went.
enum class Replaced {
    Yes,           ///< the file at the path holds the bytes, on disk; the folder is synced
                   ///< unless the user may not open it (search and write without read)
    NoFileBeside,  ///< the folder's permissions refuse a new file; the target was not touched
    Failed,        ///< making, writing, syncing or renaming the file beside failed (a full disk,
                   ///< a quota, a missing folder...); the target was not touched
    NotLasting,    ///< the target was replaced but syncing the folder failed
};

/// Replaces the file at @p path with @p bytes: they are written to a hidden file beside it
/// (".<name>.XXXXXX", the name shortened to fit the file system's limit) with @p mode, synced,
/// renamed over @p path, and the folder is synced. A symbolic link at @p path is replaced, not
/// followed. errno tells why when the result is not Yes; the file beside is gone then.
Replaced ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

/// Makes the file at @p path with @p bytes in the same way, but never replaces a file that is
/// there already: the synced file beside is linked to the name, which fails with errno EEXIST
/// when it is taken. True when the new file is in place and the folder synced.
bool CreateFileOnce(const std::string& path, std::string_view bytes, mode_t mode);

/// Writes @p bytes over the regular file at @p path, in place, for a folder that refuses a new
/// file beside it. Room for the new length is reserved before a byte changes, so a full disk or
/// a quota fails the write with the old bytes as they were; then the bytes are written from the
/// start, the file is cut to their length and synced. False, with errno telling why, when the
/// name holds no regular file that may be written or any step fails; a failure while writing
/// leaves the file part new, part old.
bool WriteInPlace(const std::string& path, std::string_view bytes);

/// The file that a symbolic link at @p path leads to, through any further links; @p path itself
/// when it is no link, or a link that leads nowhere.
std::string LinkedFile(const std::string& path);

/// The mode that a new file opened with 0666 gets under the process's umask.
mode_t NewFileMode();

}  // namespace os
