#pragma once
/// @file
/// Plotwick's main window: the device controls, the live chart of readings against time with its
/// average, the overlay, the statistics and accumulated counts, the graph settings and the
/// commands of the File, Graph and Help menus.

#include <QColor>
#include <QMainWindow>
#include <memory>
#include <vector>

#include "chart_texts.h"
#include "counter.h"
#include "device_controls.h"
#include "options.h"
#include "rtl.h"
#include "services.h"
#include "update_check.h"

class QTimer;

namespace chart {
class AverageFunction;
class Canvas;
class LineSeries;
}  // namespace chart

namespace Ui {
class TFormMain;
}

namespace about {
class TFormAbout;
}

namespace plotwick {

/// The graphing program's main window. Its handlers are public, as the window's published
/// members; they run on the GUI thread.
class TFormMain : public QMainWindow {
    Q_OBJECT

  public:
    using _Options = plotwick::Options;

    /// Builds the window and its counter, loads the settings, scans for counters (connecting at
    /// once to a single one, before the window is shown), sets the controls for the connection
    /// state and applies the graph settings. The driver and the services must outlive the window.
    TFormMain(d2xx::Driver& driver, const ui::Services& services, QWidget* parent = nullptr);
    /// Saves the settings when they were loaded. An open device is not closed.
    ~TFormMain() override;

    /// The window's controls, as the form designs them.
    Ui::TFormMain& form() { return *formUi; }
    /// The live readings and their average.
    chart::LineSeries& series1() { return *Series1; }
    chart::LineSeries& series2() { return *Series2; }
    /// The sampling timer (3000 ms), the progress timer (250 ms) and the upload timer (600000 ms).
    QTimer& countTimer() { return *CountTimer; }
    QTimer& timerProgressBar() { return *TimerProgressBar; }
    QTimer& timerFTP() { return *TimerFTP; }
    /// The counter link and the settings record the handlers work on.
    TCounter& counterLink() { return counter; }
    _Options& settingsRecord() { return options; }
    /// The texts the last drawing of the chart wrote over it; empty when it drew none.
    const std::vector<OverlayText>& overlayTexts() const { return overlay; }

    // Program and menu commands.
    void Exit1Click();
    void InstructionsClick();

    // The device controls.
    void ButtonRefreshClick();
    void CheckBoxBeepClick();
    void ButtonDeviceInfoClick();
    void ShowDeviceError();

    // Connection and sampling.
    void OpenCloseDeviceClick();
    void UpdateConnectionUI();
    void CountTimerTimer();
    void EditTimeBaseChange();
    void TimerProgressBarTimer();
    void ValUnitsChange();

    // Chart, overlay and statistics.
    void ClearGraph();
    void Chart1AfterDraw(chart::Canvas& canvas);
    void MenuResetGraphClick();
    void ButtonCopyStatisticsClick();
    void CopyAccumToClipboardClick();
    void AccumulatorResetClick();

    // Alarm.
    void AlarmEnabledClick();
    void EditAlarmLevelExit();
    void AlarmBuzzerClick();

    // Graph settings.
    void ApplyGraphSettings();

    // Settings store.
    void LoadSettings();
    void SaveSettings();
    void SetDefaultSettings();
    void RestoreDefaultOptionsClick();

    // Data file, picture, print and clipboard.
    void OpenDataFileClick();
    void SaveAsCSVClick();
    void SaveAsImage1Click();
    void Print1Click();
    void CopyToClipboard1Click();
    /// The formats of SaveChartAs, numbered as the image dialog's filter and the FTP file type
    /// (its item index + 1) number them.
    static constexpr int kJpegFormat = 1;
    static constexpr int kBitmapFormat = 2;
    static constexpr int kDataFormat = 3;
    /// Saves the graph: format 1 a JPEG image, 2 a bitmap image, 3 the data file (CSV). False
    /// when the file was not saved; only an unknown format shows a message.
    bool SaveChartAs(rtl::AnsiString fileName, int format);

    // About box and update check.
    void About1Click();
    void CheckForUpdatesClick();
    /// The About box, made hidden once the window is built; it belongs to the window.
    about::TFormAbout& aboutBox() { return *FormAbout; }
    about::UpdateCheck& updateCheck() { return updateChecker; }

    // FTP upload.
    void FTPEditSettings();
    void FTPSendNowClick();

  private:
    void CreateAboutBox();
    void ConnectMenus();
    void ConnectDeviceControls();
    void ConnectChartControls();
    void ConnectSettingsControls();
    void SetUpChart();
    void DrawOverlay(chart::Canvas& canvas);
    /// The alarm step of the sampling tick: the colour of the new point. The excursion's box, when
    /// one is due, opens once the tick has returned, so that the count timer goes on behind it.
    QColor AlarmStep();
    /// The picture formats of SaveChartAs, 1 JPEG and 2 bitmap: writes the chart's picture to
    /// @p fileName. False when the file was not written; shows no message.
    bool SaveChartImage(const rtl::AnsiString& fileName, int format);
    /// The data-file format of SaveChartAs.
    bool SaveDataFile(const rtl::AnsiString& fileName);

    ui::Services services;
    std::unique_ptr<Ui::TFormMain> formUi;
    QTimer* CountTimer;
    QTimer* TimerProgressBar;
    QTimer* TimerFTP;
    chart::LineSeries* Series1 = nullptr;
    chart::LineSeries* Series2 = nullptr;
    std::unique_ptr<chart::AverageFunction> TeeFunction1;

    TCounter counter;
    bool alarmShown = false;
    bool settingsLoaded = false;
    rtl::AnsiString dataFileName;
    std::unique_ptr<std::vector<rtl::AnsiString>> dataFileHeader;
    rtl::AnsiString ftpTempFile;
    _Options options;
    /// The stored FTP password as read when it could not be unsealed: saved back unchanged until
    /// the password is changed or the defaults are put in place.
    std::vector<std::uint8_t> unopenedPassword;

    devicecontrols::DeviceControls deviceControls;
    std::vector<OverlayText> overlay;
    bool unknownErrorOpen = false;
    about::UpdateCheck updateChecker;
    about::TFormAbout* FormAbout = nullptr;
    /// The filter of the graph image dialog at its last confirmed use, 1-based.
    int saveGraphFilterIndex = 1;
    /// The data-file dialogs' filters at their last confirmed use, 1-based, and the open
    /// dialog's file name, which stays from one use to the next.
    int saveCsvFilterIndex = 1;
    int openCsvFilterIndex = 1;
    rtl::AnsiString openCsvFileName;
};

}  // namespace plotwick
