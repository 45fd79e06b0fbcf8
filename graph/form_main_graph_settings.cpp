// The graph settings: title, notes, the value axis maximum and the total span.

#include "chart.h"
#include "controls.h"
#include "form_main.h"
#include "typed_values.h"
#include "ui_form_main.h"

namespace plotwick {
namespace {

// A refused maximum leaves the axis on its fixed maximum as it was.
void ApplyValueAxisMaximum(Ui::TFormMain& f, Options& options, ui::Boxes& boxes) {
    chart::Chart& chart = *f.Chart1;
    ui::Edit& edit = *f.EditChartYMax;
    options.YMaxAutoEnabled = f.ChartYMaxAuto->isChecked();
    if (options.YMaxAutoEnabled) {
        chart.setAutomaticMaximum(true);
        edit.setEnabled(false);
        return;
    }
    chart.setAutomaticMaximum(false);
    edit.setEnabled(true);
    // The chart refuses a maximum it cannot show; that takes the refusal's path too.
    const std::optional<double> typed = TypedYMax(edit.ansiText());
    if (typed && chart.setMaximum(*typed)) {
        options.YMaxValue = *typed;
        return;
    }
    boxes.showMessage("Please enter a valid number for YMax or select \"Auto\"");
    edit.setAnsiText(rtl::FloatToStr(options.YMaxValue));
}

void ApplyTotalSpan(Ui::TFormMain& f, Options& options, ui::Boxes& boxes) {
    ui::Edit& edit = *f.EditMaxSpan;
    if (const std::optional<double> typed = TypedSpan(edit.ansiText())) {
        options.MaxSpan = *typed;
    } else {
        boxes.showMessage("Total Span is not a valid value! " + edit.ansiText());
    }
    edit.setAnsiText(rtl::FixedText(options.MaxSpan, 2));
}

}  // namespace

void TFormMain::ApplyGraphSettings() {
    Ui::TFormMain& f = *formUi;
    options.GraphTitle = f.EditChartTitle->ansiText();
    options.GraphNotes = f.EditChartNotes->ansiText();
    f.Chart1->setTitleText(options.GraphTitle);
    ApplyValueAxisMaximum(f, options, services.boxes);
    ApplyTotalSpan(f, options, services.boxes);
}

}  // namespace plotwick
