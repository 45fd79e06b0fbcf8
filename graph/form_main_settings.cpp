// The settings record: its defaults, and the controls that show it.

#include <string>

#include "chart.h"
#include "controls.h"
#include "form_main.h"
#include "ui_form_main.h"

namespace plotwick {

void TFormMain::LoadSettings() {
    options = _Options();

    Ui::TFormMain& f = *form_;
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
}

void TFormMain::SaveSettings() {}

void TFormMain::SetDefaultSettings() {
    options = _Options();
    SaveSettings();
}

void TFormMain::RestoreDefaultOptionsClick() {}

}  // namespace plotwick
