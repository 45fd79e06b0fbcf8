#include <iostream>
#include <memory>
#include <string>

#include "application.h"
#include "clock.h"
#include "driver.h"
#include "form_main.h"
#include "seams.h"

int main(int argc, char** argv) {
    ui::Application application(argc, argv);
    application.setApplicationTitle("Plotwick");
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
        plotwick::TFormMain window(*driver, os::systemClock());
        window.show();
        application.exec();
    });
}
