// The settings record: loaded from the user's key at start-up, shown in the controls, written
// back at exit, and put back to the defaults from the File menu.

#include <string>

#include "chart.h"
#include "controls.h"
#include "form_main.h"
#include "rtl.h"
#include "settings_store.h"
#include "ui_form_main.h"

namespace plotwick {

void TFormMain::LoadSettings() {
    if (!ReadSettings(options, unopenedPassword)) SetDefaultSettings();

    // Item indexes are set without their change handlers; a check box that changes state runs
    // its click handler, which stores the same value again.
    Ui::TFormMain& f = *formUi;
    f.ValUnits->setItemIndex(options.UnitsIndex);
    f.CountTime->setItemIndex(options.AveragingTimeIndex);
    f.CheckBoxBeep->setChecked(options.BeepEnabled);
    f.AlarmEnabled->setChecked(options.AlarmEnabled);
    f.EditAlarmLevel->setAnsiText(rtl::FixedText(options.AlarmLevel, 3));
    f.AlarmBuzzer->setChecked(options.AlarmBuzzer);
    f.EditChartTitle->setAnsiText(options.GraphTitle);
    f.EditChartNotes->setAnsiText(options.GraphNotes);
    f.EditChartYMax->setAnsiText(rtl::FloatToStr(options.YMaxValue));
    f.EditMaxSpan->setAnsiText(rtl::FixedText(options.MaxSpan, 2));
    f.ChartYMaxAuto->setChecked(options.YMaxAutoEnabled);
    f.FTPHost->setAnsiText(options.ftpHost);
    f.FTPUsername->setAnsiText(options.ftpUsername);
    f.FTPPassword->setAnsiText(options.ftpPassword);
    f.FTPDirectory->setAnsiText(options.ftpDirectory);
    f.FTPFilename->setAnsiText(options.ftpFilename);
    f.FTPInterval->setAnsiText(std::to_string(options.ftpInterval));
    f.FTPFiletype->setItemIndex(options.ftpFiletype);
    f.FTPEnabled->setChecked(options.ftpEnabled);

    // The counter and the value axis name the unit the list shows from the start, so that a
    // declined units change goes back to that unit.
    counter.units = static_cast<std::uint8_t>(options.UnitsIndex);
    f.Chart1->setLeftAxisTitle(counter.UnitsText(f.ValUnits->itemIndex()));
}

void TFormMain::SaveSettings() {
    if (!WriteSettings(options, unopenedPassword)) {
        services.boxes.showMessage("Error saving settings!");
    }
}

void TFormMain::SetDefaultSettings() {
    SetDefaults(options);
    unopenedPassword.clear();
    SaveSettings();
}

void TFormMain::RestoreDefaultOptionsClick() {
    if (!services.boxes.confirm("Are you sure you want to reset all settings to defaults?")) return;
    SetDefaultSettings();
    // The defaults are in the key now; nothing the user changes before exit may overwrite them.
    settingsLoaded = false;
    services.boxes.showMessage("Restart the program for changes to take effect.");
}

}  // namespace plotwick
