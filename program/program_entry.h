#pragma once
/// @file
/// The start-up both programs share: the application object with the program's title, desktop
/// name and icon, the real services, the counter driver, then the main window and the message
/// loop.

#include <QWidget>
#include <functional>
#include <memory>

#include "desktop_identity.h"
#include "driver.h"
#include "services.h"

namespace program {

using MainWindowFactory =
    std::function<std::unique_ptr<QWidget>(d2xx::Driver& driver, const ui::Services& services)>;

/// Runs a program: when the driver cannot be had it says why, on standard error and in a box,
/// and returns 1; otherwise it shows the main window and runs the loop, and returns 0.
///
/// SIGTERM, SIGINT and SIGHUP end it as File > Exit does, from inside any box that is open: the
/// main window is destroyed (its destructor saves the settings), then the driver, which releases
/// the bridges it holds. A box that the shutdown shows after a signal does not wait for an answer.
int RunProgram(int argc, char** argv, const ProgramIdentity& identity,
               const MainWindowFactory& makeMainWindow);

}  // namespace program
