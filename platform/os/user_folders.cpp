/*
 * Finds the user's settings or data folder from an absolute XDG variable, then $HOME, then the
 * password database. MakeFolders creates a path one component at a time.
 */
#include "user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace os {

std::string UserFolder(const char* xdgVariable, const char* homeRelative) {
    const char* named = std::getenv(xdgVariable);
    if (named != nullptr && named[0] == '/') return named;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + homeRelative;
    const passwd* user = getpwuid(getuid());
    if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
        return std::string(user->pw_dir) + homeRelative;
    }
    return {};
}

bool MakeFolders(const std::string& folder) {
    // The search starts at index 1 so a leading "/" yields no empty prefix; "/a/b" tries "/a",
    // then "/a/b" on the npos pass.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0) {
            struct stat info {};
            // An existing prefix passes only if stat confirms it is a directory.
            if (errno != EEXIST || stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                return false;
            }
        }
        if (slash == std::string::npos) return true;
    }
}

}  // namespace os
