// The text of the device information box.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counter.h"
#include "device_controls.h"
#include "manual_clock.h"
#include "rtl.h"
#include "simulated.h"

namespace {

// Fields are set directly without opening a device. Format settings are reset in both the
// constructor and the destructor, so a comma setting from one test does not reach the next.
class DeviceInfoTextTest : public ::testing::Test {
  protected:
    DeviceInfoTextTest() {
        rtl::setFormatSettings(rtl::FormatSettings{});
        counter.info.model = "USB-QX770";
        counter.info.serialNumber = "VN3A0042";
        counter.info.portName = "COM3";
        counter.rangeMax = 1000;
        counter.sensitivity = 600.0;
        counter.deadTime = 90 * 0.000001;
        counter.detects = 0x84;
        counter.accuracy = 15;
    }
    ~DeviceInfoTextTest() override { rtl::setFormatSettings(rtl::FormatSettings{}); }

    /// The box's lines, split at the line feeds.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        const std::string text = devicecontrols::DeviceInfoText(counter);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        lines.push_back(text.substr(start));
        return lines;
    }

    os::ManualClock clock;
    d2xx::SimulatedDriver driver{clock};
    TCounter counter{driver, clock};
};

TEST_F(DeviceInfoTextTest, ShowsEveryFieldInItsLine) {
    EXPECT_EQ(devicecontrols::DeviceInfoText(counter),
              "Model:\t\t\tUSB-QX770"
              "\nSerial Number:\t\tVN3A0042"
              "\nCOM Port:\t\tCOM3"
              "\nRange:\t\t\t0 - 1000 mR/hr"
              "\nSensitivity:\t\t600 cpm/mR/hr"
              "\nDead Time:\t\t90 \xB5S"
              "\nDetects:\t\t GAMMA"
              "\nAccuracy:\t\t\xB1"
              "15%");
}

// Bits 0x01–0x10 name alpha, beta, gamma, x-ray and neutron in that order, and higher bits add
// nothing. The first name follows a space, and later names follow ", ". With no known bit set, the
// line ends after its tabs.
TEST_F(DeviceInfoTextTest, ListsTheDetectedKinds) {
    const std::vector<std::pair<std::uint8_t, std::string>> cases = {
        {0x00, "Detects:\t\t"},
        {0x80, "Detects:\t\t"},
        {0xE0, "Detects:\t\t"},
        {0x01, "Detects:\t\t ALPHA"},
        {0x07, "Detects:\t\t ALPHA, BETA, GAMMA"},
        {0x18, "Detects:\t\t XRAY, NEUTRON"},
        {0x1F, "Detects:\t\t ALPHA, BETA, GAMMA, XRAY, NEUTRON"},
    };
    for (const auto& [detects, line] : cases) {
        counter.detects = detects;
        EXPECT_EQ(Lines().at(6), line) << int(detects);
    }
}

// The accuracy is printed as a signed integer after its symbol, so a negative value keeps its
// minus sign.
TEST_F(DeviceInfoTextTest, ShowsANegativeAccuracyWithItsSign) {
    counter.accuracy = -10;
    EXPECT_EQ(Lines().at(7), "Accuracy:\t\t\xB1-10%");
}

// The dead time in seconds is shown times 1e6 as a whole number of microseconds.
TEST_F(DeviceInfoTextTest, ShowsTheDeadTimeInMicroseconds) {
    const std::vector<std::pair<int, std::string>> cases = {{90, "Dead Time:\t\t90 \xB5S"},
                                                            {0, "Dead Time:\t\t0 \xB5S"},
                                                            {255, "Dead Time:\t\t255 \xB5S"}};
    for (const auto& [microseconds, line] : cases) {
        counter.deadTime = microseconds * 0.000001;
        EXPECT_EQ(Lines().at(5), line) << microseconds;
    }
}

// 1234×60×0.01 = 740.4. The sensitivity uses the regional comma, while FormatValue in unit 2
// rounds 0.0325 to three places with a point.
TEST_F(DeviceInfoTextTest, TheSensitivityFollowsTheRegionalSeparatorButValuesDoNot) {
    rtl::FormatSettings comma;
    comma.decimalSeparator = ',';
    rtl::setFormatSettings(comma);
    counter.sensitivity = 1234 * 60 * 0.01;
    EXPECT_EQ(Lines().at(4), "Sensitivity:\t\t740,4 cpm/mR/hr");
    counter.units = 2;
    EXPECT_EQ(counter.FormatValue(0.0325), "0.033");
}

}  // namespace
