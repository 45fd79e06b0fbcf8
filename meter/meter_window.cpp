#include "meter_window.h"

#include <QCoreApplication>
#include <QStyle>
#include <QTimer>

#include "about_window.h"
#include "controls.h"
#include "seams.h"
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
constexpr int kUnitCount = 5;

std::unique_ptr<Ui::TFormMain> BuildForm(QMainWindow* window) {
    auto form = std::make_unique<Ui::TFormMain>();
    InitGlyphs();
    form->setupUi(window);
    window->move(247, 124);  // the form keeps only the size of the window, not its place
    return form;
}

}  // namespace

TFormMain::TFormMain(d2xx::Driver& driver, os::Clock& clock, QWidget* parent)
    : QMainWindow(parent),
      form_(BuildForm(this)),
      CountTimer(new QTimer(this)),
      counter(driver, clock),
      deviceControls_(counter, beepEnabled, devicecontrols::WidgetsOf(this, *form_),
                      [this] { UpdateConnectionUI(); }) {
    form_->ButtonDeviceInfo->setIcon(devicecontrols::HelpGlyph());
    CountTimer->setInterval(kCountIntervalMs);
    CountTimer->setTimerType(Qt::PreciseTimer);
    ConnectHandlers();

    form_->ValUnits->clear();
    for (int unit = 0; unit < kUnitCount; ++unit) form_->ValUnits->add(counter.UnitsText(unit));
    LoadSettings();
    settingsLoaded = true;
    counter.windowTicks =
        static_cast<std::int32_t>(kWindowSeconds / (CountTimer->interval() * 0.001));
    form_->ButtonRefresh->click();
    UpdateConnectionUI();
    CreateAboutBox();
}

TFormMain::~TFormMain() {
    if (settingsLoaded) SaveSettings();
}

void TFormMain::ConnectHandlers() {
    connect(CountTimer, &QTimer::timeout, this, &TFormMain::CountTimerTimer);
    connect(form_->CheckBoxBeep, &ui::CheckBox::stateClicked, this, &TFormMain::CheckBoxBeepClick);
    connect(form_->Exit1, &QAction::triggered, this, &TFormMain::Exit1Click);
    connect(form_->ButtonRefresh, &QPushButton::clicked, this, &TFormMain::ButtonRefreshClick);
    connect(form_->OpenCloseDevice, &QPushButton::clicked, this, &TFormMain::OpenCloseDeviceClick);
    connect(form_->ButtonDeviceInfo, &QPushButton::clicked, this,
            &TFormMain::ButtonDeviceInfoClick);
    connect(form_->ValUnits, &ui::ComboBox::changed, this, &TFormMain::ValUnitsChange);
    connect(form_->About1, &QAction::triggered, this, &TFormMain::About1Click);
    connect(form_->CheckForUpdates1, &QAction::triggered, this, &TFormMain::CheckForUpdatesClick);
}

void TFormMain::CreateAboutBox() {
    FormAbout = about::MakeAboutBox(about::kDialwickAbout, updateCheck_, this);
}

void TFormMain::About1Click() {
    FormAbout->ShowModeless();
}

void TFormMain::CheckForUpdatesClick() {
    updateCheck_.CheckForUpdatesClick();
}

void TFormMain::CountTimerTimer() {
    if (counter.Poll()) {
        form_->ValReading->setText(ui::toQString(counter.ValueText() + " " + counter.UnitsText()));
        return;
    }
    if (counter.cpm == TCounter::kOverRange) counter.Close();
    ShowDeviceError();
}

void TFormMain::CheckBoxBeepClick() {
    deviceControls_.CheckBoxBeepClick();
}

void TFormMain::Exit1Click() {
    QCoreApplication::exit(0);
}

void TFormMain::ButtonRefreshClick() {
    deviceControls_.ButtonRefreshClick();
}

void TFormMain::OpenCloseDeviceClick() {
    if (!counter.isOpen) {
        if (counter.deviceIndices.empty()) {
            form_->ButtonRefresh->click();
        } else {
            if (!deviceControls_.OpenSelectedDevice()) ShowDeviceError();
        }
    } else if (!counter.Close()) {
        ShowDeviceError();
    }
    UpdateConnectionUI();
}

void TFormMain::ButtonDeviceInfoClick() {
    deviceControls_.ButtonDeviceInfoClick();
}

void TFormMain::ValUnitsChange() {
    ui::ComboBox& box = *form_->ValUnits;
    if (box.itemIndex() == 0 &&
        !ui::seams().boxes->confirm(
            "CPM values will be uncompensated, accuracy may be effected.  Continue?")) {
        box.setItemIndex(counter.units);
        return;
    }
    unitsIndex = box.itemIndex();
    counter.units = static_cast<std::uint8_t>(unitsIndex);
}

void TFormMain::UpdateConnectionUI() {
    Ui::TFormMain& f = *form_;
    if (counter.isOpen) {
        f.SelectDevice->setEnabled(false);
        f.ButtonRefresh->hide();
        f.ButtonDeviceInfo->show();
        counter.SetBeep(beepEnabled);
        counter.units = static_cast<std::uint8_t>(unitsIndex);
        f.OpenCloseDevice->setText(ui::toQString("Disconnect " + counter.info.portName));
        if (!CountTimer->isActive()) CountTimer->start();
        return;
    }
    f.SelectDevice->setEnabled(true);
    f.ButtonDeviceInfo->hide();
    f.ButtonRefresh->show();
    CountTimer->stop();
    if (counter.EnumerateDevices() > 0) f.OpenCloseDevice->setText("Connect to Device");
}

void TFormMain::ShowDeviceError() {
    deviceControls_.ShowDeviceError();
}

}  // namespace dialwick
