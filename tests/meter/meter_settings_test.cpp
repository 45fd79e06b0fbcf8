#include <functional>

#include "controls.h"
#include "meter_fixture.h"

namespace meter_test {
namespace {

using ui::testing::BoxKind;
using Texts = std::vector<std::string>;

struct Stored {
    std::optional<std::int32_t> unitsIndex;
    std::optional<std::int32_t> beepEnabled;
    bool operator==(const Stored&) const = default;
};

void PrintTo(const Stored& stored, std::ostream* out) {
    const auto show = [out](const std::optional<std::int32_t>& v) {
        if (v) {
            *out << *v;
        } else {
            *out << "none";
        }
    };
    *out << "{UnitsIndex ";
    show(stored.unitsIndex);
    *out << ", BeepEnabled ";
    show(stored.beepEnabled);
    *out << "}";
}

struct SettingsCase {
    const char* name;
    std::function<void(MeterTest&)> before;
    std::string unitsShown;
    bool beepTicked;
    Texts boxesAtStart;
    Stored afterStart;  // before the window is first shown
    Stored afterExit;
};

void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsTest : public MeterTest, public ::testing::WithParamInterface<SettingsCase> {
  protected:
    Stored Read() { return {StoredInteger("UnitsIndex"), StoredInteger("BeepEnabled")}; }
};

TEST_P(SettingsTest, LoadOnStartAndSaveAtExit) {
    const SettingsCase& c = GetParam();
    c.before(*this);
    Start();
    EXPECT_EQ(Form().ValUnits->text(), c.unitsShown);
    EXPECT_EQ(Form().CheckBoxBeep->isChecked(), c.beepTicked);
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message), c.boxesAtStart);
    EXPECT_EQ(Read(), c.afterStart);

    window->show();
    seams.boxes.shown.clear();
    Exit();
    EXPECT_EQ(Read(), c.afterExit);
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message), c.boxesAtStart) << "at exit";
}

const Stored kDefaults{2, 1};

INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsTest,
    ::testing::Values(
        SettingsCase{"FirstStart", [](MeterTest&) {}, "mR/hr", true, {}, kDefaults, kDefaults},
        SettingsCase{"UnitsIndexOnly",
                     [](MeterTest& t) { t.StoreInteger("UnitsIndex", 3); },
                     "mR/hr",
                     true,
                     {},
                     kDefaults,
                     kDefaults},
        SettingsCase{"UnitsIndexAsText",
                     [](MeterTest& t) {
                         t.StoreString("UnitsIndex", "3");
                         t.StoreInteger("BeepEnabled", 0);
                     },
                     "mR/hr",
                     true,
                     {},
                     kDefaults,
                     kDefaults},
        SettingsCase{"BeepEnabledFive",
                     [](MeterTest& t) {
                         t.StoreInteger("UnitsIndex", 3);
                         t.StoreInteger("BeepEnabled", 5);
                     },
                     "\xB5R/hr",
                     true,
                     {},
                     Stored{3, 5},
                     Stored{3, 1}},
        SettingsCase{"UnitsIndexSeven",
                     [](MeterTest& t) {
                         t.StoreInteger("UnitsIndex", 7);
                         t.StoreInteger("BeepEnabled", 0);
                     },
                     "",
                     false,
                     {},
                     Stored{7, 0},
                     Stored{7, 0}},
        SettingsCase{"RefusingWrites",
                     [](MeterTest& t) { t.RefuseWrites(); },
                     "mR/hr",
                     true,
                     {"Error saving settings!"},
                     Stored{},
                     Stored{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeterTest, StoredUnitOutsideTheListReachesTheCounterAtConnection) {
    StoreInteger("UnitsIndex", 7);
    StoreInteger("BeepEnabled", 1);
    seams.driver.addBridge(CounterBridge());
    Start();
    window->show();
    EXPECT_EQ(Form().ValUnits->itemIndex(), -1);
    Tick(30);
    EXPECT_EQ(Reading(), "? ?");
}

}  // namespace
}  // namespace meter_test
