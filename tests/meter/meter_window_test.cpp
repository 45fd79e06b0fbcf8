/*
 * Checks the main window's design, its scan and automatic connection at start, and readings
 * averaged over ticks. Also covers the confirmation for uncompensated units, over-range and
 * unplugged counters, the beep option and speaker, and that texts fit and stay readable. Each test
 * goes through the fixture: bridges are added to seams.driver before Start. Boxes are recorded in
 * seams.boxes, whose answers queue answers confirmations and whose whileOpen hook runs while a box
 * is up.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "application.h"
#include "beep_box_cases.h"
#include "controls.h"
#include "display_units.h"
#include "meter_fixture.h"
#include "readable_text.h"
#include "text.h"

namespace meter_test {
namespace {

using ui::testing::BoxKind;
using Texts = std::vector<std::string>;

Texts Items(const ui::ComboBox& box) {
    Texts items;
    // Collects the item texts in list order, for comparison as plain strings.
    for (int i = 0; i < box.count(); ++i) items.push_back(ui::fromQString(box.itemText(i)));
    return items;
}

std::string Caption(const QAbstractButton& button) {
    return ui::fromQString(button.text());
}

// The user's pick of an item from the list.
void Pick(ui::ComboBox& box, int index) {
    box.setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt sends only on user action. It is
    // emitted by hand so the window's handler runs.
    emit box.activated(index);
}

// Used inside whileOpen to learn whether any top-level window was already visible when a box
// appeared.
bool AnyWindowShown() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); });
}

std::vector<std::uint8_t> ConfigWithoutDeadTime() {
    // Only the third argument is 0, unlike the default counter. The CPM figures in the averaging
    // test depend on this config.
    return d2xx::SimulatedDriver::makeConfig(1000, 1000, 0);
}

TEST_F(MeterTest, WindowCarriesItsDesign) {
    Start();
    EXPECT_EQ(ui::fromQString(window->windowTitle()), "Dialwick - Velnor");
    EXPECT_EQ(window->size(), QSize(217, 271));
    EXPECT_EQ(window->pos(), QPoint(247, 124));
    EXPECT_EQ(ui::fromQString(Form().Hardware->title()), "   Geiger Counter   ");
    EXPECT_EQ(Items(*Form().ValUnits),
              (Texts{"CPM (uncomp)", "CPM", "mR/hr", "\xB5R/hr", "\xB5Sv/hr"}));
    EXPECT_EQ(window->countTimer().interval(), 3000);
    EXPECT_EQ(window->countTimer().timerType(), Qt::PreciseTimer);

    const std::vector<QWidget*> tabOrder = {Form().OpenCloseDevice, Form().CheckBoxBeep,
                                            Form().ValUnits,        Form().SelectDevice,
                                            Form().ButtonRefresh,   Form().ButtonDeviceInfo};
    std::vector<QWidget*> chain;
    QWidget* widget = Form().OpenCloseDevice;
    // Walks the focus chain once around from OpenCloseDevice, keeping only the listed widgets.
    // Their order must match tabOrder exactly, while other widgets may sit between them.
    do {
        if (std::find(tabOrder.begin(), tabOrder.end(), widget) != tabOrder.end()) {
            chain.push_back(widget);
        }
        widget = widget->nextInFocusChain();
    } while (widget != Form().OpenCloseDevice);
    EXPECT_EQ(chain, tabOrder);
}

TEST_F(MeterTest, ControlsSitWhereTheFormPutsThem) {
    Start();
    window->show();
    Ui::MeterWindow& f = Form();
    struct Placed {
        const char* name;
        QWidget* widget;
        QWidget* parent;
        QRect place;
    };
    // Rectangles are relative to the parent. ButtonRefresh and ButtonDeviceInfo share one spot,
    // and the start-up test shows only one is visible at a time.
    const Placed placed[] = {
        {"Label1", f.Label1, f.centralWidget, {21, 6, 138, 20}},
        {"ValReading", f.ValReading, f.centralWidget, {23, 30, 181, 33}},
        {"Hardware", f.Hardware, f.centralWidget, {3, 60, 201, 151}},
        {"SelectDevice", f.SelectDevice, f.Hardware, {10, 30, 150, 21}},
        {"ButtonRefresh", f.ButtonRefresh, f.Hardware, {165, 25, 30, 30}},
        {"ButtonDeviceInfo", f.ButtonDeviceInfo, f.Hardware, {165, 25, 30, 30}},
        {"ValUnits", f.ValUnits, f.Hardware, {91, 70, 104, 21}},
        {"CheckBoxBeep", f.CheckBoxBeep, f.Hardware, {10, 100, 141, 17}},
        {"OpenCloseDevice", f.OpenCloseDevice, f.Hardware, {30, 120, 141, 21}},
    };
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.widget->parentWidget(), p.parent);
        EXPECT_EQ(p.widget->geometry(), p.place);
    }
    EXPECT_EQ(f.LabelUnits->parentWidget(), f.Hardware);
    EXPECT_EQ(f.LabelUnits->pos(), QPoint(10, 75));

    EXPECT_EQ(ui::fromQString(f.Label1->text()), "Current Reading:");
    EXPECT_EQ(Reading(), "-");
    EXPECT_EQ(ui::fromQString(f.LabelUnits->text()), "Display Units:");
    EXPECT_EQ(Caption(*f.CheckBoxBeep), "Beep With Each Count:");
    EXPECT_EQ(f.CheckBoxBeep->layoutDirection(), Qt::RightToLeft) << "text left of the box";
    EXPECT_EQ(ui::fromQString(f.ButtonRefresh->toolTip()), "Refresh device list");
    EXPECT_EQ(ui::fromQString(f.ButtonDeviceInfo->toolTip()), "View device information");
    EXPECT_FALSE(f.ButtonDeviceInfo->icon().isNull());
    EXPECT_FALSE(f.ButtonRefresh->icon().isNull());
    for (QWidget* hand :
         {static_cast<QWidget*>(f.ButtonRefresh), static_cast<QWidget*>(f.ButtonDeviceInfo),
          static_cast<QWidget*>(f.OpenCloseDevice)}) {
        // Both tool buttons and the connect button show the pointing-hand cursor.
        EXPECT_EQ(hand->cursor().shape(), Qt::PointingHandCursor);
    }

    struct Lettered {
        const char* name;
        QWidget* widget;
        const char* family;
        int pixels;
        bool bold;
    };
    const Lettered lettered[] = {
        {"Label1", f.Label1, "MS Sans Serif", 16, true},
        {"ValReading", f.ValReading, "MS Sans Serif", 16, true},
        {"OpenCloseDevice", f.OpenCloseDevice, "Arial", 13, true},
        {"LabelUnits", f.LabelUnits, "MS Sans Serif", 11, false},
        {"CheckBoxBeep", f.CheckBoxBeep, "MS Sans Serif", 11, false},
    };
    // Sizes are checked in pixels, not points.
    for (const Lettered& l : lettered) {
        SCOPED_TRACE(l.name);
        const QFont font = l.widget->font();
        EXPECT_EQ(font.family().toStdString(), l.family);
        EXPECT_EQ(font.pixelSize(), l.pixels);
        EXPECT_EQ(font.bold(), l.bold);
    }

    EXPECT_EQ(ui::fromQString(f.File1->title()), "File");
    EXPECT_EQ(ui::fromQString(f.Exit1->text()), "Exit");
    EXPECT_EQ(ui::fromQString(f.Help1->title()), "Help");
    EXPECT_EQ(ui::fromQString(f.About1->text()), "About");
    EXPECT_EQ(ui::fromQString(f.CheckForUpdates1->text()), "Check for Updates");
}

// listed gives the device list items, button the caption, and boxes the message texts expected
// during Start.
struct StartUpCase {
    const char* name;
    std::vector<d2xx::SimBridge> counters;
    Texts listed;
    std::string button;
    bool connected;
    Texts boxes;
};

void PrintTo(const StartUpCase& c, std::ostream* out) {
    *out << c.name;
}

class StartUpTest : public MeterTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpTest, ScansAndConnectsToASingleCounter) {
    const StartUpCase& c = GetParam();
    for (const d2xx::SimBridge& counter : c.counters) seams.driver.addBridge(counter);
    std::vector<bool> shownBehindBox;
    // Records, for each box shown, whether any top-level window was visible at that moment.
    seams.boxes.whileOpen = [&] { shownBehindBox.push_back(AnyWindowShown()); };

    Start();
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message), c.boxes);
    // Every box must come before the window is first shown.
    EXPECT_EQ(shownBehindBox, std::vector<bool>(c.boxes.size(), false));
    // Exactly one counter means it is opened during construction, before show.
    EXPECT_EQ(seams.driver.openHandles(), c.connected ? 1u : 0u) << "before the window shows";
    window->show();

    EXPECT_EQ(Items(*Form().SelectDevice), c.listed);
    EXPECT_EQ(Form().SelectDevice->itemIndex(), 0);
    EXPECT_EQ(Form().SelectDevice->isEnabled(), !c.connected);
    EXPECT_EQ(Caption(*Form().OpenCloseDevice), c.button);
    EXPECT_EQ(Connected(), c.connected);
    EXPECT_EQ(Form().ButtonDeviceInfo->isVisible(), c.connected);
    EXPECT_EQ(Form().ButtonRefresh->isVisible(), !c.connected);
    EXPECT_EQ(Reading(), "-");
}

d2xx::SimBridge HeldByAnotherProgram() {
    // Starts from the default counter and marks it held, so opening it fails.
    d2xx::SimBridge counter = CounterBridge();
    counter.heldByOtherProgram = true;
    return counter;
}

INSTANTIATE_TEST_SUITE_P(
    Counters, StartUpTest,
    ::testing::Values(
        StartUpCase{"None", {}, {"(None Found)"}, "Search for Device", false, {}},
        StartUpCase{"One", {CounterBridge()}, {"COM3: USB-QX770"}, "Disconnect COM3", true, {}},
        StartUpCase{"Two",
                    {CounterBridge(3), CounterBridge(4)},
                    {"COM3: USB-QX770", "COM4: USB-QX770"},
                    "Connect to Device",
                    false,
                    {}},
        StartUpCase{"OneThatFailsToOpen",
                    {HeldByAnotherProgram()},
                    {"USB-QX770 (simulated)"},
                    "Connect to Device",
                    false,
                    {"Error: Failed to open port. Device not open!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One tick of 30 counts at the default unit 2 gives the first reading.
TEST_F(MeterTest, FirstReadingComesOneTimerPeriodAfterConnecting) {
    seams.driver.addBridge(CounterBridge());
    Start();
    window->show();
    EXPECT_TRUE(SpeakerOn(0));  // the beep option is on by default
    Tick(30);
    EXPECT_EQ(Reading(), "1.001 mR/hr");
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_F(MeterTest, EveryConnectionAveragesOverTheNewestTenSamples) {
    StoreInteger("UnitsIndex", 1);
    StoreInteger("BeepEnabled", 0);
    seams.driver.addBridge(CounterBridge(3, ConfigWithoutDeadTime()));
    Start();
    window->show();
    // Each pass checks that a new connection starts with an empty sample window. 30 counts over 3
    // s gives 600 CPM. 30 plus 90 over 6 s gives 1200. Ten samples of 600 counts over 30 s give
    // 1200. The eleventh sample of 0 drops the 30, so 570 counts over 30 s gives 1140.
    for (int connection = 0; connection < 2; ++connection) {
        ASSERT_TRUE(Connected());
        // Fewer samples than the window: the empty entries add no time.
        Tick(30);
        EXPECT_EQ(Reading(), "600.0 CPM");
        Tick(90);
        EXPECT_EQ(Reading(), "1200.0 CPM");
        for (int sample = 3; sample <= 10; ++sample) Tick(60);
        EXPECT_EQ(Reading(), "1200.0 CPM");
        // The eleventh sample pushes the first, of 30 counts, out of the window.
        Tick(0);
        EXPECT_EQ(Reading(), "1140.0 CPM");

        // The first click disconnects. The second reconnects and starts the next pass.
        Form().OpenCloseDevice->click();
        EXPECT_FALSE(Connected());
        EXPECT_EQ(Caption(*Form().OpenCloseDevice), "Connect to Device");
        Form().OpenCloseDevice->click();
    }
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_F(MeterTest, ConnectsToTheChosenOfTwoCounters) {
    seams.driver.addBridge(CounterBridge(3));
    seams.driver.addBridge(CounterBridge(4));
    Start();
    window->show();
    // The index is set directly, without a pick, before the connect click reads it.
    Form().SelectDevice->setItemIndex(1);
    Form().OpenCloseDevice->click();
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Caption(*Form().OpenCloseDevice), "Disconnect COM4");
    EXPECT_FALSE(Form().SelectDevice->isEnabled());
    // The speaker is switched on the chosen bridge, index 1.
    EXPECT_TRUE(SpeakerOn(1));
}

struct UncompensatedCase {
    const char* name;
    bool answer;
    std::string unitsShown;
    std::string reading;
    std::int32_t saved;
};

void PrintTo(const UncompensatedCase& c, std::ostream* out) {
    *out << c.name;
}

class UncompensatedTest : public MeterTest,
                          public ::testing::WithParamInterface<UncompensatedCase> {};

TEST_P(UncompensatedTest, IsAskedAboutBeforeTheFirstConnection) {
    const UncompensatedCase& c = GetParam();
    // Stored unit 4 makes the box start on the last unit, which the ASSERT below confirms.
    StoreInteger("UnitsIndex", 4);
    StoreInteger("BeepEnabled", 1);
    seams.driver.addBridge(CounterBridge(3));
    seams.driver.addBridge(CounterBridge(4));
    Start();
    window->show();
    ASSERT_EQ(Form().ValUnits->text(), "\xB5Sv/hr");

    // Confirm boxes take answers from this queue in order.
    seams.boxes.answers.push_back(c.answer);
    Pick(*Form().ValUnits, 0);
    EXPECT_EQ(seams.boxes.texts(BoxKind::Confirm),
              Texts{"CPM values will be uncompensated, accuracy may be effected.  Continue?"});
    EXPECT_EQ(Form().ValUnits->text(), c.unitsShown);

    // Two counters means no automatic connection, so the click connects to the first.
    Form().OpenCloseDevice->click();
    Tick(30);
    EXPECT_EQ(Reading(), c.reading);
    Exit();
    // Declining keeps unit 4 stored. Accepting saves index 0.
    EXPECT_EQ(StoredInteger("UnitsIndex"), c.saved);
}

INSTANTIATE_TEST_SUITE_P(Answers, UncompensatedTest,
                         ::testing::Values(
                             // No before any connection: the box goes back to the stored unit, the
                             // one the readings then come in.
                             UncompensatedCase{"No", false, "\xB5Sv/hr", "10.01 \xB5Sv/hr", 4},
                             UncompensatedCase{"Yes", true, "CPM (uncomp)", "600.0 CPM (uncomp)",
                                               0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeterTest, TypedUnitShowsQuestionMarksAndIsSavedAsMinusOne) {
    seams.driver.addBridge(CounterBridge());
    Start();
    window->show();
    QApplication::setActiveWindow(window.get());
    Form().ValUnits->setFocus();
    Form().ValUnits->lineEdit()->selectAll();
    // The typed text replaces the selection, leaving no list item chosen.
    QTest::keyClicks(Form().ValUnits->lineEdit(), "rem");
    Tick(30);
    EXPECT_EQ(Reading(), "? ?");
    EXPECT_TRUE(Connected());
    Form().OpenCloseDevice->click();
    Exit();
    // A typed unit is saved as index -1, and restoring it gives an empty box with no item
    // selected.
    EXPECT_EQ(StoredInteger("UnitsIndex"), -1);

    Start();
    EXPECT_EQ(Form().ValUnits->itemIndex(), -1);
    EXPECT_EQ(Form().ValUnits->text(), "");
    Tick(30);
    EXPECT_EQ(Reading(), "? ?");  // the counter took 255
}

TEST_F(MeterTest, RateBeyondTheDeadTimeLimitIsOverRange) {
    seams.driver.addBridge(CounterBridge());
    Start();
    window->show();
    Tick(30);
    ASSERT_EQ(Reading(), "1.001 mR/hr");
    // The reading stays at its last value while the counter is disconnected and its handle closed.
    Tick(35000);  // 700000 counts a minute with a dead time of 90 microseconds
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message),
              Texts{"Error: CAUTION: READING OVERRANGE!  DATA IS INVALID!"});
    EXPECT_FALSE(Connected());
    EXPECT_EQ(seams.driver.openHandles(), 0u);
    EXPECT_EQ(Reading(), "1.001 mR/hr");
}

TEST_F(MeterTest, OverRangeDisconnectsBeforeItsBoxAndKeepsTheLastReading) {
    seams.driver.addBridge(
        CounterBridge(3, d2xx::SimulatedDriver::makeConfig(1)));  // up to 1 mR/hr
    Start();
    window->show();
    // One count with this config gives 0.033. A tick of 100 counts then exceeds the range.
    Tick(1);
    ASSERT_EQ(Reading(), "0.033 mR/hr");

    struct Behind {
        bool timer;
        bool deviceListEnabled;
        std::string button;
    };
    std::vector<Behind> behind;
    // Captures the state while the over-range box is open. The expectations require the
    // disconnection to finish before the box appears.
    seams.boxes.whileOpen = [&] {
        behind.push_back(
            {Connected(), Form().SelectDevice->isEnabled(), Caption(*Form().OpenCloseDevice)});
    };
    Tick(100);
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message),
              Texts{"Error: CAUTION: READING OVERRANGE!  DATA IS INVALID!"});
    ASSERT_EQ(behind.size(), 1u);
    EXPECT_FALSE(behind[0].timer);
    EXPECT_TRUE(behind[0].deviceListEnabled);
    EXPECT_EQ(behind[0].button, "Connect to Device");
    EXPECT_EQ(seams.driver.openHandles(), 0u);
    EXPECT_EQ(Reading(), "0.033 mR/hr");
    EXPECT_TRUE(Form().ButtonRefresh->isVisible());
}

TEST_F(MeterTest, UnpluggedCounterFailsTheTickAndIsSearchedForOnTheNextClick) {
    seams.driver.addBridge(CounterBridge());
    Start();
    window->show();
    Tick(30);
    seams.driver.bridge(0).unplugged = true;
    // The second tick fails to get counts from the unplugged bridge.
    Tick(30);
    // The failed count closes the device; the driver releases a vanished bridge's handle, so
    // the box tells what failed first.
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message), Texts{"Error: Failed to get counts"});
    EXPECT_EQ(seams.driver.openHandles(), 0u);
    EXPECT_FALSE(Connected());
    EXPECT_TRUE(Form().SelectDevice->isEnabled());
    // The caption still names COM3 after the failure. The next click therefore rescans rather than
    // reconnecting, finds nothing and shows the none-found box.
    EXPECT_EQ(Caption(*Form().OpenCloseDevice), "Disconnect COM3");
    EXPECT_EQ(Reading(), "1.001 mR/hr");

    seams.boxes.shown.clear();
    Form().OpenCloseDevice->click();
    EXPECT_EQ(seams.boxes.texts(BoxKind::Message),
              Texts{"No devices found, please check connections and try again."});
    EXPECT_EQ(Caption(*Form().OpenCloseDevice), "Search for Device");
    EXPECT_EQ(Items(*Form().SelectDevice), Texts{"(None Found)"});
}

TEST_F(MeterTest, CounterWithoutSpeakerConnectsWithoutABox) {
    seams.driver.addBridge(
        CounterBridge(3, d2xx::SimulatedDriver::makeConfig(1000, 1000, 90, 0x04)));
    Start();
    window->show();
    EXPECT_TRUE(Connected());
    Tick(30);
    EXPECT_EQ(Reading(), "1.001 mR/hr");
    EXPECT_TRUE(seams.boxes.shown.empty());
}

TEST_F(MeterTest, TheBeepBoxWhileConnectedReportsASpeakerThatFails) {
    for (const ui::testing::BeepBoxCase& c : ui::testing::kBeepBoxCases) {
        SCOPED_TRACE(c.name);
        // Each pass removes the previous counter and boxes and builds a new window, since the
        // previous pass ended with Exit.
        seams.driver.bridges().clear();
        seams.boxes.shown.clear();
        seams.driver.addBridge(
            CounterBridge(3, d2xx::SimulatedDriver::makeConfig(1000, 1000, 90, c.detects)));
        Start();
        ASSERT_TRUE(Connected());
        Form().CheckBoxBeep->setChecked(true);  // the last case saved it off
        seams.boxes.shown.clear();
        // When the case asks for it, the speaker-off call made by the click fails.
        if (c.callFails) seams.driver.failCall(d2xx::SimCall::SpeakerOff, 1);
        Form().CheckBoxBeep->click();
        EXPECT_EQ(seams.boxes.texts(BoxKind::Message), Texts{c.box});
        EXPECT_EQ(Connected(), c.staysConnected);
        EXPECT_FALSE(Form().CheckBoxBeep->isChecked());
        Exit();
        // Whatever the box, the beep option ends unticked and is saved as 0.
        EXPECT_EQ(StoredInteger("BeepEnabled"), 0);
    }
}

TEST_F(MeterTest, BeepOptionFollowsTheBoxWhileConnected) {
    seams.driver.addBridge(CounterBridge());
    Start();
    window->show();
    ASSERT_TRUE(Form().CheckBoxBeep->isChecked());
    Form().CheckBoxBeep->click();
    // Unticking while connected switches bridge 0's speaker off at once.
    EXPECT_FALSE(SpeakerOn(0));
    Exit();
    EXPECT_EQ(StoredInteger("BeepEnabled"), 0);
}

TEST_F(MeterTest, ConnectingWithAnEditedDeviceListShowsTheListError) {
    seams.driver.addBridge(CounterBridge(3));
    seams.driver.addBridge(CounterBridge(4));
    Start();
    window->show();
    // A real mouse click needs the window exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A name not in the list leaves the selected index at -1. Connecting then shows the list-index
    // error box, opens no handle and keeps the connect caption.
    Form().SelectDevice->setText("COM9");
    QTest::mouseClick(Form().OpenCloseDevice, Qt::LeftButton);
    EXPECT_EQ(seams.boxes.texts(BoxKind::Error), Texts{"List index out of bounds (-1)"});
    EXPECT_EQ(seams.driver.openHandles(), 0u);
    EXPECT_EQ(Caption(*Form().OpenCloseDevice), "Connect to Device");
}

TEST_F(MeterTest, ExitEndsTheProgramAndSavesTheSettings) {
    Start();
    window->show();
    Pick(*Form().ValUnits, 3);
    // The Exit action fires once the event loop runs. exec returning 0 shows the program ends
    // normally.
    QTimer::singleShot(0, Form().Exit1, &QAction::trigger);
    EXPECT_EQ(QApplication::exec(), 0);
    // Destroying the window performs the save, so unit 3 is stored.
    Exit();
    EXPECT_EQ(StoredInteger("UnitsIndex"), 3);
}

TEST_F(MeterTest, EveryUnitNameShowsWholeInTheBoxAndItsList) {
    Start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ui::ComboBox& box = *Form().ValUnits;
    ASSERT_EQ(box.count(), kDisplayUnitCount);
    EXPECT_GE(box.width(), box.sizeHint().width());
    // A line edit keeps two pixels clear on either side of its text.
    const QLineEdit& edit = *box.lineEdit();
    const QMargins margins = edit.textMargins();
    // Available width is the edit's contents width less its text margins, less 2 px on each side.
    // Every unit name's advance must fit within it.
    const int room = edit.contentsRect().width() - margins.left() - margins.right() - 2 * 2;
    for (int i = 0; i < box.count(); ++i) {
        SCOPED_TRACE(ui::fromQString(box.itemText(i)));
        EXPECT_LE(edit.fontMetrics().horizontalAdvance(box.itemText(i)), room);
    }

    box.showPopup();
    const QAbstractItemView& list = *box.view();
    EXPECT_TRUE(list.isVisible());
    // The widest list item must fit in the popup's viewport.
    EXPECT_LE(list.sizeHintForColumn(0), list.viewport()->width());
    box.hidePopup();
}

TEST_F(MeterTest, DisabledTextsStayReadableOnTheWindowsColour) {
    Start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The Midlight colour of the palette serves as the window colour.
    const QColor windowColour = window->palette().color(QPalette::Midlight);
    EXPECT_EQ(ui::testing::FaintDisabledTexts(*window), Texts{})
        << "on " << windowColour.name().toStdString();

    // As drawn: the darkest pixel of the disabled beep caption against the window around it.
    ui::CheckBox& beep = *Form().CheckBoxBeep;
    beep.setEnabled(false);
    const auto [darkest, background] = ui::testing::DrawnCheckBoxCaption(beep, *window);
    EXPECT_GE(ui::contrastRatio(darkest, background), ui::kDisabledTextContrast)
        << darkest.name().toStdString() << " on " << background.name().toStdString();
    // A ratio of at most 1.05 means the sampled background is practically the window colour, so
    // the contrast above is measured against it.
    EXPECT_LE(ui::contrastRatio(background, windowColour), 1.05);
}

TEST_F(MeterTest, TheWindowIsInTheThreeDLightColour) {
    Start();
    window->show();
    const QImage picture = window->grab().toImage();
    const QColor midlight = window->palette().color(QPalette::Midlight);
    // Both points lie inside the 217 by 271 window near its right and bottom edges. The summed
    // channel difference from Midlight there must be at most 3.
    for (const QPoint at : {QPoint(210, 100), QPoint(100, 262)}) {
        const QColor seen = picture.pixelColor(at);
        EXPECT_LE(std::abs(seen.red() - midlight.red()) +
                      std::abs(seen.green() - midlight.green()) +
                      std::abs(seen.blue() - midlight.blue()),
                  3)
            << at.x() << "," << at.y() << ": " << seen.name().toStdString();
    }
}

}  // namespace
}  // namespace meter_test
