/*
 * Supplies the fixture that drives the main window through scripted seams. The clock starts at
 * 10:00:00 on 1 March 2024 with default format settings. Each tick scripts counts on counter 0,
 * moves the clock 3000 ms and calls the count timer handler directly.
 */
#include "graph_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>

#include "controls.h"
#include "rtl.h"
#include "text.h"

namespace graph_test {

rtl::TDateTime March1At(int hour, int minute, int second) {
    return rtl::EncodeDate(2024, 3, 1) + rtl::EncodeTime(hour, minute, second, 0);
}

GraphTest::GraphTest() {
    ui::testing::application();
    rtl::setFormatSettings(rtl::FormatSettings{});
    seams.clock.setNow(March1At(10, 0, 0));
}

GraphTest::~GraphTest() {
    window.reset();
}

std::string GraphTest::ConfigHome() const {
    return home_.configHome().string();
}

std::string GraphTest::DataHome() const {
    return home_.dataHome().string();
}

void GraphTest::Start() {
    window = std::make_unique<plotwick::TFormMain>(seams.driver, seams.services());
}

// On failure, ASSERT_TRUE ends only this helper, so the caller's later expectations still run.
void GraphTest::Tick(std::uint32_t counts) {
    seams.driver.bridge(0).scriptedCounts.push_back(counts);
    seams.clock.advance(3000);
    ASSERT_TRUE(Connected());
    window->CountTimerTimer();
}

// Two counters keep the window from connecting on start. That lets the unit be set on both the
// settings record and the combo box before the connect click.
void GraphTest::ConnectInUnit(int unit) {
    seams.driver.addBridge(CounterBridge(3));
    seams.driver.addBridge(CounterBridge(4));
    Start();
    window->settingsRecord().UnitsIndex = unit;
    Form().ValUnits->setItemIndex(unit);
    Form().OpenCloseDevice->click();
    ASSERT_TRUE(Connected());
}

// Reads a label, combo box or edit. Any other widget gives an empty string.
std::string GraphTest::Text(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) return ui::fromQString(label->text());
    if (auto* box = qobject_cast<const ui::ComboBox*>(widget)) return box->text();
    if (auto* edit = qobject_cast<const ui::Edit*>(widget)) return edit->ansiText();
    return {};
}

std::string GraphTest::Caption(const QAbstractButton* button) {
    return ui::fromQString(button->text());
}

std::string GraphTest::Reading() {
    return Text(Form().ValReading);
}

}  // namespace graph_test
