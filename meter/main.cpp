#include "meter_window.h"
#include "program_entry.h"

int main(int argc, char** argv) {
    return devicecontrols::RunProgram(
        argc, argv, "Dialwick", [](d2xx::Driver& driver, os::Clock& clock) {
            return std::make_unique<dialwick::TFormMain>(driver, clock);
        });
}
