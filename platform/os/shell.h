#pragma once
/// @file
/// Opening documents, web pages and mail links with the desktop's handler.

#include <string>

namespace os {

class Shell {
  public:
    virtual ~Shell() = default;
    /// Opens a path or address with the desktop's handler; it is passed as one argument, never
    /// through a command shell. Failures are not reported.
    virtual void open(const std::string& target) = 0;
};

/// The desktop's handler (xdg-open).
Shell& desktopShell();

}  // namespace os
