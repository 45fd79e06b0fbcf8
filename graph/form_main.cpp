/*
 * Builds Plotwick's main window and ties its menus, buttons, edits and timers to its handler
 * methods. The constructor builds the form, then three timers owned by the window, the counter on
 * the driver and the services' clock, and the device controls that share the counter and the beep
 * option. It then sets up the chart, connects every signal, fills the units box, loads the
 * settings, presses Refresh and applies the connection state and graph settings. The destructor
 * stops everything that could tick or draw before it drops the data file's header and saves the
 * settings.
 */
#include "form_main.h"

#include <QCoreApplication>
#include <QStyle>
#include <QTimer>
#include <filesystem>

#include "chart.h"
#include "controls.h"
#include "series.h"
#include "text.h"
#include "ui_form_main.h"

// The glyphs live in this static library; its users must not have to ask for them.
static void InitGlyphs() {
    // Registers the resources compiled into this library under the name graph; BuildForm calls it
    // before setupUi, so they are registered before the form's controls are built.
    Q_INIT_RESOURCE(graph);
}

namespace plotwick {
namespace {

// One sample every 3 s, a progress step every 0.25 s (12 steps per sample), and an upload every
// 600000 ms, that is 10 minutes.
constexpr int kCountIntervalMs = 3000;
constexpr int kProgressIntervalMs = 250;
constexpr int kFtpIntervalMs = 600000;

std::unique_ptr<Ui::TFormMain> BuildForm(QMainWindow* window) {
    auto form = std::make_unique<Ui::TFormMain>();
    InitGlyphs();
    form->setupUi(window);
    // Moving the window here makes it always open at 50, 50, whatever place it was closed at.
    window->move(50, 50);  // the form keeps only the size of the window, not its place
    return form;
}

// The timer is the owner's child, so it is deleted with the window; it is made stopped, and only
// its interval and precision are set here.
QTimer* MakeTimer(QObject* owner, int intervalMs, Qt::TimerType type = Qt::PreciseTimer) {
    auto* timer = new QTimer(owner);
    timer->setInterval(intervalMs);
    timer->setTimerType(type);
    return timer;
}

}  // namespace

// The members are built in their declared order, and deviceControls comes after formUi, counter
// and options, so all three already exist when it is built from them.
TFormMain::TFormMain(d2xx::Driver& driver, const ui::Services& services, QWidget* parent)
    : QMainWindow(parent),
      services(services),
      formUi(BuildForm(this)),
      CountTimer(MakeTimer(this, kCountIntervalMs)),
      TimerProgressBar(MakeTimer(this, kProgressIntervalMs)),
      TimerFTP(MakeTimer(this, kFtpIntervalMs, Qt::CoarseTimer)),
      counter(driver, services.clock),
      dataFileHeader(std::make_unique<std::vector<rtl::AnsiString>>()),
      deviceControls(counter, options.BeepEnabled, devicecontrols::WidgetsOf(this, *formUi),
                     services.boxes, [this] { UpdateConnectionUI(); }),
      updateChecker("Plotwick", services.boxes, services.shell) {
    formUi->ButtonDeviceInfo->setIcon(devicecontrols::HelpGlyph());
    SetUpChart();
    ConnectMenus();
    ConnectDeviceControls();
    ConnectChartControls();
    ConnectSettingsControls();

    formUi->Statistics->clear();
    formUi->Accumulator->clear();
    formUi->FTPStatusLbl->setText("");

    // Items are added in the order of kDisplayUnits, so an item's index in the units box is its
    // DisplayUnit index.
    formUi->ValUnits->clear();
    for (std::size_t unit = 0; unit < kDisplayUnits.size(); ++unit) {
        formUi->ValUnits->add(counter.UnitsText(static_cast<int>(unit)));
    }
    LoadSettings();
    // Set only after LoadSettings returns, so a window whose settings never loaded never writes
    // over the stored ones in its destructor.
    settingsLoaded = true;
    // The click reaches ButtonRefreshClick only through the connection ConnectDeviceControls made
    // above, so the connections must come first.
    formUi->ButtonRefresh->click();
    UpdateConnectionUI();
    ApplyGraphSettings();
    CreateAboutBox();
}

TFormMain::~TFormMain() {
    // Nothing may draw the overlay or tick from here on: the data file's header goes first, and
    // saving the settings can open a box that keeps the event loop running.
    CountTimer->stop();
    TimerProgressBar->stop();
    TimerFTP->stop();
    formUi->Chart1->setAfterDraw(nullptr);
    dataFileHeader.reset();
    // Members are destroyed only after this body ends, so formUi and the controls still exist
    // while SaveSettings reads them.
    if (settingsLoaded) SaveSettings();
}

void TFormMain::SetUpChart() {
    chart::Chart& chart = *formUi->Chart1;
    // The chart keeps the series, and the window holds only pointers to them; the average function
    // reads Series1 and writes its average into Series2.
    Series1 = &chart.addSeries("Live Reading", QColor(0, 0, 255));
    Series2 = &chart.addSeries("Average", QColor(0, 128, 0));
    TeeFunction1 = std::make_unique<chart::AverageFunction>(*Series1, *Series2);
    // The lambda captures this, which is why the destructor removes it before anything else is
    // torn down.
    chart.setAfterDraw([this](chart::Canvas& canvas) { Chart1AfterDraw(canvas); });
}

void TFormMain::ConnectMenus() {
    Ui::TFormMain& f = *formUi;
    connect(f.OpenDataFile, &QAction::triggered, this, &TFormMain::OpenDataFileClick);
    connect(f.RestoreDefaultOptions, &QAction::triggered, this,
            &TFormMain::RestoreDefaultOptionsClick);
    connect(f.Exit1, &QAction::triggered, this, &TFormMain::Exit1Click);
    connect(f.Print1, &QAction::triggered, this, &TFormMain::Print1Click);
    connect(f.CopyToClipboard1, &QAction::triggered, this, &TFormMain::CopyToClipboard1Click);
    connect(f.SaveAsCSV, &QAction::triggered, this, &TFormMain::SaveAsCSVClick);
    connect(f.SaveAsImage1, &QAction::triggered, this, &TFormMain::SaveAsImage1Click);
    connect(f.MenuResetGraph, &QAction::triggered, this, &TFormMain::MenuResetGraphClick);
    connect(f.About1, &QAction::triggered, this, &TFormMain::About1Click);
    connect(f.Instructions, &QAction::triggered, this, &TFormMain::InstructionsClick);
    connect(f.CheckForUpdates1, &QAction::triggered, this, &TFormMain::CheckForUpdatesClick);

    // The buttons call the same handlers as the menu commands, so each command has one handler
    // whichever way it is given.
    connect(f.Button1, &QPushButton::clicked, this, &TFormMain::Print1Click);
    connect(f.Button2, &QPushButton::clicked, this, &TFormMain::CopyToClipboard1Click);
    connect(f.Button3, &QPushButton::clicked, this, &TFormMain::MenuResetGraphClick);
    connect(f.Button4, &QPushButton::clicked, this, &TFormMain::SaveAsImage1Click);
    connect(f.Button5, &QPushButton::clicked, this, &TFormMain::SaveAsCSVClick);
    connect(f.Button6, &QPushButton::clicked, this, &TFormMain::CheckForUpdatesClick);
}

void TFormMain::ConnectDeviceControls() {
    Ui::TFormMain& f = *formUi;
    connect(f.ButtonRefresh, &QPushButton::clicked, this, &TFormMain::ButtonRefreshClick);
    connect(f.CheckBoxBeep, &ui::CheckBox::stateClicked, this, &TFormMain::CheckBoxBeepClick);
    connect(f.ButtonDeviceInfo, &QPushButton::clicked, this, &TFormMain::ButtonDeviceInfoClick);
    connect(f.OpenCloseDevice, &QPushButton::clicked, this, &TFormMain::OpenCloseDeviceClick);
    connect(f.ValUnits, &ui::ComboBox::changed, this, &TFormMain::ValUnitsChange);
    connect(f.CountTime, &ui::ComboBox::changed, this, &TFormMain::EditTimeBaseChange);
    // Each timer is connected here but not started; CountTimer is what drives sampling once it
    // runs.
    connect(CountTimer, &QTimer::timeout, this, &TFormMain::CountTimerTimer);
    connect(TimerProgressBar, &QTimer::timeout, this, &TFormMain::TimerProgressBarTimer);
    connect(f.AlarmEnabled, &ui::CheckBox::stateClicked, this, &TFormMain::AlarmEnabledClick);
    connect(f.EditAlarmLevel, &ui::Edit::exited, this, &TFormMain::EditAlarmLevelExit);
    connect(f.AlarmBuzzer, &ui::CheckBox::stateClicked, this, &TFormMain::AlarmBuzzerClick);
}

void TFormMain::ConnectChartControls() {
    Ui::TFormMain& f = *formUi;
    connect(f.ButtonCopyStatistics, &QPushButton::clicked, this,
            &TFormMain::ButtonCopyStatisticsClick);
    connect(f.CopyAccumToClipboard, &QPushButton::clicked, this,
            &TFormMain::CopyAccumToClipboardClick);
    connect(f.AccumulatorReset, &QPushButton::clicked, this, &TFormMain::AccumulatorResetClick);
}

void TFormMain::ConnectSettingsControls() {
    Ui::TFormMain& f = *formUi;
    // All four edits and the auto box below rerun the whole of ApplyGraphSettings, so a single
    // handler covers every graph setting.
    for (ui::Edit* edit : {f.EditChartTitle, f.EditChartNotes, f.EditChartYMax, f.EditMaxSpan}) {
        connect(edit, &ui::Edit::exited, this, &TFormMain::ApplyGraphSettings);
    }
    connect(f.ChartYMaxAuto, &ui::CheckBox::stateClicked, this, &TFormMain::ApplyGraphSettings);
    for (ui::Edit* edit :
         {f.FTPHost, f.FTPUsername, f.FTPPassword, f.FTPDirectory, f.FTPFilename, f.FTPInterval}) {
        connect(edit, &ui::Edit::exited, this, &TFormMain::FTPEditSettings);
    }
    connect(f.FTPFiletype, &ui::ComboBox::changed, this, &TFormMain::FTPEditSettings);
    connect(f.FTPEnabled, &ui::CheckBox::stateClicked, this, &TFormMain::FTPEditSettings);
    connect(f.FTPSendNow, &QPushButton::clicked, this, &TFormMain::FTPSendNowClick);
    // The upload timer calls the Send Now handler, so a timed upload follows the same steps as
    // pressing the button.
    connect(TimerFTP, &QTimer::timeout, this, &TFormMain::FTPSendNowClick);
}

void TFormMain::Exit1Click() {
    // Ends the event loop with code 0; the program's end then destroys this window, which saves
    // the settings, exactly as closing the window does.
    QCoreApplication::exit(0);
}

void TFormMain::InstructionsClick() {
    // The document is looked for in the current directory, not beside the program. The path
    // travels to the desktop's handler as one argument, so it needs no quotes.
    std::error_code error;
    // The overload that takes an error code reports failure there instead of throwing, so a
    // missing current directory makes the command do nothing.
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) return;
    services.shell.open((directory / "Plotwick Instructions.pdf").string());
}

}  // namespace plotwick
