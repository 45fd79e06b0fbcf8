// A program built as Plotwick or Dialwick is (argument "plotwick" or "dialwick"), on the emulated
// USB bus with one counter plugged in. It writes "claimed" to standard output once the window has
// connected at start-up and the kernel's serial driver is off the bridge, and, after the program
// has ended, "released" when the bridge is back with that driver and no handle is left open.

#include <cstring>
#include <iostream>
#include <memory>

#include "fake_usb.h"
#include "form_main.h"
#include "meter_window.h"
#include "program_entry.h"
#include "simulated.h"

namespace {

bool Claimed(fakeusb::BridgeId bridge) {
    return !fakeusb::kernelDriverBound(bridge) && fakeusb::openHandles(bridge) > 0;
}

bool Released(fakeusb::BridgeId bridge) {
    return fakeusb::kernelDriverBound(bridge) && fakeusb::openHandles(bridge) == 0;
}

template <typename Window>
program::MainWindowFactory Reporting(fakeusb::BridgeId bridge) {
    return [bridge](d2xx::Driver& driver, const ui::Services& services) {
        auto window = std::make_unique<Window>(driver, services);
        std::cout << (Claimed(bridge) ? "claimed" : "not claimed") << std::endl;
        return window;
    };
}

}  // namespace

int main(int argc, char** argv) {
    const bool plotwick = argc > 1 && std::strcmp(argv[1], "plotwick") == 0;
    fakeusb::BridgeSetup counter;
    counter.userArea = d2xx::SimulatedDriver::makeConfig(1000, 1234, 90, 0x87, -10, 2);
    const fakeusb::BridgeId bridge = fakeusb::plug(counter);
    const int result = plotwick ? program::RunProgram(argc, argv, program::kPlotwick,
                                                      Reporting<plotwick::TFormMain>(bridge))
                                : program::RunProgram(argc, argv, program::kDialwick,
                                                      Reporting<dialwick::TFormMain>(bridge));
    std::cout << (Released(bridge) ? "released" : "still held") << std::endl;
    return result;
}
