/*
 * Loads and saves the main window's two settings, the display unit index and the beep option,
 * under one registry key. Any exception from the registry ends a read or a write with false. A
 * failed read falls back to the defaults, which are then saved at once, and a failed save shows an
 * error box.
 */
#include <exception>

#include "controls.h"
#include "meter_window.h"
#include "registry.h"
#include "ui_meter_window.h"

namespace dialwick {
namespace {

const char* const kKeyPath = "Software\\Velnor\\Dialwick";
constexpr std::int32_t kDefaultUnitsIndex = kUnitMilliRoentgenPerHour;
constexpr bool kDefaultBeepEnabled = true;

// Both outputs are written in place, so a read that throws on the second value may have set the
// first; LoadSettings then overwrites both with the defaults.
bool ReadSettings(std::int32_t& unitsIndex, bool& beepEnabled) {
    registry::Key key;
    try {
        key.OpenKeyReadOnly(kKeyPath);
        unitsIndex = key.ReadInteger("UnitsIndex");
        beepEnabled = key.ReadInteger("BeepEnabled") != 0;
        key.CloseKey();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WriteSettings(std::int32_t unitsIndex, bool beepEnabled) {
    registry::Key key;
    try {
        key.OpenKey(kKeyPath, true);
        key.WriteInteger("UnitsIndex", unitsIndex);
        key.WriteBool("BeepEnabled", beepEnabled);
        key.CloseKey();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void TFormMain::LoadSettings() {
    if (!ReadSettings(unitsIndex, beepEnabled)) SetDefaultSettings();
    // The index is used as read, so it must match a position in the units list that the
    // constructor filled before this call.
    formUi->ValUnits->setItemIndex(unitsIndex);
    formUi->CheckBoxBeep->setChecked(beepEnabled);
    // The counter names the unit the list shows from the start, so that a declined units change
    // goes back to that unit.
    counter.units = static_cast<std::uint8_t>(unitsIndex);
}

void TFormMain::SaveSettings() {
    if (!WriteSettings(unitsIndex, beepEnabled)) {
        services.boxes.showMessage("Error saving settings!");
    }
}

void TFormMain::SetDefaultSettings() {
    unitsIndex = kDefaultUnitsIndex;
    beepEnabled = kDefaultBeepEnabled;
    SaveSettings();
}

}  // namespace dialwick
