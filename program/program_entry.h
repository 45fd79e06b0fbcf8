#pragma once
/// @file
/// The start-up both programs share: the application object with the program's title, the real
/// services, the counter driver, then the main window and the message loop.

#include <QWidget>
#include <functional>
#include <memory>

#include "driver.h"
#include "services.h"

namespace program {

using MainWindowFactory =
    std::function<std::unique_ptr<QWidget>(d2xx::Driver& driver, const ui::Services& services)>;

/// Runs a program: when the driver cannot be had it says why, on standard error and in a box,
/// and returns 1; otherwise it shows the main window and runs the loop, and returns 0.
int RunProgram(int argc, char** argv, const char* title, const MainWindowFactory& makeMainWindow);

}  // namespace program
