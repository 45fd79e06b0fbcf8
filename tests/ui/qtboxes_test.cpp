/*
 * Tests the Qt message boxes and file dialogs by letting the code under test open real modal
 * widgets and answering them from a polling timer. whenModalOpens is armed before the call that
 * blocks. Once a modal widget is active, it passes the widget to a callback that records what it
 * shows and then clicks a button or accepts it, so the blocking call can return. SeenBox and
 * inspectAndPress capture a QMessageBox's caption, text, icon and buttons. Other tests cover the
 * free helpers: Qt name filters from bar-separated filters, default extensions on chosen files,
 * and tabbed lines laid out as an HTML table.
 */
#include "qtboxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "after_handler.h"
#include "scripted.h"
#include "text.h"

namespace {

// What a box showed. It is captured while the box is open, because the box is gone when the call
// returns.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// Waits for the modal widget the code under test opens, hands it to `act`, which closes it.
void whenModalOpens(std::function<void(QWidget*)> act) {
    // The timer has no parent and lives on the heap, so it outlives this function and fires inside
    // the modal box's own event loop. It deletes itself through deleteLater after its first hit.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopping the timer first keeps the poll from passing the same widget to act again
            // while act is still running.
            poll->stop();
            poll->deleteLater();
            act(modal);
        }
    });
    poll->start();
}

// Records the box, then clicks the button whose text equals press. If no button matches, the box
// stays open and the blocking call does not return.
void inspectAndPress(SeenBox& seen, const QString& press) {
    whenModalOpens([&seen, press](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons()) seen.buttons.append(button->text());
        // defaultButton can be null, so it is checked before its text is read.
        if (box->defaultButton() != nullptr) seen.defaultButton = box->defaultButton()->text();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == press) button->click();
        }
    });
}

class QtBoxesTest : public ::testing::Test {
  protected:
    // Every test sets the title Plotwick, because plain and error boxes use it as their caption.
    void SetUp() override { ui::testing::application().setApplicationTitle("Plotwick"); }
    ui::QtBoxes boxes;
};

// Both answers are tried, and each round arms a new watcher before confirm blocks. confirm returns
// true only when Yes is pressed.
TEST_F(QtBoxesTest, QuestionBoxAsksConfirmWithYesAndNo) {
    for (const bool pressYes : {true, false}) {
        SeenBox seen;
        // The button texts include Qt's & mnemonic marker, so the match compares the texts exactly
        // as the box holds them.
        inspectAndPress(seen, pressYes ? QStringLiteral("&Yes") : QStringLiteral("&No"));
        const bool answer =
            boxes.confirm("Starting a new connection will clear the graph data.  Continue?");
        EXPECT_EQ(answer, pressYes);
        EXPECT_EQ(seen.caption, QStringLiteral("Confirm"));
        EXPECT_EQ(
            seen.text,
            QStringLiteral("Starting a new connection will clear the graph data.  Continue?"));
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(seen.buttons.size(), 2);
        EXPECT_TRUE(seen.buttons.contains(QStringLiteral("&Yes")));
        EXPECT_TRUE(seen.buttons.contains(QStringLiteral("&No")));
        EXPECT_EQ(seen.defaultButton, QStringLiteral("&Yes"));
    }
}

