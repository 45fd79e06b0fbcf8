#pragma once
/// @file
/// Opening documents, web pages and mail links with the desktop's handler.

#include <iosfwd>
#include <string>

namespace os {

class Shell {
  public:
    virtual ~Shell() = default;
    /// Opens a path or address with the desktop's handler; it is passed as one argument, never
    /// through a command shell. A failure shows nothing in the program's windows.
    virtual void open(const std::string& target) = 0;
};

/// Hands each target to an opener program, started on its own with the target as its one
/// argument. When the opener cannot be started, the reason is written to the report stream;
/// what the opener does with the target after that is its own business.
class OpenerShell : public Shell {
  public:
    /// @param opener program name (looked up in PATH) or path
    /// @param report where a failed start is described; null: standard error
    explicit OpenerShell(std::string opener, std::ostream* report = nullptr);
    void open(const std::string& target) override;

  private:
    std::string opener_;
    std::ostream* report_;
};

/// The desktop's handler: xdg-open, which reports on standard error when it cannot be started.
Shell& desktopShell();

}  // namespace os
