#pragma once
/// @file
/// Unique, empty temporary files in the user's temporary directory.

#include <string>

namespace os {

/// The user's temporary directory: $TMPDIR when set and not empty, else /tmp. No trailing "/".
std::string TempDirectory();

/// Creates a new, empty file with a unique name beginning with `prefix` in TempDirectory(),
/// readable and writable by the user only (mode 0600), and returns its path. Returns an empty
/// string when the directory is missing or refuses the file.
std::string MakeTempFile(const std::string& prefix = "vln");

/// Deletes a file when it goes out of scope (nothing for an empty path).
class TempFileRemover {
  public:
    explicit TempFileRemover(std::string path = {}) : path_(std::move(path)) {}
    ~TempFileRemover();
    TempFileRemover(const TempFileRemover&) = delete;
    TempFileRemover& operator=(const TempFileRemover&) = delete;

    const std::string& path() const { return path_; }
    /// Deletes the file now, if any; the remover then holds nothing.
    void remove();

  private:
    std::string path_;
};

}  // namespace os
