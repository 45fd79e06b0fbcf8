/*
 * Tests the ui control wrappers CheckBox, ComboBox, Edit and Memo, and a designer form whose
 * widgets are promoted to them. Each test drives a control either from the program, through
 * setters, or as a user would, through QTest key and mouse events. It then checks which of the two
 * runs the control's signal: program changes to a combo box run none, typing and picking run
 * changed, and a checkbox's stateClicked runs for both. ComboBoxTest builds an editable combo of
 * five units, records index and text on each changed, and activates it so key events reach it.
 * Text crosses the wrappers as AnsiString bytes, with 0xB5 turning into U+00B5 in QString.
 */
#include "controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include "scripted.h"
#include "ui_promoted_form.h"

namespace {

class ControlsTest : public ::testing::Test {
  protected:
    // The constructor, unlike SetUp, runs before a derived fixture's widget members are built, so
    // the application exists before any widget is created.
    ControlsTest() { ui::testing::application(); }
};

// Setting the same state twice emits only once, so stateClicked follows real changes. A user click
// runs it too, and inside the handler isChecked already shows the new state.
TEST_F(ControlsTest, CheckBoxHandlerRunsForProgramAndUser) {
    ui::CheckBox box(QStringLiteral("Beep With Each Count:"));
    int runs = 0;
    bool seen = false;
    QObject::connect(&box, &ui::CheckBox::stateClicked, [&] {
        ++runs;
        seen = box.isChecked();
    });
    box.setChecked(true);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(seen);
    box.setChecked(true);  // no change, no click
    EXPECT_EQ(runs, 1);
    box.click();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(seen);
}

class ComboBoxTest : public ControlsTest {
  protected:
    // Showing the combo, making it the active window, focusing it and processing events makes it
    // the focus widget before each test, so QTest key clicks are delivered to it.
    void SetUp() override {
        combo.setEditable(true);
        // Items 0 to 4. Index 2 is mR/hr, 3 is the 0xB5 R/hr text and 4 is the 0xB5 Sv/hr text.
        for (const char* unit : {"CPM (uncomp)", "CPM", "mR/hr", "\xB5R/hr", "\xB5Sv/hr"}) {
            combo.add(unit);
        }
        // The handler logs index and text together, so each entry in indexes lines up with one in
        // texts.
        QObject::connect(&combo, &ui::ComboBox::changed, [this] {
            indexes.push_back(combo.itemIndex());
            texts.push_back(combo.text());
        });
        combo.show();
        QApplication::setActiveWindow(&combo);
        combo.setFocus();
        QApplication::processEvents();
    }
    ui::ComboBox combo;
    std::vector<int> indexes;
    std::vector<rtl::AnsiString> texts;
};

// Neither setItemIndex nor setText runs changed. setText selects the matching item, here CPM at
// index 1.
TEST_F(ComboBoxTest, ProgramSettingTheItemIndexRunsNoHandler) {
    combo.setItemIndex(2);
    combo.setItemIndex(4);
    EXPECT_EQ(combo.itemIndex(), 4);
    EXPECT_EQ(combo.text(), "\xB5Sv/hr");
    combo.setText("CPM");
    EXPECT_EQ(combo.itemIndex(), 1);
    EXPECT_TRUE(indexes.empty());
}

// Index -1, index 5 (one past the last item) and index 255 all clear both the selection and the
// text. Setting index 1 first makes each case start from a real selection.
TEST_F(ComboBoxTest, OutsideTheListSelectsNothingAndEmptiesTheText) {
    for (int index : {-1, 5, 255}) {
        combo.setItemIndex(1);
        combo.setItemIndex(index);
        EXPECT_EQ(combo.itemIndex(), -1) << index;
        EXPECT_EQ(combo.text(), "") << index;
    }
    EXPECT_TRUE(indexes.empty());
}

// Down moves the selection from index 2 to index 3, and this user change runs changed exactly
// once.
TEST_F(ComboBoxTest, UserPickRunsTheHandler) {
    combo.setItemIndex(2);
    QTest::keyClick(&combo, Qt::Key_Down);
    ASSERT_EQ(indexes, std::vector<int>{3});
    EXPECT_EQ(texts.back(), "\xB5R/hr");
}

// With the old text selected, the first typed letter replaces it and each letter runs changed.
TEST_F(ComboBoxTest, EveryTypedCharacterRunsTheHandler) {
    combo.setItemIndex(2);
    combo.lineEdit()->selectAll();
    QTest::keyClicks(combo.lineEdit(), "CPM");
    EXPECT_EQ(texts, (std::vector<rtl::AnsiString>{"C", "CP", "CPM"}));
    // The text selects an item only once it reads "CPM".
    EXPECT_EQ(indexes, (std::vector<int>{-1, -1, 1}));
    // The extra letter leaves no match, and the count stays 5, so typing never inserts items.
    QTest::keyClicks(combo.lineEdit(), "x");
    EXPECT_EQ(combo.itemIndex(), -1);
    EXPECT_EQ(combo.text(), "CPMx");
    EXPECT_EQ(combo.count(), 5);
}

// In an editable QComboBox, Return normally inserts the typed text as a new item. Here the count
// stays 5, neither Return nor the loss of focus runs another changed, and mR/hr still selects
// index 2.
TEST_F(ComboBoxTest, ReturnOrLeavingAddsNoItemAndRunsNoSecondHandler) {
    combo.setItemIndex(0);
    combo.lineEdit()->selectAll();
    QTest::keyClicks(combo.lineEdit(), "mR/hr");
    // The count is taken after typing, so only calls caused by Return or the focus loss could
    // raise it.
    const std::size_t typed = indexes.size();
    QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
    combo.clearFocus();
    QApplication::processEvents();
    EXPECT_EQ(indexes.size(), typed);
    EXPECT_EQ(combo.count(), 5);
    EXPECT_EQ(combo.itemIndex(), 2);
}

// Typing a text that is not in the list drops the selection to -1. Setting index 2 again, the same
// index as before typing, still restores mR/hr in the edit.
TEST_F(ComboBoxTest, SettingTheOldIndexAfterTypingRestoresItsText) {
    combo.setItemIndex(2);
    combo.lineEdit()->selectAll();
    QTest::keyClicks(combo.lineEdit(), "7 minutes");
    ASSERT_EQ(combo.itemIndex(), -1);
    combo.setItemIndex(2);
    EXPECT_EQ(combo.itemIndex(), 2);
    EXPECT_EQ(combo.text(), "mR/hr");
}

// setMaxLength(100) limits only the keyboard. setAnsiText keeps all 205 characters, a typed
// character is refused, Backspace still shortens the text to 204, and from empty, 120 typed x
// characters stop at 100.
TEST_F(ControlsTest, EditLimitHoldsBackTypingButNotTheProgram) {
    ui::Edit edit;
    edit.setMaxLength(100);
    edit.show();
    const std::string loaded(205, '7');
    edit.setAnsiText(loaded);
    EXPECT_EQ(edit.ansiText(), loaded) << "a text the program sets stays whole";

    // end(false) moves the cursor to the end without selecting, so the typed 8 would append rather
    // than replace the text.
    edit.end(false);
    QTest::keyClicks(&edit, "8");
    EXPECT_EQ(edit.ansiText(), loaded) << "typing beyond the limit is refused";
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.ansiText().size(), 204u) << "the long text can still be shortened";

