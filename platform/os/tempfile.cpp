/*
 * Builds temporary file paths under $TMPDIR or /tmp and creates each file with mkstemp, closing
 * the descriptor at once so only the name is returned. TempFileRemover deletes such a path when it
 * is destroyed or asked to.
 */
#include "tempfile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace os {

std::string TempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string MakeTempFile(const std::string& prefix) {
    std::string pattern = TempDirectory() + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp replaces the XXXXXX in place, which is why it gets a writable, NUL-terminated copy.
    const int fd = mkstemp(name.data());
    if (fd < 0) return {};
    close(fd);
    return std::string(name.data());
}

TempFileRemover::~TempFileRemover() {
    remove();
}

void TempFileRemover::remove() {
    if (!path_.empty()) std::remove(path_.c_str());
    path_.clear();
}

}  // namespace os
