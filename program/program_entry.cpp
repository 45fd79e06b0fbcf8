#include "program_entry.h"

#include <iostream>
#include <string>

#include "application.h"
#include "qtboxes.h"
#include "shell.h"
#include "termination_signals.h"
#include "tone.h"

namespace program {

int RunProgram(int argc, char** argv, const ProgramIdentity& identity,
               const MainWindowFactory& makeMainWindow) {
    ui::Application application(argc, argv);
    application.setApplicationTitle(identity.title);
    SetDesktopIdentity(identity);
    // Ends every loop that runs, a modal box's as well as the main one, as Exit does. It
    // outlives the window and the driver, so that a second signal during the shutdown is no
    // more than a second request.
    const TerminationSignals termination([] { QCoreApplication::exit(0); });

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
        // A signal that came during a box of the start-up has ended that box; the main loop
        // would not know of it.
        if (!termination.received()) {
            window->show();
            application.exec();
        }
        // The main loop forgets the request when it ends; made again, it lets the boxes of the
        // shutdown pass at once.
        if (termination.received()) QCoreApplication::exit(0);
    });
    ui::Application::setErrorBoxes(nullptr);
    return exitCode;
}

}  // namespace program