    edit.setAnsiText("");
    QTest::keyClicks(&edit, QString(120, QLatin1Char('x')));
    EXPECT_EQ(edit.ansiText(), std::string(100, 'x')) << "typing stops at the limit";
}

// exited runs when the focus moves to another widget in the same window, by Tab or by clicking a
// button, but not when another window takes the focus.
TEST_F(ControlsTest, EditExitsWhenFocusMovesWithinTheWindow) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new ui::Edit;
    auto* other = new ui::Edit;
    auto* button = new QPushButton(QStringLiteral("Connect to Device"));
    layout->addWidget(edit);
    layout->addWidget(other);
    layout->addWidget(button);
    int exits = 0;
    QObject::connect(edit, &ui::Edit::exited, [&] { ++exits; });
    window.show();
    // Focus events reach widgets only in the active window, so the test waits for the activation
    // before it moves the focus.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    edit->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(exits, 1);

    edit->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    // The assertion confirms that the click really gave the button the focus; without it, the
    // count of 2 would prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(exits, 2);

    // Another window taking the focus is no exit.
    edit->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    QWidget second;
    auto* secondEdit = new QLineEdit(&second);
    second.show();
    QApplication::setActiveWindow(&second);
    secondEdit->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), secondEdit);
    EXPECT_EQ(exits, 2);
}

