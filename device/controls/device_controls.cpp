/*
 * Implements the device group's handlers shared by either main window: they read and change a
 * TCounter held by reference, work on the widgets gathered in Widgets, and report through the
 * window's message boxes. Refresh rebuilds the device list from the counter's scan and, when
 * exactly one counter is listed, clicks the open/close button so the window's own handler
 * connects. A failed beep switch goes through ShowDeviceError, which first calls the window's
 * UpdateConnectionUI callback and then shows lastError. The information box text and the help
 * button's icon are built here as well.
 */
#include "device_controls.h"

#include <QAbstractButton>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <array>

#include "controls.h"
#include "services.h"
#include "text.h"

namespace devicecontrols {
namespace {

// The words of bits 0 to 4 of the detector flags; bits 5 to 7 add nothing.
constexpr std::array<const char*, 5> kWords = {" ALPHA,", " BETA,", " GAMMA,", " XRAY,",
                                               " NEUTRON,"};

}  // namespace

// Drawn on an 18x18 transparent pixmap: the disc is inset by 1.5 px so its 1 px outline is not
// clipped at the edge, and a bold white question mark is centred over it.
QIcon HelpGlyph() {
    QPixmap glyph(18, 18);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 128), 1));
    painter.setBrush(QColor(40, 90, 200));
    painter.drawEllipse(QRectF(1.5, 1.5, 15, 15));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 18, 18), Qt::AlignCenter, QStringLiteral("?"));
    painter.end();
    return QIcon(glyph);
}

// Walks bits 0 to 4 in order, appending each word with its leading space and trailing comma, then
// drops the final comma; e.g. 0x05 gives " ALPHA, GAMMA", and 0 or only bits 5 to 7 give an empty
// text, which the emptiness check keeps pop_back away from.
rtl::AnsiString DetectionList(std::uint8_t detects) {
    rtl::AnsiString list;
    for (std::size_t bit = 0; bit < kWords.size(); ++bit) {
        if (detects & (1u << bit)) list += kWords[bit];
    }
    if (!list.empty()) list.pop_back();
    return list;
}

rtl::AnsiString DeviceInfoText(const TCounter& counter) {
    // Dead time is held in seconds and shown in microseconds, so 0.00009 reads as 90; accuracy is
    // a signed byte shown as a whole percent.
    return "Model:\t\t\t" + counter.info.model +                                 //
           "\nSerial Number:\t\t" + counter.info.serialNumber +                  //
           "\nCOM Port:\t\t" + counter.info.portName +                           //
           "\nRange:\t\t\t0 - " + std::to_string(counter.rangeMax) + " mR/hr" +  //
           "\nSensitivity:\t\t" + rtl::FloatToStr(counter.sensitivity) + " cpm/mR/hr" +
           "\nDead Time:\t\t" + rtl::FloatToStr(counter.deadTime * 1000000.0) + " \xB5S" +
           "\nDetects:\t\t" + DetectionList(counter.detects) +  //
           "\nAccuracy:\t\t\xB1" + std::to_string(counter.accuracy) + "%";
}

DeviceControls::DeviceControls(TCounter& counter, bool& beepSetting, Widgets widgets,
                               ui::Boxes& boxes, std::function<void()> updateConnectionUI)
    : counter_(counter),
      beepSetting_(beepSetting),
      widgets_(widgets),
      boxes_(boxes),
      updateConnectionUI_(std::move(updateConnectionUI)) {}

void DeviceControls::ButtonRefreshClick() {
    ui::ComboBox& list = *widgets_.selectDevice;
    // Clearing the items does not clear the edit text, so it is emptied too and no old name stays
    // shown.
    list.clear();
    list.setText("");
    const int found = counter_.EnumerateDevices();
    // With nothing found, a placeholder entry replaces the list and the button offers to search;
    // the message only appears while the window is visible, so a refresh while it is hidden stays
    // silent.
    if (found < 1) {
        list.add("(None Found)");
        list.setItemIndex(0);
        widgets_.openCloseDevice->setText("Search for Device");
        if (widgets_.window->isVisible()) {
            boxes_.showMessage("No devices found, please check connections and try again.");
        }
        return;
    }
    for (const auto& name : counter_.deviceNames.items()) list.add(name);
    list.setItemIndex(0);
    // Clicking the button runs the window's own open handler, so a lone counter is connected
    // without a choice.
    if (list.count() == 1) widgets_.openCloseDevice->click();
}

void DeviceControls::CheckBoxBeepClick() {
    beepSetting_ = widgets_.checkBoxBeep->isChecked();
    // The option is stored even while closed and only sent to an open device; SetBeep fails on a
    // device without a speaker, and on a driver failure it also closes the device.
    if (counter_.isOpen && !counter_.SetBeep(beepSetting_)) ShowDeviceError();
}

void DeviceControls::ButtonDeviceInfoClick() {
    boxes_.showMessage(DeviceInfoText(counter_));
}

bool DeviceControls::OpenSelectedDevice() {
    const int chosen = widgets_.selectDevice->itemIndex();
    // The combo index goes through deviceIndices, which holds the driver's list position as text,
    // not the combo position itself.
    return counter_.Open(rtl::StrToInt(counter_.deviceIndices.at(chosen)));
}

void DeviceControls::ShowDeviceError() {
    // The controls are brought up to date first, so a device that SetBeep closed already shows as
    // closed when the box appears.
    updateConnectionUI_();
    boxes_.showMessage("Error: " + counter_.lastError);
}

}  // namespace devicecontrols