// showMessage and showError differ only in their icon: none for the first and Critical for the
// second. Both carry the application title and a single OK button.
TEST_F(QtBoxesTest, PlainAndErrorBoxesCarryTheTitleAndOneOk) {
    struct Case {
        std::function<void()> show;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {[this] { boxes.showMessage("Error: Device not open!"); }, QMessageBox::NoIcon},
        {[this] { boxes.showError("Error: Device not open!"); }, QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        SeenBox seen;
        inspectAndPress(seen, QStringLiteral("OK"));
        c.show();
        EXPECT_EQ(seen.caption, QStringLiteral("Plotwick"));
        EXPECT_EQ(seen.text, QStringLiteral("Error: Device not open!"));
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
    }
}

// Texts containing tags and an & must reach the box's one visible text label unchanged and in
// PlainText format, so Qt does not render them as rich text.
TEST_F(QtBoxesTest, MarkupInTheTextIsShownAsItIs) {
    struct Case {
        const char* name;
        rtl::AnsiString text;
        std::function<void(const rtl::AnsiString&)> show;
    };
    const Case cases[] = {
        {"message", "Total Span is not a valid value! <b>12</b> <i>hours",
         [this](const rtl::AnsiString& text) { boxes.showMessage(text); }},
        {"error", "<font color=red>Access denied</font> & <br>gone.",
         [this](const rtl::AnsiString& text) { boxes.showError(text); }},
        {"question",
         "An update is available:\nThis version: 1.0.3.0, Latest version: <h1>2</h1>\n"
         "Would you like to visit the update website?",
         [this](const rtl::AnsiString& text) { boxes.confirm(text); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<Qt::TextFormat, QString>> labels;
        whenModalOpens([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            ASSERT_NE(box, nullptr);
            // Labels that are hidden or have no text are skipped, so exactly one label is
            // expected.
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (label->isVisible() && !label->text().isEmpty()) {
                    labels.emplace_back(label->textFormat(), label->text());
                }
            }
            // Any button closes these boxes; the answer to confirm is not checked here.
            box->buttons().first()->click();
        });
        c.show(c.text);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0].first, Qt::PlainText);
        EXPECT_EQ(labels[0].second, ui::toQString(c.text));
    }
}

// A 1 ms timer must keep ticking while showMessage blocks. The box closes only after 5 ticks, so
// the call returning at all shows that the timers ran.
TEST_F(QtBoxesTest, TimersKeepFiringWhileABoxIsOpen) {
    int ticks = 0;
    QTimer countTimer;
    QObject::connect(&countTimer, &QTimer::timeout, [&] { ++ticks; });
    countTimer.start(1);
    whenModalOpens([&ticks](QWidget* box) {
        // closer is parented to the box, so Qt deletes it no later than the box.
        auto* closer = new QTimer(box);
        QObject::connect(closer, &QTimer::timeout, [&ticks, box] {
            if (ticks >= 5) static_cast<QMessageBox*>(box)->buttons().first()->click();
        });
        closer->start(1);
    });
    const int before = ticks;
    boxes.showMessage("Graph has been copied to clipboard");
    EXPECT_GE(ticks - before, 5);
}

// Qt does not deliver a timer again while its handler runs: a box opened inside the handler
// holds that timer until it closes; left for after the handler, the timer goes on behind it.
TEST_F(QtBoxesTest, ABoxLeftForAfterATimersHandlerLetsThatTimerGoOn) {
    struct Case {
        const char* name;
        bool afterHandler;
    };
    for (const Case& c : {Case{"inside the handler", false}, Case{"after the handler", true}}) {
        SCOPED_TRACE(c.name);
        QTimer timer;
        int ticks = 0;
        int ticksWhileOpen = 0;
        bool open = false;
        bool closed = false;
        // open is true only while showMessage blocks, so ticks counted while it is set are timer
        // deliveries made during the box.
        const auto show = [&] {
            open = true;
            boxes.showMessage("CAUTION! ALARM THRESHOLD EXCEEDED! 1.200 mR/hr");
            open = false;
            closed = true;
        };
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (open) ++ticksWhileOpen;
            // Only the first tick opens a box; later ticks just count. A delivery made while the
            // box is open therefore shows in ticksWhileOpen without opening a second box.
            if (++ticks > 1) return;
            if (c.afterHandler) {
                // RunAfterHandler defers show until the timeout handler has returned, which leaves
                // the timer free to fire behind the box.
                ui::RunAfterHandler(timer, show);
            } else {
                show();
            }
        });
        whenModalOpens([&](QWidget* box) {
            // Keeps the box open until three ticks arrive while it is open, or for at most 300 ms.
            // In the inside case none arrive, so the box closes after the full wait.
            ui::testing::RunNestedLoopUntil([&] { return ticksWhileOpen >= 3; }, 300);
            static_cast<QMessageBox*>(box)->buttons().first()->click();
        });
        timer.start(5);
        // The wait is bounded at 5000 ms, so the test fails rather than waiting forever if show
        // never finishes.
        ASSERT_TRUE(ui::testing::RunNestedLoopUntil([&] { return closed; }, 5000));
        timer.stop();
        if (c.afterHandler) {
            EXPECT_GE(ticksWhileOpen, 3);
        } else {
            EXPECT_EQ(ticksWhileOpen, 0);
        }
    }
}

