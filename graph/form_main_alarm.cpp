// The alarm: the reading against the alarm level on every sample, and its three controls.

#include <QColor>
#include <QLabel>
#include <QRegularExpression>

#include "after_handler.h"
#include "controls.h"
#include "form_main.h"
#include "typed_values.h"
#include "ui_form_main.h"

namespace plotwick {
namespace {

const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
constexpr int kBuzzerHz = 1000;
constexpr int kBuzzerMs = 1000;
const QRegularExpression kColourRule(QStringLiteral("(^|;)\\s*color\\s*:[^;]*;?"));

// The label's font and look come from its style sheet; only its colour changes here.
void SetFontColour(QLabel& label, const QColor& colour) {
    QString sheet = label.styleSheet();
    sheet.replace(kColourRule, QStringLiteral("\\1"));
    if (!sheet.isEmpty() && !sheet.trimmed().endsWith(';')) sheet += ';';
    sheet += QStringLiteral(" color: %1;").arg(colour.name());
    // A new style sheet costs a restyle of the label; most ticks keep the colour it has.
    if (sheet != label.styleSheet()) label.setStyleSheet(sheet);
}

}  // namespace

QColor TFormMain::AlarmStep() {
    QLabel& reading = *formUi->ValReading;
    if (!AboveAlarmLevel(options.AlarmEnabled, counter.Value(), options.AlarmLevel)) {
        SetFontColour(reading, kBlack);
        alarmShown = false;
        return QColor();
    }
    SetFontColour(reading, kRed);
    if (options.AlarmBuzzer) services.tone.play(kBuzzerHz, kBuzzerMs);
    if (!alarmShown) {
        // Set first: ticks go on while the box is open, and they must not open a second one.
        alarmShown = true;
        const rtl::AnsiString caution =
            "CAUTION! ALARM THRESHOLD EXCEEDED! " + counter.ValueText() + " " + counter.UnitsText();
        // Opened inside the tick, the box would hold the count timer until it closes.
        ui::RunAfterHandler(*this, [this, caution] { services.boxes.showMessage(caution); });
    }
    return kRed;
}

void TFormMain::AlarmEnabledClick() {
    options.AlarmEnabled = formUi->AlarmEnabled->isChecked();
    formUi->EditAlarmLevel->setEnabled(options.AlarmEnabled);
    formUi->AlarmBuzzer->setEnabled(options.AlarmEnabled);
}

void TFormMain::EditAlarmLevelExit() {
    ui::Edit& edit = *formUi->EditAlarmLevel;
    if (const std::optional<double> typed = TypedAlarmLevel(edit.ansiText())) {
        options.AlarmLevel = *typed;
    } else {
        services.boxes.showMessage("Alarm Level is not a valid value! " + edit.ansiText());
    }
    edit.setAnsiText(rtl::FixedText(options.AlarmLevel, 3));
}

void TFormMain::AlarmBuzzerClick() {
    options.AlarmBuzzer = formUi->AlarmBuzzer->isChecked();
}

}  // namespace plotwick
