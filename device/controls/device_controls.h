#pragma once
/// @file
/// The device controls both main windows carry in their "Geiger Counter" group: the device list
/// refresh, the per-count beep option, the device information box and the device error box.

#include <cstdint>
#include <functional>

#include "counter.h"
#include "rtl.h"

class QAbstractButton;
class QIcon;
class QWidget;

namespace ui {
class Boxes;
class CheckBox;
class ComboBox;
}  // namespace ui

namespace devicecontrols {

/// " ALPHA, BETA" etc.: the detected kinds of radiation for bits 0 to 4, without the last comma.
rtl::AnsiString DetectionList(std::uint8_t detects);

/// The text of the device information box for the counter's current fields.
rtl::AnsiString DeviceInfoText(const TCounter& counter);

/// The window's controls these handlers work on.
struct Widgets {
    QWidget* window = nullptr;  ///< whether it is visible decides if "no devices" is shown
    ui::ComboBox* selectDevice = nullptr;
    QAbstractButton* buttonRefresh = nullptr;
    QAbstractButton* buttonDeviceInfo = nullptr;
    QAbstractButton* openCloseDevice = nullptr;
    ui::CheckBox* checkBoxBeep = nullptr;
};

/// The glyph of the device information button: a question mark in a blue disc.
QIcon HelpGlyph();

/// The device controls of a window form; both windows name them alike.
template <class Form>
Widgets WidgetsOf(QWidget* window, const Form& form) {
    return {window,
            form.SelectDevice,
            form.ButtonRefresh,
            form.ButtonDeviceInfo,
            form.OpenCloseDevice,
            form.CheckBoxBeep};
}

/// The four handlers, written once for both windows. Each window supplies its beep setting, its
/// message boxes and its own UpdateConnectionUI.
class DeviceControls {
  public:
    DeviceControls(TCounter& counter, bool& beepSetting, Widgets widgets, ui::Boxes& boxes,
                   std::function<void()> updateConnectionUI);

    /// Scans for counters and fills the device list; connects at once to a single counter.
    void ButtonRefreshClick();
    /// Stores the beep option and applies it to an open device.
    void CheckBoxBeepClick();
    /// Shows the device information box.
    void ButtonDeviceInfoClick();
    /// Opens the counter selected in the device list. A selection with no entry in the
    /// counter's device list throws rtl::EListError; the window's handler shows it.
    bool OpenSelectedDevice();
    /// Brings the controls up to date with the connection, then shows "Error: " + lastError.
    void ShowDeviceError();

  private:
    TCounter& counter_;
    bool& beepSetting_;
    Widgets widgets_;
    ui::Boxes& boxes_;
    std::function<void()> updateConnectionUI_;
};

}  // namespace devicecontrols
