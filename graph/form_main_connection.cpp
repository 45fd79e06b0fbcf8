// Connecting and disconnecting, the controls of each connection state, the sampling tick, the
// averaging time, the progress bar and the display unit.

#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "application.h"
#include "averaging_time.h"
#include "controls.h"
#include "form_main.h"
#include "series.h"
#include "span_limit.h"
#include "text.h"
#include "ui_form_main.h"

namespace plotwick {

// These four handlers pass straight through to deviceControls.
void TFormMain::ButtonRefreshClick() {
    deviceControls.ButtonRefreshClick();
}

void TFormMain::CheckBoxBeepClick() {
    deviceControls.CheckBoxBeepClick();
}

void TFormMain::ButtonDeviceInfoClick() {
    deviceControls.ButtonDeviceInfoClick();
}

void TFormMain::ShowDeviceError() {
    deviceControls.ShowDeviceError();
}

// When closed with no devices listed, the refresh button is clicked. Otherwise the graph is
// cleared only when it is empty or the user agrees, and then the device is opened. When open, it
// is closed. Each path inside the try ends in UpdateConnectionUI, a declined prompt included.
void TFormMain::OpenCloseDeviceClick() {
    // A selection with no device behind it ends the click at the lookup, in the error box.
    try {
        if (!counter.isOpen) {
            if (counter.deviceIndices.empty()) {
                formUi->ButtonRefresh->click();
            } else if (Series1->isEmpty() ||
                       services.boxes.confirm(
                           "Starting a new connection will clear the graph data.  Continue?")) {
                if (deviceControls.OpenSelectedDevice()) {
                    // A data file may have shown its own unit; the readings come in the set one.
                    formUi->ValUnits->setItemIndex(
                        static_cast<std::int8_t>(static_cast<std::uint8_t>(options.UnitsIndex)));
                    // Runs after the unit list is set, because ClearGraph titles the axis from the
                    // list's index.
                    ClearGraph();
                } else {
                    ShowDeviceError();
                }
            }
        } else if (!counter.Close()) {
            ShowDeviceError();
        }
        UpdateConnectionUI();
    } catch (const rtl::EListError& e) {
        ui::ShowErrorBox(services.boxes, e.what());
    }
}

// Pushes the options into the controls and the counter for the current state. The alarm controls
// are enabled from options.AlarmEnabled in both states.
void TFormMain::UpdateConnectionUI() {
    Ui::TFormMain& f = *formUi;
    if (counter.isOpen) {
        f.SelectDevice->setEnabled(false);
        f.ButtonRefresh->hide();
        f.ButtonDeviceInfo->show();
        counter.SetBeep(options.BeepEnabled);
        counter.units = static_cast<std::uint8_t>(options.UnitsIndex);
        f.OpenCloseDevice->setText(ui::toQString("Disconnect " + counter.info.portName));
        // Resets the counter and works out windowTicks from CountTimer's interval before that
        // timer starts.
        EditTimeBaseChange();
        f.LabelStatus->setText("Next Sample Timer:");
        // Starting a running QTimer restarts its countdown, so the timers are started only when
        // idle.
        if (!CountTimer->isActive()) CountTimer->start();
        if (!TimerProgressBar->isActive()) TimerProgressBar->start();
    } else {
        f.SelectDevice->setEnabled(true);
        f.ButtonDeviceInfo->hide();
        f.ButtonRefresh->show();
        CountTimer->stop();
        // With no device found, the button keeps the text it already had.
        if (counter.EnumerateDevices() > 0) f.OpenCloseDevice->setText("Connect to Device");
        f.LabelStatus->setText("Not Connected");
        f.ProgressBarSample->setValue(0);
        TimerProgressBar->stop();
    }
    f.EditAlarmLevel->setEnabled(options.AlarmEnabled);
    f.AlarmBuzzer->setEnabled(options.AlarmEnabled);
}

void TFormMain::CountTimerTimer() {
    Ui::TFormMain& f = *formUi;
    // The bar starts again from zero at every tick, whatever the poll returns.
    f.ProgressBarSample->setValue(0);
    if (!counter.Poll()) {
        // Only an over-range reading closes the counter; after other failures it stays open and
        // the next tick polls again.
        if (counter.cpm == TCounter::kOverRange) counter.Close();
        ShowDeviceError();
        return;
    }
    f.ValReading->setText(ui::toQString(counter.ValueText() + " " + counter.UnitsText()));
    // The alarm box opens once this tick has returned: the tick plots the sample it polled.
    const rtl::TDateTime sampleTime = counter.lastSampleTime;
    const double reading = counter.Value();
    // Above the alarm level this returns red; otherwise it returns an invalid QColor, which the
    // new point is given.
    const QColor pointColour = AlarmStep();
    // A unit outside the unit table has no reading to plot.
    if (std::isnan(reading)) return;
    Series1->add(sampleTime, reading, pointColour);
    TrimToSpan(*Series1, options.MaxSpan);
    // The series is trimmed before the recalculation, so TeeFunction1 works on the trimmed points
    // only.
    TeeFunction1->recalculate();
}

void TFormMain::EditTimeBaseChange() {
    Ui::TFormMain& f = *formUi;
    // An open counter is reset so that the new averaging window starts with no old counts.
    if (counter.isOpen && !counter.ResetCounter()) ShowDeviceError();
    ui::ComboBox& countTime = *f.CountTime;
    const int chosen = countTime.itemIndex();
    // An index of -1 means the typed text matches no item. The saved index is restored and the
    // rejected text is reported.
    if (chosen < 0) {
        // Read before setItemIndex replaces the text with the restored item.
        const rtl::AnsiString rejected = countTime.text();
        countTime.setItemIndex(options.AveragingTimeIndex);
        services.boxes.showMessage(rejected + " is not a valid count time!");
    } else {
        const int seconds = AveragingSeconds(ui::fromQString(countTime.itemText(chosen)));
        counter.windowTicks = WindowTicksFor(seconds, CountTimer->interval());
        options.AveragingTimeIndex = chosen;
    }
    f.ProgressBarSample->setValue(0);
    // The bar counts milliseconds up to one tick. For example, with a 1000 ms CountTimer and a 100
    // ms TimerProgressBar, it fills in ten steps.
    f.ProgressBarSample->setMaximum(CountTimer->interval());
}

void TFormMain::TimerProgressBarTimer() {
    QProgressBar& bar = *formUi->ProgressBarSample;
    // The clamp keeps the bar at full when the progress timer fires more often than fits in one
    // count tick.
    bar.setValue(std::min(bar.value() + TimerProgressBar->interval(), bar.maximum()));
}

void TFormMain::ValUnitsChange() {
    ui::ComboBox& units = *formUi->ValUnits;
    // Item 0 needs its own confirmation before the general one. Declining either prompt puts the
    // list back to counter.units, because changing the selection alone changes nothing else.
    if (units.itemIndex() == 0 &&
        !services.boxes.confirm(
            "CPM values will be uncompensated, accuracy may be effected.  Continue?")) {
        // Goes back to counter.units rather than options.UnitsIndex, since a loaded data file can
        // set the counter's unit without touching the options.
        units.setItemIndex(static_cast<std::int8_t>(counter.units));
        return;
    }
    if (!services.boxes.confirm(
            "Changing the units will clear all data on the graph.  Continue?")) {
        units.setItemIndex(static_cast<std::int8_t>(counter.units));
        return;
    }
    options.UnitsIndex = units.itemIndex();
    counter.units = static_cast<std::uint8_t>(options.UnitsIndex);
    // ClearGraph reads the list's new index for the axis title, so it runs last.
    ClearGraph();
}

}  // namespace plotwick
