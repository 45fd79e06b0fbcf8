// Both programs start on the driver of real bridges when VELNOR_D2XX is unset; with no counter on
// the bus each window lists none and offers to search.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls.h"
#include "driver.h"
#include "fake_usb.h"
#include "form_main.h"
#include "ftdi_driver.h"
#include "meter_window.h"
#include "scratch.h"
#include "scripted.h"
#include "text.h"
#include "ui_form_main.h"
#include "ui_meter_window.h"

namespace {

using Texts = std::vector<std::string>;

struct BusCase {
    const char* name;
    std::vector<fakeusb::BridgeSetup> bridges;
};

void PrintTo(const BusCase& c, std::ostream* out) {
    *out << c.name;
}

fakeusb::BridgeSetup SerialCable() {
    fakeusb::BridgeSetup cable;
    cable.description = "FT232R USB UART";
    cable.serial = "A10KXYZ";
    return cable;
}

// What the user sees of a window's device controls.
struct DeviceControls {
    Texts listed;
    std::string shown;
    std::string button;
    bool operator==(const DeviceControls&) const = default;
};

void PrintTo(const DeviceControls& c, std::ostream* out) {
    *out << "list {";
    for (const std::string& item : c.listed) *out << " \"" << item << '"';
    *out << " }, shown \"" << c.shown << "\", button \"" << c.button << '"';
}

template <typename Form>
DeviceControls ControlsOf(Form& form) {
    DeviceControls controls;
    for (int i = 0; i < form.SelectDevice->count(); ++i)
        controls.listed.push_back(ui::fromQString(form.SelectDevice->itemText(i)));
    controls.shown = form.SelectDevice->text();
    controls.button = ui::fromQString(form.OpenCloseDevice->text());
    return controls;
}

const DeviceControls kNoneFound{{"(None Found)"}, "(None Found)", "Search for Device"};

// The driver loaded as the start-up loads it, with the bus holding the case's bridges and the
// windows' settings in a home of their own.
class StartUpTest : public ::testing::TestWithParam<BusCase> {
  protected:
    StartUpTest() {
        home_.environment().unset("VELNOR_D2XX");
        ui::testing::application();
    }

    void SetUp() override {
        ASSERT_TRUE(home_.valid());
        for (const fakeusb::BridgeSetup& bridge : GetParam().bridges) fakeusb::plug(bridge);
        std::string error;
        driver = d2xx::loadDriver(seams.clock, error);
        ASSERT_NE(dynamic_cast<d2xx::FtdiDriver*>(driver.get()), nullptr) << error;
        EXPECT_EQ(error, "");
    }

    void TearDown() override {
        driver.reset();
        EXPECT_EQ(fakeusb::liveContexts(), 0) << "a libusb session was left behind";
        fakeusb::reset();
    }

    ui::testing::ScriptedSeams seams;
    std::unique_ptr<d2xx::Driver> driver;

  private:
    scratch::Home home_{"velnor-startup"};
};

TEST_P(StartUpTest, PlotwickListsNoneFound) {
    plotwick::TFormMain window(*driver, seams.services());
    window.show();
    EXPECT_EQ(ControlsOf(window.form()), kNoneFound);
    EXPECT_FALSE(window.countTimer().isActive());
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_P(StartUpTest, DialwickListsNoneFound) {
    dialwick::TFormMain window(*driver, seams.services());
    window.show();
    EXPECT_EQ(ControlsOf(window.form()), kNoneFound);
    EXPECT_FALSE(window.countTimer().isActive());
    EXPECT_TRUE(seams.boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Bus, StartUpTest,
                         ::testing::Values(BusCase{"Empty", {}},
                                           BusCase{"SerialCableOnly", {SerialCable()}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
