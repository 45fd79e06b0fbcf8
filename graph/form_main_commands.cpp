// Commands whose work is still to come: the alarm controls, the data file, the picture, print
// and clipboard commands, the About box, the update check and the FTP upload.

#include <QColor>

#include "form_main.h"

namespace plotwick {

QColor TFormMain::AlarmStep() {
    return QColor();
}

void TFormMain::AlarmEnabledClick() {}

void TFormMain::EditAlarmLevelExit() {}

void TFormMain::AlarmBuzzerClick() {}

void TFormMain::OpenDataFileClick() {}

void TFormMain::SaveAsCSVClick() {}

void TFormMain::SaveAsImage1Click() {}

void TFormMain::Print1Click() {}

void TFormMain::CopyToClipboard1Click() {}

void TFormMain::About1Click() {}

void TFormMain::CheckForUpdatesClick() {}

void TFormMain::FTPEditSettings() {}

void TFormMain::FTPSendNowClick() {}

}  // namespace plotwick
