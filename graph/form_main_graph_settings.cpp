// The graph settings: title, notes, the value axis maximum and the total span.

#include "chart.h"
#include "controls.h"
#include "form_main.h"
#include "ui_form_main.h"

namespace plotwick {

void TFormMain::ApplyGraphSettings() {
    form_->Chart1->setTitleText(form_->EditChartTitle->ansiText());
}

}  // namespace plotwick
