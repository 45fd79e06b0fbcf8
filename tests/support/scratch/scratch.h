#pragma once
// A folder of a test's own, removed when the test ends, and environment variables pointed into it
// and given back as they were: the one way every fixture makes its throw-away files and home.

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace scratch {

/// Sets environment variables for the life of the object and restores each one, set or unset,
/// when it ends (in reverse order, so a name set twice gets its first value back).
class Environment {
  public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

  private:
    void save(const std::string& name) {
        const char* value = ::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// A new empty folder under the temporary directory, removed with all it holds at the end.
/// One that cannot be made throws std::system_error naming the folder and the reason, which
/// ends the test there: its files never go anywhere else, such as the working folder.
class Folder {
  public:
    explicit Folder(std::string_view prefix = "velnor-test") {
        const std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        std::string name = pattern;
        if (::mkdtemp(name.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(),
                                    "No throw-away folder " + pattern);
        }
        path_ = name;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (path_.empty()) return;
        // A test may have taken permissions away inside; give them back so all can go.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }
    /// Always true: a folder that cannot be made throws instead.
    bool valid() const { return !path_.empty(); }

  private:
    std::filesystem::path path_;
};

/// A throw-away home: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into a folder of its own
/// (home/, home/.config, home/.local/share, made empty) until the object ends. One that cannot
/// be made throws, as a Folder does.
class Home {
  public:
    explicit Home(std::string_view prefix = "velnor-home") : folder_(prefix) {
        std::filesystem::create_directories(configHome());
        std::filesystem::create_directories(dataHome());
        environment_.set("HOME", home().string());
        environment_.set("XDG_CONFIG_HOME", configHome().string());
        environment_.set("XDG_DATA_HOME", dataHome().string());
    }

    std::filesystem::path home() const { return folder_.path() / "home"; }
    std::filesystem::path configHome() const { return home() / ".config"; }
    std::filesystem::path dataHome() const { return home() / ".local" / "share"; }
    const Folder& folder() const { return folder_; }
    /// Always true: a home that cannot be made throws instead.
    bool valid() const { return folder_.valid(); }
    /// For further variables that should end with the home.
    Environment& environment() { return environment_; }

  private:
    Folder folder_;
    Environment environment_;
};

/// The bytes of the file at @p path; empty when there is none.
inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Whatever stands at a file's name, as a test can tell it again after a move.
inline std::string WhatIsAt(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const auto status = fs::symlink_status(path);
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
    if (fs::is_fifo(status)) return "named pipe";
    if (fs::is_regular_file(status)) return "file holding " + FileText(path);
    return fs::exists(status) ? "something else" : "nothing";
}

}  // namespace scratch
