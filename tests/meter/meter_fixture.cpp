#include "meter_fixture.h"

#include <QFile>
#include <QTimer>
#include <cstdlib>

#include "controls.h"
#include "registry.h"
#include "text.h"

namespace meter_test {
namespace {

const char* const kKeyPath = "Software\\Velnor\\Dialwick";

}  // namespace

MeterTest::MeterTest() {
    ui::testing::application();
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) previousConfigHome_ = previous;
    setenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit().constData(), 1);
}

MeterTest::~MeterTest() {
    window.reset();
    if (previousConfigHome_) {
        setenv("XDG_CONFIG_HOME", previousConfigHome_->c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

void MeterTest::Start() {
    window = std::make_unique<dialwick::TFormMain>(seams.driver, seams.services());
}

void MeterTest::Tick(std::uint32_t counts) {
    seams.driver.bridge(0).scriptedCounts.push_back(counts);
    seams.clock.advance(3000);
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
    if (!key.OpenKeyReadOnly(kKeyPath) || key.GetDataType(name) != registry::DataType::Integer) {
        return std::nullopt;
    }
    return key.ReadInteger(name);
}

void MeterTest::RefuseWrites() {
    QFile blocker(configHome_.filePath("Velnor"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
}

}  // namespace meter_test
