// Start-up, the design of the window, connecting and disconnecting, and the device controls.

#include <QAction>
#include <QGroupBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "application.h"
#include "beep_box_cases.h"
#include "chart.h"
#include "controls.h"
#include "graph_fixture.h"
#include "readable_text.h"
#include "series.h"
#include "text.h"

namespace graph_test {
namespace {

using ui::testing::BoxKind;

// Lists a combo box's item texts in order, converted from QString, for comparison with an expected
// list.
Texts Items(const ui::ComboBox* box) {
    Texts items;
    for (int i = 0; i < box->count(); ++i) items.push_back(ui::fromQString(box->itemText(i)));
    return items;
}

TEST_F(GraphTest, TheWindowHasItsDesign) {
    Start();
    EXPECT_EQ(ui::fromQString(window->windowTitle()), "Plotwick - Velnor Technologies");
    EXPECT_EQ(window->size(), QSize(1020, 675));
    EXPECT_EQ(window->pos(), QPoint(50, 50));
    // The chart is 800 by 470 pixels. The picture tests expect saved and copied images of this
    // size.
    EXPECT_EQ(Form().Chart1->geometry(), QRect(211, 0, 800, 470));
    // Group 3 is hidden and disabled. Group 6 takes its exact place and holds the "Coming Soon..."
    // label.
    EXPECT_TRUE(Form().GroupBox3->isHidden());
    EXPECT_FALSE(Form().GroupBox3->isEnabled());
    EXPECT_FALSE(Form().GroupBox6->isHidden());
    EXPECT_EQ(Form().GroupBox6->geometry(), Form().GroupBox3->geometry());
    EXPECT_EQ(Text(Form().Label14), "Coming Soon...");
    EXPECT_EQ(Caption(Form().Button6), "Check for updates now");
    EXPECT_EQ(Text(Form().FTPStatusLbl), "");
    EXPECT_TRUE(Form().Statistics->lines().empty());
    EXPECT_TRUE(Form().Accumulator->lines().empty());
    // The count timer fires every 3 s, the progress bar every 250 ms and the upload timer every 10
    // minutes. The upload timer is not running at start.
    EXPECT_EQ(window->countTimer().interval(), 3000);
    EXPECT_EQ(window->timerProgressBar().interval(), 250);
    EXPECT_EQ(window->timerFTP().interval(), 600000);
    // Precise timers keep the sample interval and the progress steps free of the slack that coarse
    // timers are allowed.
    EXPECT_EQ(window->countTimer().timerType(), Qt::PreciseTimer);
    EXPECT_EQ(window->timerProgressBar().timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(window->timerFTP().isActive());
    EXPECT_EQ(window->series1().title(), "Live Reading");
    EXPECT_EQ(window->series2().title(), "Average");
    EXPECT_EQ(Form().Chart1->leftAxisTitle(), "mR/hr");
    EXPECT_EQ(Form().Chart1->titleText(), "Radiation vs. Time");
}

TEST_F(GraphTest, TheControlsCarryTheirDesignTexts) {
    Start();
    // Group titles keep their padding spaces, so each pair below compares the exact text.
    auto title = [](const QGroupBox* box) { return ui::fromQString(box->title()); };
    const std::vector<std::pair<std::string, std::string>> groups = {
        {title(Form().Hardware), "   Geiger Counter   "},
        {title(Form().GroupBox1), "Graph Statistics   "},
        {title(Form().GroupBox2), "   Graph Settings   "},
        {title(Form().GroupBox3), "   FTP/Website Upload   "},
        {title(Form().GroupBox4), "   Graph   "},
        {title(Form().GroupBox5), "   Accumulated Counts   "},
        {title(Form().GroupBox6), "   FTP/Website Upload   "},
    };
    // Each shown text sits next to its design text, so a failure names the group's expected title.
    for (const auto& [shown, design] : groups) EXPECT_EQ(shown, design);

    const std::vector<std::pair<const QWidget*, std::string>> labels = {
        {Form().Label1, "Current Reading:"},   {Form().ValReading, "-"},
        {Form().LabelUnits, "Display Units:"}, {Form().LabelTimeBase, "Averaging Time:"},
        {Form().Label14, "Coming Soon..."},
    };
    for (const auto& [label, design] : labels) EXPECT_EQ(Text(label), design);

    const std::vector<std::pair<const QAbstractButton*, std::string>> buttons = {
        {Form().CheckBoxBeep, "Beep With Each Count:"},
        {Form().AlarmEnabled, "Alarm Level:"},
        {Form().AlarmBuzzer, "Enable Alarm Buzzer:"},
        {Form().ButtonCopyStatistics, "Copy to Clipboard"},
        {Form().Button5, "Save as Data (CSV)"},
        {Form().Button4, "Save as Image"},
        {Form().Button1, "Print"},
        {Form().Button2, "Copy to Clipboard"},
        {Form().Button3, "Clear Graph"},
        {Form().CopyAccumToClipboard, "Copy to Clipboard"},
        {Form().AccumulatorReset, "Reset"},
        {Form().ButtonRefresh, ""},
        {Form().ButtonDeviceInfo, ""},
    };
    // The refresh and device-information buttons have empty captions; the tool tips checked below
    // describe them.
    for (const auto& [button, design] : buttons) EXPECT_EQ(Caption(button), design);
    // The check boxes carry their text left of the box.
    for (const QWidget* box :
         {static_cast<QWidget*>(Form().CheckBoxBeep), static_cast<QWidget*>(Form().AlarmEnabled),
          static_cast<QWidget*>(Form().AlarmBuzzer)}) {
        EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);
    }

    EXPECT_EQ(Items(Form().CountTime), (Texts{"15 seconds", "30 seconds", "45 seconds", "1 minute",
                                              "3 minutes", "5 minutes", "10 minutes"}));
    EXPECT_EQ(ui::fromQString(Form().ButtonRefresh->toolTip()), "Refresh device list");
    EXPECT_EQ(ui::fromQString(Form().ButtonDeviceInfo->toolTip()), "View device information");
    // The two buttons share one place. The connection tests show that connecting or disconnecting
    // swaps which one is visible.
    EXPECT_EQ(Form().ButtonDeviceInfo->geometry(), Form().ButtonRefresh->geometry());
    EXPECT_EQ(Form().ButtonRefresh->size(), QSize(30, 30));
    EXPECT_EQ(Form().EditAlarmLevel->maxLength(), 100);
    EXPECT_EQ(Form().Statistics->size(), QSize(180, 121));
    EXPECT_EQ(Form().Accumulator->size(), QSize(150, 46));
    // The hidden group 3 keeps its design geometry, which group 6 copies.
    EXPECT_EQ(Form().GroupBox3->geometry(), QRect(473, 480, 351, 140));
    // Neither the count timer nor the progress timer runs until a counter connects.
    EXPECT_FALSE(window->countTimer().isActive());
    EXPECT_FALSE(window->timerProgressBar().isActive());
}

TEST_F(GraphTest, TheMenusCarryTheirCommands) {
    Start();
    const Texts file = {"Open Data File", "Restore Default Options", "Exit"};
    const Texts graph = {"Print", "Copy to Clipboard", "Save as Data (CSV)", "Save as Image",
                         "Clear Graph"};
    const Texts help = {"About", "Instructions/Help", "Check for Updates"};
    // Collects the action texts in menu order, so a moved command also fails the comparison.
    auto captions = [](QMenu* menu) {
        Texts texts;
        for (QAction* action : menu->actions()) texts.push_back(ui::fromQString(action->text()));
        return texts;
    };
    EXPECT_EQ(captions(Form().File1), file);
    EXPECT_EQ(captions(Form().Graph1), graph);
    EXPECT_EQ(captions(Form().Help1), help);
}

TEST_F(GraphTest, TheSettingsShowInTheControls) {
    // Every control checked here is filled from the default settings during start-up.
    Start();
    EXPECT_EQ(Items(Form().ValUnits),
              (Texts{"CPM (uncomp)", "CPM", "mR/hr", "\xB5R/hr", "\xB5Sv/hr"}));
    EXPECT_EQ(Text(Form().ValUnits), "mR/hr");
    EXPECT_EQ(Text(Form().CountTime), "45 seconds");
    EXPECT_TRUE(Form().CheckBoxBeep->isChecked());
    EXPECT_FALSE(Form().AlarmEnabled->isChecked());
    EXPECT_EQ(Text(Form().EditAlarmLevel), "1.000");
    EXPECT_TRUE(Form().AlarmBuzzer->isChecked());
    // With the alarm off, its level edit and buzzer box are disabled.
    EXPECT_FALSE(Form().EditAlarmLevel->isEnabled());
    EXPECT_FALSE(Form().AlarmBuzzer->isEnabled());
    EXPECT_EQ(Text(Form().EditChartTitle), "Radiation vs. Time");
    EXPECT_EQ(Text(Form().EditChartNotes), "");
    // The maximum edit shows 1 while auto is ticked. The settings tests start from this value.
    EXPECT_EQ(Text(Form().EditChartYMax), "1");
    EXPECT_EQ(Text(Form().EditMaxSpan), "48.00");
    EXPECT_TRUE(Form().ChartYMaxAuto->isChecked());
    EXPECT_EQ(Text(Form().FTPFilename), "radiation.jpg");
    EXPECT_EQ(Text(Form().FTPInterval), "10");
    EXPECT_EQ(Text(Form().FTPFiletype), "Graph - BITMAP (*.bmp)");
    EXPECT_FALSE(Form().FTPEnabled->isChecked());
}

TEST_F(GraphTest, StartingWithNoCounterShowsNoneFoundWithoutABox) {
    Start();
    EXPECT_EQ(Text(Form().SelectDevice), "(None Found)");
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Search for Device");
    EXPECT_EQ(Text(Form().LabelStatus), "Not Connected");
    // Finding no counter at start-up is reported only in the controls, never in a box.
    EXPECT_TRUE(seams.boxes.shown.empty());
    EXPECT_FALSE(Connected());
    EXPECT_TRUE(Form().SelectDevice->isEnabled());
}

TEST_F(GraphTest, StartingWithOneCounterConnectsBeforeTheWindowIsShown) {
    // The number passed is the port shown in the captions, here COM7.
    seams.driver.addBridge(CounterBridge(7));
    Start();
    // The connection is made inside Start, before the window is shown.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(window->timerProgressBar().isActive());
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Disconnect COM7");
    EXPECT_EQ(Text(Form().LabelStatus), "Next Sample Timer:");
    EXPECT_FALSE(Form().SelectDevice->isEnabled());
    EXPECT_TRUE(Form().ButtonRefresh->isHidden());
    EXPECT_FALSE(Form().ButtonDeviceInfo->isHidden());
    // The progress bar counts through the 3000 ms sample interval.
    EXPECT_EQ(Form().ProgressBarSample->maximum(), 3000);
    // The default averaging time of 45 seconds at one sample every 3 seconds gives 45 / 3 = 15
    // ticks.
    EXPECT_EQ(Link().windowTicks, 15);
    // Beep is on by default, so connecting turns on the counter's speaker.
    EXPECT_TRUE(seams.driver.speakerState(0));
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_F(GraphTest, AFailedStartUpConnectionShowsItsBoxBeforeTheWindow) {
    d2xx::SimBridge held = CounterBridge(3);
    // A bridge held by another program cannot be opened, so the connection at start-up fails.
    held.heldByOtherProgram = true;
    seams.driver.addBridge(held);
    bool windowBuilt = true;
    // Records, while the box is open, whether the window has been built yet.
    seams.boxes.whileOpen = [&] { windowBuilt = window != nullptr; };
    Start();
    // The window did not exist yet, so the error box came first.
    EXPECT_FALSE(windowBuilt);
    EXPECT_EQ(Boxes(), Texts{"Error: Failed to open port. Device not open!"});
    EXPECT_FALSE(Connected());
    EXPECT_EQ(Text(Form().LabelStatus), "Not Connected");
}

TEST_F(GraphTest, StartingWithTwoCountersListsThemAndConnectsNothing) {
    // With two counters the user has to choose. Nothing connects, and the first entry is selected.
    seams.driver.addBridge(CounterBridge(3));
    seams.driver.addBridge(CounterBridge(4));
    Start();
    EXPECT_EQ(Form().SelectDevice->count(), 2);
    EXPECT_EQ(Form().SelectDevice->itemIndex(), 0);
    EXPECT_FALSE(Connected());
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Connect to Device");
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_F(GraphTest, ConnectingWithAnEmptyGraphAsksNothing) {
    seams.driver.addBridge(CounterBridge(3));
    seams.driver.addBridge(CounterBridge(4));
    Start();
    // The click connects the selected first entry, COM3. With no points on the graph, no
    // confirmation is asked.
    Form().OpenCloseDevice->click();
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(seams.boxes.shown.empty());
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Disconnect COM3");
    EXPECT_EQ(window->series1().count(), 0);
    Tick(30);
    // One tick while connected adds one point to the live series.
    EXPECT_EQ(window->series1().count(), 1);
}

TEST_F(GraphTest, ConnectingWithPointsAsksFirst) {
    struct Case {
        bool answer;
        bool connected;
        int pointsLeft;
    };
    // Declining keeps the window disconnected with its one point. Accepting connects and clears
    // the graph.
    for (const Case c : {Case{false, false, 1}, Case{true, true, 0}}) {
        SCOPED_TRACE(c.answer);
        // Each case builds a new window; clearing the bridges and boxes keeps the previous case
        // out of it.
        seams.driver.bridges().clear();
        seams.boxes.shown.clear();
        ConnectInUnit(2);
        Tick(30);
        // The first click disconnects and leaves one point on the graph.
        Form().OpenCloseDevice->click();
        ASSERT_FALSE(Connected());
        // The answer the confirmation box returns when it opens.
        seams.boxes.answers = {c.answer};
        Form().OpenCloseDevice->click();
        EXPECT_EQ(Boxes(BoxKind::Confirm),
                  Texts{"Starting a new connection will clear the graph data.  Continue?"});
        EXPECT_EQ(Connected(), c.connected);
        EXPECT_EQ(window->series1().count(), c.pointsLeft);
        EXPECT_EQ(Text(Form().LabelStatus), c.connected ? "Next Sample Timer:" : "Not Connected");
        // Destroys the window, so the next case starts a new one.
        window.reset();
    }
}

TEST_F(GraphTest, DisconnectingKeepsTheGraphAndTheReading) {
    ConnectInUnit(0);
    Tick(30);
    Form().OpenCloseDevice->click();
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(window->timerProgressBar().isActive());
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Connect to Device");
    EXPECT_EQ(Text(Form().LabelStatus), "Not Connected");
    EXPECT_EQ(Form().ProgressBarSample->value(), 0);
    EXPECT_FALSE(Form().ButtonRefresh->isHidden());
    EXPECT_TRUE(Form().ButtonDeviceInfo->isHidden());
    EXPECT_EQ(window->series1().count(), 1);
    // The last reading stays shown after disconnecting. Unit index 0 is "CPM (uncomp)", the first
    // entry of the units list.
    EXPECT_EQ(Reading(), "600.0 CPM (uncomp)");
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_F(GraphTest, SearchingAgainWithNoCounterSaysSo) {
    Start();
    window->show();
    Form().OpenCloseDevice->click();
    // A new search that finds nothing reports it in a box and keeps the search caption.
    EXPECT_EQ(Boxes(), Texts{"No devices found, please check connections and try again."});
    EXPECT_FALSE(Connected());
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Search for Device");
}

TEST_F(GraphTest, ASearchThatFindsOneCounterConnectsAtOnce) {
    Start();
    window->show();
    seams.driver.addBridge(CounterBridge(5));
    // A search that finds exactly one counter connects at once, without asking the user to choose.
    Form().OpenCloseDevice->click();
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Disconnect COM5");
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_F(GraphTest, TheBeepBoxWhileDisconnectedOnlyChangesTheSetting) {
    seams.driver.addBridge(CounterBridge(3));
    seams.driver.addBridge(CounterBridge(4));
    Start();
    seams.driver.clearCalls();
    // While disconnected, unticking beep only updates the setting and makes no driver call. The
    // next connection applies it and leaves the speaker off.
    Form().CheckBoxBeep->setChecked(false);
    EXPECT_FALSE(window->settingsRecord().BeepEnabled);
    EXPECT_TRUE(seams.driver.calls().empty());
    Form().OpenCloseDevice->click();
    EXPECT_FALSE(seams.driver.speakerState(0));
}

TEST_F(GraphTest, TheBeepBoxWhileConnectedReportsASpeakerThatFails) {
    // Each case from the shared beep-box table sets the counter's detection flags and whether the
    // speaker call fails. The test checks the box, whether the link stays open, and that beep ends
    // off.
    for (const ui::testing::BeepBoxCase& c : ui::testing::kBeepBoxCases) {
        SCOPED_TRACE(c.name);
        seams.driver.bridges().clear();
        seams.boxes.shown.clear();
        seams.driver.addBridge(
            CounterBridge(3, d2xx::SimulatedDriver::makeConfig(1000, 1000, 90, c.detects)));
        Start();
        ASSERT_TRUE(Connected());
        Form().CheckBoxBeep->setChecked(true);  // the last case saved it off
        seams.boxes.shown.clear();
        // Makes the first SpeakerOff call fail.
        if (c.callFails) seams.driver.failCall(d2xx::SimCall::SpeakerOff, 1);
        // The click turns beep from on to off.
        Form().CheckBoxBeep->click();
        EXPECT_EQ(Boxes(), Texts{c.box});
        EXPECT_EQ(Connected(), c.staysConnected);
        EXPECT_EQ(Link().isOpen, c.staysConnected);
        EXPECT_FALSE(Form().CheckBoxBeep->isChecked());
        EXPECT_FALSE(window->settingsRecord().BeepEnabled);
        window.reset();
    }
}

TEST_F(GraphTest, AResetFailingWhileTheConnectedStateIsSetIsFoundByTheNextTick) {
    // A counter without a speaker keeps the device open behind its box, so the connected state
    // is set again, and its averaging-time reset fails.
    seams.driver.addBridge(
        CounterBridge(3, d2xx::SimulatedDriver::makeConfig(1000, 1000, 90, 0x04)));
    Start();
    ASSERT_TRUE(Connected());
    seams.driver.failCall(d2xx::SimCall::Purge, 1);
    std::vector<bool> connectedBehindBox;
    // Records the connected state each time a box is open.
    seams.boxes.whileOpen = [&] { connectedBehindBox.push_back(Connected()); };
    Form().CheckBoxBeep->click();
    EXPECT_EQ(Boxes(), (Texts{"Error: Failed to reset counter", "Error: Failed to reset counter"}));
    // The first box sees the window disconnected and the second sees it connected again, even
    // though the link itself ends closed.
    EXPECT_EQ(connectedBehindBox, (std::vector<bool>{false, true}));
    EXPECT_FALSE(Link().isOpen);
    // The window still shows the connected state and keeps its progress timer running.
    EXPECT_EQ(Text(Form().LabelStatus), "Next Sample Timer:");
    EXPECT_TRUE(window->timerProgressBar().isActive());

    seams.boxes.shown.clear();
    seams.boxes.whileOpen = nullptr;
    // The next sample finds the link closed. It raises "Device not open!", drops to Not Connected
    // and adds no point.
    Tick(30);
    EXPECT_EQ(Boxes(), Texts{"Error: Device not open!"});
    EXPECT_FALSE(Connected());
    EXPECT_EQ(Text(Form().LabelStatus), "Not Connected");
    EXPECT_EQ(window->series1().count(), 0);
}

TEST_F(GraphTest, TheDeviceInformationBoxShowsTheCounter) {
    seams.driver.addBridge(
        CounterBridge(3, d2xx::SimulatedDriver::makeConfig(1000, 1234, 90, 0x1F, -10)));
    Start();
    ASSERT_TRUE(Connected());
    Form().ButtonDeviceInfo->click();
    // Each line of the information box comes from the simulated counter's configuration; tabs line
    // up the values.
    EXPECT_EQ(Boxes(), Texts{"Model:\t\t\tUSB-QX770 (simulated)"
                             "\nSerial Number:\t\tVN000003"
                             "\nCOM Port:\t\tCOM3"
                             "\nRange:\t\t\t0 - 1000 mR/hr"
                             "\nSensitivity:\t\t740.4 cpm/mR/hr"
                             "\nDead Time:\t\t90 \xB5S"
                             "\nDetects:\t\t ALPHA, BETA, GAMMA, XRAY, NEUTRON"
                             "\nAccuracy:\t\t\xB1-10%"});
}

TEST_F(GraphTest, ASpeakerThatFailsWhileConnectingIsNoticedByTheNextTick) {
    seams.driver.addBridge(CounterBridge(3));
    seams.driver.addBridge(CounterBridge(4));
    Start();
    seams.driver.failCall(d2xx::SimCall::SpeakerOn, 1);
    Form().OpenCloseDevice->click();
    // A speaker failure during the connection raises no box. The window looks connected until the
    // next run of the count timer.
    EXPECT_TRUE(seams.boxes.shown.empty());
    EXPECT_FALSE(Link().isOpen);
    EXPECT_EQ(Text(Form().LabelStatus), "Next Sample Timer:");
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Disconnect COM3");
    EXPECT_TRUE(Connected());
    // Moves the fake clock on by one sample interval, then calls the timer handler directly.
    seams.clock.advance(3000);
    window->CountTimerTimer();
    EXPECT_EQ(Boxes(), Texts{"Error: Device not open!"});
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(window->timerProgressBar().isActive());
    EXPECT_EQ(Text(Form().LabelStatus), "Not Connected");
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Connect to Device");
    EXPECT_EQ(window->series1().count(), 0);
}

TEST_F(GraphTest, ConnectingWithATypedDeviceTextShowsTheListError) {
    seams.driver.addBridge(CounterBridge(3));
    seams.driver.addBridge(CounterBridge(4));
    Start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Typing text that is not in the list leaves the combo box with no selected index.
    Form().SelectDevice->lineEdit()->clear();
    QTest::keyClicks(Form().SelectDevice->lineEdit(), "my counter");
    // A caption the window does not set itself; it is still there after the click.
    Form().OpenCloseDevice->setText("Connect to Device?");
    seams.driver.clearCalls();
    QTest::mouseClick(Form().OpenCloseDevice, Qt::LeftButton);
    // Looking up index -1 raises an error box with the list-index message.
    EXPECT_EQ(Boxes(BoxKind::Error), Texts{"List index out of bounds (-1)"});
    EXPECT_FALSE(Connected());
    EXPECT_EQ(seams.driver.openHandles(), 0u);
    // The click ends at the lookup: no open, and no rescan of the disconnected state.
    EXPECT_TRUE(seams.driver.calls().empty());
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Connect to Device?");
}

TEST_F(GraphTest, InstructionsOpenTheDocumentOfTheCurrentDirectory) {
    Start();
    Form().Instructions->trigger();
    ASSERT_EQ(seams.shell.opened.size(), 1u);
    // The document path is built from the process's current directory.
    EXPECT_EQ(seams.shell.opened[0],
              std::filesystem::current_path().string() + "/Plotwick Instructions.pdf");
}

TEST_F(GraphTest, DisabledTextsStayReadableOnTheWindowsColour) {
    Start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Midlight is the window's background role, as the next test checks on the drawn window.
    const QColor windowColour = window->palette().color(QPalette::Midlight);
    // FaintDisabledTexts lists the disabled texts whose contrast is too low; an empty list means
    // all of them pass.
    EXPECT_EQ(ui::testing::FaintDisabledTexts(*window), Texts{})
        << "on " << windowColour.name().toStdString();

    // As drawn: the darkest pixel of the caption of the buzzer option, disabled while the alarm
    // is off, against the window around it.
    const ui::CheckBox& buzzer = *Form().AlarmBuzzer;
    ASSERT_FALSE(buzzer.isEnabled());
    const auto [darkest, background] = ui::testing::DrawnCheckBoxCaption(buzzer, *window);
    EXPECT_GE(ui::contrastRatio(darkest, background), ui::kDisabledTextContrast)
        << darkest.name().toStdString() << " on " << background.name().toStdString();
    // The caption's background must be within a 1.05 contrast ratio of the window colour, so the
    // check above was made against the real surroundings.
    EXPECT_LE(ui::contrastRatio(background, windowColour), 1.05);
}

TEST_F(GraphTest, TheWindowIsInTheThreeDLightColour) {
    Start();
    window->show();
    const QImage picture = window->grab().toImage();
    const QColor midlight = window->palette().color(QPalette::Midlight);
    // Midlight and Light must differ, or a match below would not show which role paints the
    // window.
    ASSERT_NE(midlight, window->palette().color(QPalette::Light));
    // Two points in the window's free margin: right of the chart, which ends at x 1011, and the
    // strip along the bottom.
    for (const QPoint at : {QPoint(1016, 300), QPoint(100, 660)}) {
        const QColor seen = picture.pixelColor(at);
        // A summed channel difference of up to 3 allows for rounding in the grab.
        EXPECT_LE(std::abs(seen.red() - midlight.red()) +
                      std::abs(seen.green() - midlight.green()) +
                      std::abs(seen.blue() - midlight.blue()),
                  3)
            << at.x() << "," << at.y() << ": " << seen.name().toStdString();
    }
}

}  // namespace
}  // namespace graph_test
