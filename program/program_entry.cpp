#include "program_entry.h"

#include <iostream>
#include <string>

#include "application.h"
#include "qtboxes.h"
#include "shell.h"
#include "tone.h"

namespace program {

int RunProgram(int argc, char** argv, const char* title, const MainWindowFactory& makeMainWindow) {
    ui::Application application(argc, argv);
    application.setApplicationTitle(title);
    ui::QtBoxes boxes;
    ui::QtFileDialogs dialogs;
    const ui::Services services{boxes, dialogs, os::desktopShell(), os::soundTone(),
                                os::systemClock()};
    ui::Application::setErrorBoxes(&boxes);

    std::string error;
    std::unique_ptr<d2xx::Driver> driver = d2xx::loadDriver(services.clock, error);
    if (!driver) {
        std::cerr << error << '\n';
        boxes.showMessage(error);
        ui::Application::setErrorBoxes(nullptr);
        return 1;
    }

    const int exitCode = ui::RunProtected([&] {
        const std::unique_ptr<QWidget> window = makeMainWindow(*driver, services);
        window->show();
        application.exec();
    });
    ui::Application::setErrorBoxes(nullptr);
    return exitCode;
}

}  // namespace program
