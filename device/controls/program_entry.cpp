/*
 * Runs either program: makes the application, installs the real seams, loads the bridge driver,
 * reporting a failure on stderr and in a message box with exit code 1, then builds, shows and runs
 * the main window under RunProtected.
 */
#include "program_entry.h"

#include <iostream>
#include <string>

#include "application.h"
#include "seams.h"

namespace devicecontrols {

int RunProgram(int argc, char** argv, const char* title, const MainWindowFactory& makeMainWindow) {
    ui::Application application(argc, argv);
    application.setApplicationTitle(title);
    ui::installRealSeams();

    std::string error;
    std::unique_ptr<d2xx::Driver> driver = d2xx::loadDriver(os::systemClock(), error);
    if (!driver) {
        std::cerr << error << '\n';
        ui::seams().boxes->showMessage(error);
        return 1;
    }
    ui::seams().driver = driver.get();

    return ui::RunProtected([&] {
        const std::unique_ptr<QWidget> window = makeMainWindow(*driver, os::systemClock());
        window->show();
        application.exec();
    });
}

}  // namespace devicecontrols
