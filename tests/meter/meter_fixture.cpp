/*
 * Drives the meter window through scripted seams and a scratch settings folder. Start builds the
 * window over the fixture's driver and services. Tick queues counts on bridge 0, moves the
 * scripted clock one 3000 ms period and calls the timer handler directly. The Store and Stored
 * helpers read and write the key the window loads at construction and saves at exit.
 */
#include "meter_fixture.h"

#include <QFile>
#include <QTimer>

#include "controls.h"
#include "registry.h"
#include "text.h"

namespace meter_test {
namespace {

const char* const kKeyPath = "Software\\Velnor\\Dialwick";

}  // namespace

MeterTest::MeterTest() {
    ui::testing::application();
}

MeterTest::~MeterTest() {
    // The window is destroyed first so it can still save its settings. home_ is declared after it
    // and would otherwise be destroyed before it, removing the settings folder.
    window.reset();
}

void MeterTest::Start() {
    window = std::make_unique<dialwick::TFormMain>(seams.driver, seams.services());
}

void MeterTest::Tick(std::uint32_t counts) {
    seams.driver.bridge(0).scriptedCounts.push_back(counts);
    seams.clock.advance(3000);
    // An ASSERT here ends only Tick, not the test. A tick on a stopped timer is still recorded as
    // a failure.
    ASSERT_TRUE(window->countTimer().isActive());
    window->CountTimerTimer();
}

std::string MeterTest::Reading() {
    return ui::fromQString(Form().ValReading->text());
}

bool MeterTest::Connected() {
    return window->countTimer().isActive();
}

bool MeterTest::SpeakerOn(std::size_t bridge) const {
    return seams.driver.speakerState(bridge);
}

void MeterTest::StoreInteger(const std::string& name, std::int32_t value) {
    registry::Key key;
    ASSERT_TRUE(key.OpenKey(kKeyPath, true));
    key.WriteInteger(name, value);
    key.CloseKey();
}

void MeterTest::StoreString(const std::string& name, const std::string& value) {
    registry::Key key;
    ASSERT_TRUE(key.OpenKey(kKeyPath, true));
    key.WriteString(name, value);
    key.CloseKey();
}

std::optional<std::int32_t> MeterTest::StoredInteger(const std::string& name) {
    registry::Key key;
    // Returns nullopt both when the key cannot be opened and when the value is not an integer,
    // such as UnitsIndex stored as the string "3".
    if (!key.OpenKeyReadOnly(kKeyPath) || key.GetDataType(name) != registry::DataType::Integer) {
        return std::nullopt;
    }
    return key.ReadInteger(name);
}

void MeterTest::RefuseWrites() {
    // Creates an empty file under the Velnor name, so a folder of that name cannot be made there.
    QFile blocker(QString::fromStdString((home_.configHome() / "Velnor").string()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
}

}  // namespace meter_test
