/*
 * Runs the shared program entry for program::kPlotwick, with a factory that builds the main form
 * from the driver and services.
 */
#include "form_main.h"
#include "program_entry.h"

int main(int argc, char** argv) {
    return program::RunProgram(argc, argv, program::kPlotwick,
                               [](d2xx::Driver& driver, const ui::Services& services) {
                                   return std::make_unique<plotwick::TFormMain>(driver, services);
                               });
}
