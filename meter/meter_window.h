#pragma once
/// @file
/// Dialwick's main window: the current reading of one connected counter in the chosen display
/// unit, refreshed every 3 seconds over a fixed 30-second window, with the device controls, the
/// units box and the per-count beep option. The two settings live under
/// Software\Velnor\Dialwick.

#include <QMainWindow>
#include <cstdint>
#include <memory>

#include "counter.h"
#include "device_controls.h"
#include "services.h"
#include "update_check.h"

class QTimer;

namespace Ui {
class MeterWindow;
}

namespace about {
class TFormAbout;
}

namespace dialwick {

/// The meter's main window.
class TFormMain : public QMainWindow {
    Q_OBJECT

  public:
    /// Builds the window and its counter, loads the settings, scans for counters (connecting
    /// at once to a single one) and sets the controls for the connection state. The driver and
    /// the services must outlive the window.
    TFormMain(d2xx::Driver& driver, const ui::Services& services, QWidget* parent = nullptr);
    /// Saves the settings when they were loaded. An open device is not closed.
    ~TFormMain() override;

    /// The window's controls, as the form designs them.
    Ui::MeterWindow& form() { return *formUi; }
    /// The sampling timer: 3000 ms, running exactly while connected.
    QTimer& countTimer() { return *CountTimer; }

    /// The sampling tick: polls the counter and shows the reading, or reports the failure
    /// (closing the device after an over-range reading).
    void CountTimerTimer();
    /// Stores the beep option and applies it to an open device.
    void CheckBoxBeepClick();
    /// Ends the program the way closing the window does.
    void Exit1Click();
    /// Scans for counters into the device list; connects at once to a single one.
    void ButtonRefreshClick();
    /// Connects to the chosen counter (scanning first when none is listed), or disconnects.
    void OpenCloseDeviceClick();
    /// Shows the device information box.
    void ButtonDeviceInfoClick();
    /// Takes the picked or typed display unit; "CPM (uncomp)" is asked about first.
    void ValUnitsChange();
    /// Asks the maker's web server for a newer release and offers its download page.
    void CheckForUpdatesClick();
    /// Shows the About box without making it modal, or brings it to the front.
    void About1Click();

    /// The About box, made hidden once the window is built; it belongs to the window.
    about::TFormAbout& aboutBox() { return *FormAbout; }
    about::UpdateCheck& updateCheck() { return updateChecker; }

  private:
    void UpdateConnectionUI();
    void ShowDeviceError();
    void LoadSettings();
    void SaveSettings();
    void SetDefaultSettings();
    void ConnectHandlers();
    void CreateAboutBox();

    ui::Services services;
    std::unique_ptr<Ui::MeterWindow> formUi;
    QTimer* CountTimer;
    TCounter counter;
    bool settingsLoaded = false;
    std::int32_t unitsIndex = 0;
    bool beepEnabled = false;
    devicecontrols::DeviceControls deviceControls;
    about::UpdateCheck updateChecker;
    about::TFormAbout* FormAbout = nullptr;
};

}  // namespace dialwick
