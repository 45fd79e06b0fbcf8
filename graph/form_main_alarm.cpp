// The alarm: the reading against the alarm level on every sample, and its three controls.

#include <QColor>

#include "form_main.h"

namespace plotwick {

QColor TFormMain::AlarmStep() {
    return QColor();
}

void TFormMain::AlarmEnabledClick() {}

void TFormMain::EditAlarmLevelExit() {}

void TFormMain::AlarmBuzzerClick() {}

}  // namespace plotwick