// Each description and pattern pair becomes one Qt filter. A description without parentheses gets
// the pattern added in them, *.* is written as *, a pattern list separated by ; becomes one
// separated by spaces, and an empty filter gives no filters.
TEST(QtNameFilters, ConvertsTheBarSeparatedFilter) {
    struct Case {
        rtl::AnsiString filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"JPEG Image (*.jpg)|*.jpg|Bitmap Image (*.bmp)|*.bmp",
         {"JPEG Image (*.jpg)", "Bitmap Image (*.bmp)"}},
        {"CSV Files|*.csv|All (*.*)|*.*", {"CSV Files (*.csv)", "All (*)"}},
        {"Pictures|*.jpg;*.bmp", {"Pictures (*.jpg *.bmp)"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::qtNameFilters(c.filter), c.expected) << c.filter;
}

// filterIndex counts from 1, so 2 selects the Bitmap filter. The typed name graph still gets the
// defaultExt jpg, not bmp, and the index reported back stays 2.
TEST_F(QtBoxesTest, SaveDialogAppendsTheDefaultExtensionAndReportsTheFilter) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent test runs from sharing one directory.
    const fs::path dir = fs::temp_directory_path() / ("velnor-dialog-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ui::QtFileDialogs dialogs;
    ui::FileDialogOptions options;
    options.title = "Save Graph Image";
    options.filter = "JPEG Image (*.jpg)|*.jpg|Bitmap Image (*.bmp)|*.bmp";
    options.filterIndex = 2;
    options.defaultExt = "jpg";
    options.initialDir = dir.string();

    QString caption;
    QString filterShown;
    whenModalOpens([&](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        filterShown = dialog->selectedNameFilter();
        dialog->selectFile(QString::fromStdString((dir / "graph").string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(dialogs.saveFile(options));
    EXPECT_EQ(caption, QStringLiteral("Save Graph Image"));
    EXPECT_EQ(filterShown, QStringLiteral("Bitmap Image (*.bmp)"));
    EXPECT_EQ(options.fileName, (dir / "graph.jpg").string());
    EXPECT_EQ(options.filterIndex, 2);
    fs::remove_all(dir);
}

// When opening, the extension is added only if the chosen name has none and no file or folder of
// that name exists. When saving, it is added to any name without one. An empty extension leaves
// the name unchanged.
TEST(ChosenWithExtension, TheOpenDialogTakesAnExistingNameAsItIs) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("velnor-extension-" + std::to_string(getpid()));
    fs::create_directories(dir / "folder");
    // readings exists without an extension and readings.txt with one. Each stream is a temporary,
    // closed at the end of its statement.
    for (const char* name : {"readings", "readings.txt"}) std::ofstream(dir / name) << "x";
    const auto at = [&dir](const char* name) {
        return QString::fromStdString((dir / name).string());
    };
    struct Case {
        const char* chosen;
        bool opening;
        const char* expected;
    };
    const Case cases[] = {
        {"readings", true, "readings"},          // exists without an extension
        {"fresh", true, "fresh.csv"},            // does not exist
        {"readings.txt", true, "readings.txt"},  // has an extension
        {"missing.txt", true, "missing.txt"},   {"folder", true, "folder"},
        {"readings", false, "readings.csv"},  // a save always names its file with one
        {"fresh", false, "fresh.csv"},          {"missing.txt", false, "missing.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + (c.opening ? ", open" : ", save"));
        EXPECT_EQ(ui::chosenWithExtension(at(c.chosen), QStringLiteral("csv"), c.opening),
                  at(c.expected));
    }
    EXPECT_EQ(ui::chosenWithExtension(at("fresh"), QString(), true), at("fresh"));
    fs::remove_all(dir);
}

// Through the real dialog, the existing readings file is opened under its own name, while fresh,
// which does not exist, comes back as fresh.csv.
TEST_F(QtBoxesTest, OpenDialogOpensAnExistingFileWithoutExtension) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("velnor-open-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "readings") << "Time, CPM\r\n";
    ui::QtFileDialogs dialogs;
    for (const char* typed : {"readings", "fresh"}) {
        SCOPED_TRACE(typed);
        ui::FileDialogOptions options;
        options.title = "Open CSV File";
        options.filter = "CSV Data (*.csv)|*.csv|All Files (*.*)|*.*";
        options.defaultExt = "csv";
        options.initialDir = dir.string();
        whenModalOpens([&](QWidget* widget) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(QString::fromStdString((dir / typed).string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        ASSERT_TRUE(dialogs.openFile(options));
        EXPECT_EQ(options.fileName,
                  (dir / (std::string(typed) == "readings" ? "readings" : "fresh.csv")).string());
    }
    fs::remove_all(dir);
}

// Tab-separated label and value lines must be shown as rich text holding a two-column table. The
// HTML is parsed again here to check each cell's text and that every value starts at the same x.
TEST_F(QtBoxesTest, TabbedLinesShowTheirValuesInOneAlignedColumn) {
    // The serial contains < and &, so the cell reads QX<1>&2 again only if the HTML escapes them.
    // The space after the tabs in " ALPHA, BETA" is kept as part of the value.
    const rtl::AnsiString text =
        "Model:\t\t\tUSB-QX770\nSerial Number:\t\tQX<1>&2\nCOM Port:\t\tCOM3\n"
        "Range:\t\t\t0 - 1000 mR/hr\nDetects:\t\t ALPHA, BETA\nAccuracy:\t\t\xB1-10%";
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QFont font;
    whenModalOpens([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        format = box->textFormat();
        font = box->font();
        box->buttons().first()->click();
    });
    boxes.showMessage(text);
    EXPECT_EQ(format, Qt::RichText);

    QTextDocument document;
    // Using the box's font makes the layout measure the same widths the box would.
    document.setDefaultFont(font);
    document.setHtml(shown);
    QTextTable* table = nullptr;
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        // The table is a child frame of the root frame; the first frame that casts to QTextTable
        // is used.
        if ((table = qobject_cast<QTextTable*>(frame))) break;
    }
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 6);
    ASSERT_EQ(table->columns(), 2);
    const QStringList labels = {
        "Model:", "Serial Number:", "COM Port:", "Range:", "Detects:", "Accuracy:"};
    const QStringList values = {"USB-QX770",      "QX<1>&2",      "COM3",
                                "0 - 1000 mR/hr", " ALPHA, BETA", QString::fromLatin1("\xB1-10%")};
    // Selects from the first to the last cursor position of a cell, which gives its text without
    // the surrounding table structure.
    const auto textOf = [](const QTextTableCell& cell) {
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    std::vector<qreal> valueLeft;
    for (int row = 0; row < table->rows(); ++row) {
        EXPECT_EQ(textOf(table->cellAt(row, 0)), labels[row]);
        EXPECT_EQ(textOf(table->cellAt(row, 1)), values[row]);
        const QTextBlock block = table->cellAt(row, 1).firstCursorPosition().block();
        valueLeft.push_back(document.documentLayout()->blockBoundingRect(block).left());
    }
    // The first block of every value cell must start at the same left edge as the first row's.
    for (qreal left : valueLeft) EXPECT_EQ(left, valueLeft.front());
}

// tabColumnsHtml returns an empty string when there is no tab to lay out, and for a null QString
// as well.
TEST(TabColumnsHtml, TextsWithoutTabsStayAsTheyAre) {
    EXPECT_TRUE(ui::tabColumnsHtml(QStringLiteral("Error: Device not open!")).isEmpty());
    EXPECT_TRUE(ui::tabColumnsHtml(QString()).isEmpty());
}

}  // namespace
