/*
 * Hands the shared program entry a factory that builds the meter's main window from the driver and
 * the services.
 */
#include "meter_window.h"
#include "program_entry.h"

int main(int argc, char** argv) {
    return program::RunProgram(argc, argv, program::kDialwick,
                               [](d2xx::Driver& driver, const ui::Services& services) {
                                   return std::make_unique<dialwick::TFormMain>(driver, services);
                               });
}