// text() ends every line with CR LF, the last and the empty ones included. toPlainText uses Qt's
// plain newlines with no trailing one. clear empties both.
TEST_F(ControlsTest, MemoTextEndsEveryLineWithCrLf) {
    ui::Memo memo;
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_EQ(memo.text(), "");
    memo.add("Latest:    0.012 mR/hr");
    memo.add("");
    memo.add("ET: 00:03");
    EXPECT_EQ(memo.text(), "Latest:    0.012 mR/hr\r\n\r\nET: 00:03\r\n");
    // The clipboard receives exactly the CR LF form that text() returns.
    memo.copyAllToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Latest:    0.012 mR/hr\r\n\r\nET: 00:03\r\n"));
    memo.clear();
    EXPECT_EQ(memo.text(), "");
    EXPECT_TRUE(memo.toPlainText().isEmpty());
    memo.add("Total Counts: 5");
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("Total Counts: 5"));
}

TEST_F(ControlsTest, MemoSetLinesShowsTheLinesAndKeepsTheViewWhenUnchanged) {
    ui::Memo memo;
    memo.setLines({"Latest:    1.0 \xB5R/hr", "ET: 000d:00h:00m:03s"});
    EXPECT_EQ(memo.text(), "Latest:    1.0 \xB5R/hr\r\nET: 000d:00h:00m:03s\r\n");
    EXPECT_EQ(memo.toPlainText(),
              QString::fromUtf8("Latest:    1.0 \u00B5R/hr\nET: 000d:00h:00m:03s"));

    // The same lines again leave the document alone: the user's scroll position and selection
    // stay while the chart redraws.
    memo.selectAll();
    // The document revision rises only when the text is edited, so an unchanged revision shows
    // that setLines touched nothing.
    const int revision = memo.document()->revision();
    memo.setLines({"Latest:    1.0 \xB5R/hr", "ET: 000d:00h:00m:03s"});
    EXPECT_EQ(memo.document()->revision(), revision);
    EXPECT_TRUE(memo.textCursor().hasSelection());

    // An empty list empties both the CR LF text and the shown document.
    memo.setLines({});
    EXPECT_EQ(memo.text(), "");
    EXPECT_TRUE(memo.toPlainText().isEmpty());
}

// setupUi builds the promoted widgets as the ui controls. The Edit keeps its designer text and its
// maxLength of 100, and setAnsiText turns the 0xB5 byte into U+00B5.
TEST_F(ControlsTest, FormsPromoteToTheControls) {
    QWidget window;
    Ui::PromotedForm form;
    form.setupUi(&window);
    EXPECT_EQ(form.EditChartTitle->ansiText(), "Radiation vs. Time");
    EXPECT_EQ(form.EditChartTitle->maxLength(), 100);
    form.EditChartTitle->setAnsiText("\xB5R/hr");
    EXPECT_EQ(form.EditChartTitle->text(), QString::fromUtf8("\u00B5R/hr"));

    std::vector<int> indexes;
    QObject::connect(form.ValUnits, &ui::ComboBox::changed,
                     [&] { indexes.push_back(form.ValUnits->itemIndex()); });
    window.show();
    form.ValUnits->setItemIndex(0);
    form.ValUnits->lineEdit()->selectAll();
    QTest::keyClicks(form.ValUnits->lineEdit(), "mR");
    // Typing m and R into the promoted combo runs changed twice with no match, and its two items
    // stay two.
    EXPECT_EQ(indexes, (std::vector<int>{-1, -1}));
    EXPECT_EQ(form.ValUnits->count(), 2);
}

}  // namespace
