/*
 * Builds the meter's main window and drives sampling: a precise 3000 ms timer polls the counter
 * and shows its reading with the unit text, and UpdateConnectionUI starts the timer while the
 * counter is open and stops it otherwise. Scanning, opening, beep and device info go through
 * DeviceControls, which is given UpdateConnectionUI as a callback. The constructor fills the units
 * list before LoadSettings selects an index in it. It also connects the handlers before it clicks
 * Refresh. unitsIndex and counter.units are always set together, and counter.units holds the last
 * accepted unit.
 */
#include "meter_window.h"

#include <QCoreApplication>
#include <QStyle>
#include <QTimer>

#include "about_window.h"
#include "application.h"
#include "controls.h"
#include "text.h"
#include "ui_meter_window.h"

// The glyphs live in this static library; its users must not have to ask for them.
static void InitGlyphs() {
    Q_INIT_RESOURCE(meter);
}

namespace dialwick {
namespace {

constexpr int kCountIntervalMs = 3000;
constexpr double kWindowSeconds = 30.0;

std::unique_ptr<Ui::MeterWindow> BuildForm(QMainWindow* window) {
    auto form = std::make_unique<Ui::MeterWindow>();
    InitGlyphs();
    form->setupUi(window);
    window->move(247, 124);  // the form keeps only the size of the window, not its place
    return form;
}

}  // namespace

// deviceControls keeps references to counter and beepEnabled, which are declared before it and so
// are built first; the member order in the header must keep it that way.
TFormMain::TFormMain(d2xx::Driver& driver, const ui::Services& services, QWidget* parent)
    : QMainWindow(parent),
      services(services),
      formUi(BuildForm(this)),
      CountTimer(new QTimer(this)),
      counter(driver, services.clock),
      deviceControls(counter, beepEnabled, devicecontrols::WidgetsOf(this, *formUi), services.boxes,
                     [this] { UpdateConnectionUI(); }),
      updateChecker("Dialwick", services.boxes, services.shell) {
    formUi->ButtonDeviceInfo->setIcon(devicecontrols::HelpGlyph());
    CountTimer->setInterval(kCountIntervalMs);
    CountTimer->setTimerType(Qt::PreciseTimer);
    ConnectHandlers();

    formUi->ValUnits->clear();
    // The list position is the unit number the counter takes, so items are added in kDisplayUnits
    // order from 0.
    for (std::size_t unit = 0; unit < kDisplayUnits.size(); ++unit) {
        formUi->ValUnits->add(counter.UnitsText(static_cast<int>(unit)));
    }
    LoadSettings();
    // The destructor saves only when this flag is set, so nothing is written before the settings
    // exist.
    settingsLoaded = true;
    // With the 3000 ms interval this is 30 / (3000 × 0.001) = 10 ticks.
    counter.windowTicks =
        static_cast<std::int32_t>(kWindowSeconds / (CountTimer->interval() * 0.001));
    // The click reaches ButtonRefreshClick only because ConnectHandlers ran above. If the scan
    // opened a device, the next line starts the timer.
    formUi->ButtonRefresh->click();
    UpdateConnectionUI();
    CreateAboutBox();
}

TFormMain::~TFormMain() {
    if (settingsLoaded) SaveSettings();
}

void TFormMain::ConnectHandlers() {
    connect(CountTimer, &QTimer::timeout, this, &TFormMain::CountTimerTimer);
    connect(formUi->CheckBoxBeep, &ui::CheckBox::stateClicked, this, &TFormMain::CheckBoxBeepClick);
    connect(formUi->Exit1, &QAction::triggered, this, &TFormMain::Exit1Click);
    connect(formUi->ButtonRefresh, &QPushButton::clicked, this, &TFormMain::ButtonRefreshClick);
    connect(formUi->OpenCloseDevice, &QPushButton::clicked, this, &TFormMain::OpenCloseDeviceClick);
    connect(formUi->ButtonDeviceInfo, &QPushButton::clicked, this,
            &TFormMain::ButtonDeviceInfoClick);
    connect(formUi->ValUnits, &ui::ComboBox::changed, this, &TFormMain::ValUnitsChange);
    connect(formUi->About1, &QAction::triggered, this, &TFormMain::About1Click);
    connect(formUi->CheckForUpdates1, &QAction::triggered, this, &TFormMain::CheckForUpdatesClick);
}

void TFormMain::CreateAboutBox() {
    FormAbout = about::MakeAboutBox(about::kDialwickAbout, updateChecker, services.shell, this);
}

void TFormMain::About1Click() {
    FormAbout->ShowModeless();
}

void TFormMain::CheckForUpdatesClick() {
    updateChecker.CheckForUpdatesClick();
}

void TFormMain::CountTimerTimer() {
    // The reading is shown as the value text, a blank, then the unit text.
    if (counter.Poll()) {
        formUi->ValReading->setText(ui::toQString(counter.ValueText() + " " + counter.UnitsText()));
        return;
    }
    // Only an over-range count closes the device; other poll failures just show the error.
    if (counter.cpm == TCounter::kOverRange) counter.Close();
    ShowDeviceError();
}

void TFormMain::CheckBoxBeepClick() {
    deviceControls.CheckBoxBeepClick();
}

void TFormMain::Exit1Click() {
    QCoreApplication::exit(0);
}

void TFormMain::ButtonRefreshClick() {
    deviceControls.ButtonRefreshClick();
}

void TFormMain::OpenCloseDeviceClick() {
    // A selection with no device behind it ends the click at the lookup, in the error box.
    try {
        // With nothing listed, the click runs a scan instead of opening.
        if (!counter.isOpen) {
            if (counter.deviceIndices.empty()) {
                formUi->ButtonRefresh->click();
            } else {
                if (!deviceControls.OpenSelectedDevice()) ShowDeviceError();
            }
        } else if (!counter.Close()) {
            ShowDeviceError();
        }
        // This runs on every path that does not throw, so the controls and the timer follow the
        // new state.
        UpdateConnectionUI();
    } catch (const rtl::EListError& e) {
        ui::ShowErrorBox(services.boxes, e.what());
    }
}

void TFormMain::ButtonDeviceInfoClick() {
    deviceControls.ButtonDeviceInfoClick();
}

void TFormMain::ValUnitsChange() {
    ui::ComboBox& box = *formUi->ValUnits;
    // Index 0 is the uncompensated CPM unit, so the user must confirm it.
    if (box.itemIndex() == 0 &&
        !services.boxes.confirm(
            "CPM values will be uncompensated, accuracy may be effected.  Continue?")) {
        // counter.units still holds the previous unit because it is updated only after acceptance,
        // so a declined change restores the list from it.
        box.setItemIndex(counter.units);
        return;
    }
    unitsIndex = box.itemIndex();
    counter.units = static_cast<std::uint8_t>(unitsIndex);
}

void TFormMain::UpdateConnectionUI() {
    Ui::MeterWindow& f = *formUi;
    if (counter.isOpen) {
        f.SelectDevice->setEnabled(false);
        f.ButtonRefresh->hide();
        f.ButtonDeviceInfo->show();
        // Beep and units are pushed to the device on each call while it is open, not only when
        // they change.
        counter.SetBeep(beepEnabled);
        counter.units = static_cast<std::uint8_t>(unitsIndex);
        f.OpenCloseDevice->setText(ui::toQString("Disconnect " + counter.info.portName));
        // Calling start on a running QTimer restarts it, so the guard keeps the 3-second phase.
        if (!CountTimer->isActive()) CountTimer->start();
        return;
    }
    f.SelectDevice->setEnabled(true);
    f.ButtonDeviceInfo->hide();
    f.ButtonRefresh->show();
    CountTimer->stop();
    // When the scan finds no device, the button caption is left as it was.
    if (counter.EnumerateDevices() > 0) f.OpenCloseDevice->setText("Connect to Device");
}

void TFormMain::ShowDeviceError() {
    deviceControls.ShowDeviceError();
}

}  // namespace dialwick
