#include "form_main.h"
#include "program_entry.h"

int main(int argc, char** argv) {
    return devicecontrols::RunProgram(
        argc, argv, "Plotwick", [](d2xx::Driver& driver, os::Clock& clock) {
            return std::make_unique<plotwick::TFormMain>(driver, clock);
        });
}
