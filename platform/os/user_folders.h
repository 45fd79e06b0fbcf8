#pragma once
/// @file
/// The user's own folders for settings and data.

#include <string>

namespace os {

/// The folder an XDG variable names (an absolute path), else the user's home folder followed by
/// @p homeRelative (e.g. "/.config"); empty when neither is known.
std::string UserFolder(const char* xdgVariable, const char* homeRelative);

/// ${XDG_CONFIG_HOME:-~/.config}
inline std::string ConfigFolder() {
    return UserFolder("XDG_CONFIG_HOME", "/.config");
}
/// ${XDG_DATA_HOME:-~/.local/share}
inline std::string DataFolder() {
    return UserFolder("XDG_DATA_HOME", "/.local/share");
}

/// Makes an absolute folder and its missing parents, each new one with mode 0700. True when the
/// folder exists afterwards.
bool MakeFolders(const std::string& folder);

}  // namespace os
