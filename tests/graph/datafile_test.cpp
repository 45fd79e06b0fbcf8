// The data file: saving the graph as CSV through the save dialog and opening such a file as a
// graph.

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "chart.h"
#include "controls.h"
#include "data_file.h"
#include "graph_fixture.h"
#include "replace_file_testing.h"
#include "scratch.h"
#include "series.h"

namespace graph_test {
namespace {

using ui::testing::BoxKind;

// These texts are compared exactly; only kCouldNotOpen ends with a period, so the three error
// texts cannot stand in for one another.
constexpr const char* kCouldNotSave = "Error: The file could not be saved";
constexpr const char* kCouldNotOpen = "Error: The file could not be opened.";
constexpr const char* kCouldNotRead = "Error: The file could not be read";
constexpr const char* kOpenQuestion =
    "Opening a data file will clear all data in the current graph.  Continue?";
// Pairs of description and pattern joined by bars, compared with the filter that both the save
// dialog and the open dialog receive.
constexpr const char* kDataFilter = "CSV Data (*.csv)|*.csv|Text (*.txt)|*.txt|All Files (*.*)|*.*";

// A file as a user would keep one: the header, the column line in CPM and three readings.
constexpr const char* kRun1 =
    "# Device: USB-QX770\r\n"
    "# Units: CPM\r\n"
    "# Averaging Time: 45 seconds sec\r\n"
    "# Title: Basement\r\n"
    "# Notes: \r\n"
    "# Date Saved: 3/1/2024 11:00:00 AM\r\n"
    "Time, CPM\r\n"
    "3/1/2024 10:00:03 AM, 20.0\r\n"
    "3/1/2024 10:00:06 AM, 30.0\r\n"
    "3/1/2024 10:00:09 AM, 40.0";

// Reads in binary so the CRLF line ends are compared byte for byte; a file that cannot be opened
// yields an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds a scratch folder for the test's files, plus helpers that queue the dialog's answer and then
// trigger the menu action that opens the dialog.
class DataFileTest : public GraphTest {
  public:
    // Names a file inside the test's scratch folder; Path("") names the folder itself, which later
    // tests list and also try to open.
    std::string Path(const char* name) const { return files_ / name; }
    // The temporary stream is flushed and closed at the end of its statement, so the file is
    // complete before its path is returned.
    std::string Write(const char* name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }
    // The path must be queued before the trigger, because the action asks the dialog seam during
    // the trigger and the checks run right after it returns.
    void Save(const std::string& path) {
        seams.dialogs.choose(path);
        Form().SaveAsCSV->trigger();
    }
    // On a graph that holds readings a confirm box comes before the dialog, so callers also queue
    // a box answer there.
    void Open(const std::string& path) {
        seams.dialogs.choose(path);
        Form().OpenDataFile->trigger();
    }
    chart::Chart& Chart() { return *Form().Chart1; }

  private:
    scratch::Folder files_{"velnor-datafiles"};
};

TEST_F(DataFileTest, SavesTheReadingsWithTheWindowsHeader) {
    ConnectInUnit(2);
    Link().info.model = "USB-QX770";
    window->settingsRecord().GraphNotes = "roof";
    Tick(30);
    Tick(60);
    // The clock is set after the ticks, so only the Date Saved line shows 2:05:33 PM while the
    // readings keep the times stamped at their ticks.
    seams.clock.setNow(March1At(14, 5, 33));
    Save(Path("run.csv"));

    EXPECT_TRUE(seams.boxes.shown.empty());
    const std::string text = ReadAll(Path("run.csv"));
    const std::string head =
        "# Device: USB-QX770\r\n"
        "# Units: mR/hr\r\n"
        "# Averaging Time: 45 seconds sec\r\n"
        "# Title: Radiation vs. Time\r\n"
        "# Notes: roof\r\n"
        "# Date Saved: 3/1/2024 2:05:33 PM\r\n"
        "Time, mR/hr\r\n";
    // The whole header is compared with its CRLF ends: the device model, the unit of the connected
    // unit 2, the default title and the notes set above.
    ASSERT_EQ(text.substr(0, head.size()), head);
    const auto& series = window->series1();
    ASSERT_EQ(series.count(), 2);
    // Values are formatted through the link, so the check does not rest on the simulated reading;
    // every row, the last included, ends in CRLF.
    EXPECT_EQ(text.substr(head.size()), "3/1/2024 10:00:03 AM, " + Link().FormatValue(series.y(0)) +
                                            "\r\n3/1/2024 10:00:06 AM, " +
                                            Link().FormatValue(series.y(1)) + "\r\n");

    ASSERT_EQ(seams.dialogs.opened.size(), 1u);
    const ui::FileDialogOptions& dialog = seams.dialogs.opened[0];
    EXPECT_EQ(dialog.title, "Save Data as CSV");
    EXPECT_EQ(dialog.filter, kDataFilter);
    EXPECT_EQ(dialog.defaultExt, "csv");
    // The save dialog starts with no file name here.
    EXPECT_EQ(dialog.fileName, "");
}

TEST_F(DataFileTest, TheSaveButtonSavesAnEmptyGraphAndItOpensEmpty) {
    Start();
    seams.dialogs.choose(Path("empty.csv"));
    // The button runs the same save as the menu action, so the queued path answers its dialog.
    Form().Button5->click();
    const std::string text = ReadAll(Path("empty.csv"));
    // An empty graph still writes the header; the last 15 bytes are a CRLF (2), the column line
    // "Time, mR/hr" (11) and its CRLF (2).
    EXPECT_EQ(text.substr(text.size() - 15), "\r\nTime, mR/hr\r\n");

    // No box answer is queued, because opening over an empty graph asks nothing.
    Open(Path("empty.csv"));
    EXPECT_TRUE(seams.boxes.shown.empty());
    EXPECT_EQ(window->series1().count(), 0);
    EXPECT_EQ(Chart().bottomAxisTitle(), "Time");
    EXPECT_EQ(Chart().leftAxisTitle(), "mR/hr");
}

TEST_F(DataFileTest, SavingCancelledOrFailedTellsTheUser) {
    Start();
    // A cancelled dialog is not a failure and shows no box.
    seams.dialogs.cancel();
    Form().SaveAsCSV->trigger();
    EXPECT_TRUE(seams.boxes.shown.empty());

    // A path into a folder that does not exist gives exactly one save error box.
    Save(Path("no/such/folder.csv"));
    EXPECT_EQ(Boxes(), Texts{kCouldNotSave});
}

TEST_F(DataFileTest, OpeningShowsTheFileAndDisconnects) {
    ConnectInUnit(2);
    Tick(30);
    const std::string path = Write("run1.csv", kRun1);
    // The graph holds one reading, so the open first asks to clear it; the queued yes answers that
    // confirm.
    seams.boxes.answers = {true};
    Open(path);

    // Confirm boxes are collected apart from message boxes; the open shows the confirm and nothing
    // else.
    EXPECT_EQ(Boxes(BoxKind::Confirm), Texts{kOpenQuestion});
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(Link().isOpen);
    EXPECT_FALSE(Connected());
    EXPECT_EQ(Caption(Form().OpenCloseDevice), "Connect to Device");

    const auto& series = window->series1();
    ASSERT_EQ(series.count(), 3);
    EXPECT_EQ(series.x(0), March1At(10, 0, 3));
    EXPECT_EQ(series.y(2), 40.0);
    EXPECT_EQ(series.labelOf(1), "10:00:06 AM");
    // Points read from a file carry no colour of their own.
    EXPECT_FALSE(series.colourOf(0).isValid());
    // The first of the second series' two points sits at 30.0, the same value as the Average line
    // below.
    EXPECT_EQ(window->series2().count(), 2);
    EXPECT_EQ(window->series2().y(0), 30.0);

    EXPECT_EQ(Chart().bottomAxisTitle(), "Time");
    EXPECT_EQ(Chart().leftAxisTitle(), "CPM");
    // The file's "CPM" column sets unit 1 on the link and in the combo, while the stored unit
    // setting stays 2.
    EXPECT_EQ(Link().units, 1);
    EXPECT_EQ(Form().ValUnits->itemIndex(), 1);
    EXPECT_EQ(window->settingsRecord().UnitsIndex, 2);

    // Header lines are shown trimmed ("# Notes: " becomes "# Notes:"); ET is 10:00:09 minus
    // 10:00:03, which is six seconds.
    EXPECT_EQ(Lines(Form().Statistics),
              (Texts{"Filename: run1.csv", "# Device: USB-QX770", "# Units: CPM",
                     "# Averaging Time: 45 seconds sec", "# Title: Basement",
                     "# Notes:", "# Date Saved: 3/1/2024 11:00:00 AM", "Latest:    40.0 CPM",
                     "Average:   30.0 CPM", "Min:       20.0 CPM", "Max:       40.0 CPM",
                     "ET: 000d:00h:00m:06s"}));

    // A new connection starts the graph afresh.
    seams.boxes.answers = {true};
    // The queued yes answers the box asked before the file's points are cleared.
    Form().OpenCloseDevice->click();
    ASSERT_TRUE(Connected());
    EXPECT_EQ(window->series1().count(), 0);
}

// The series is sized from the file's first mebibyte; lines half as long after it need more room
// than that gave.
TEST_F(DataFileTest, AFileThatOutgrowsItsFirstEstimateOpensWholeAndTheNextOpenFreesIt) {
    // A long line carries ", 20." plus 40 zeros plus CRLF, 47 bytes after its date, against 8
    // bytes for ", 20.0\r\n" in the lines that follow.
    constexpr int kLongLines = 16000;
    constexpr int kPoints = kLongLines + 100000;
    std::string bytes = "# Title: Basement\r\nTime, CPM\r\n";
    const std::string longValue = ", 20." + std::string(40, '0') + "\r\n";
    for (int i = 0; i < kPoints; ++i) {
        if (i == kLongLines) {
            // The long lines alone pass 1 MiB, so the first mebibyte the estimate looks at holds
            // nothing but long lines.
            ASSERT_GT(bytes.size(), std::size_t{1} << 20);
        }
        // Date values count in days, so 3.0 / 86400 is three seconds; point i sits 3(i+1) seconds
        // after midnight.
        bytes += rtl::DateTimeToStr(March1At(0, 0, 0) + (i + 1) * 3.0 / 86400);
        bytes += i < kLongLines ? longValue : ", 20.0\r\n";
    }
    Start();
    Open(Write("outgrown.csv", bytes));

    EXPECT_TRUE(Boxes().empty());
    const chart::LineSeries& series = window->series1();
    ASSERT_EQ(series.count(), kPoints);
    EXPECT_EQ(series.firstX(), March1At(0, 0, 3));
    // NEAR, because the summed day fractions carry rounding.
    EXPECT_NEAR(series.lastX(), March1At(0, 0, 0) + kPoints * 3.0 / 86400, 1e-9);
    int rising = 0;
    // Every x must exceed the one before it, which proves no point was lost or reordered when the
    // store grew.
    for (int i = 1; i < kPoints; ++i) rising += series.x(i) > series.x(i - 1);
    EXPECT_EQ(rising, kPoints - 1);
    EXPECT_EQ(window->series2().y(0), 20.0);
    // At most twice 16 bytes per point, so an outgrown store may not stay far larger than its
    // points need.
    EXPECT_LE(series.memoryBytes(), std::size_t{2} * 16 * kPoints);

    // The graph now holds points, so the next open asks first; yes lets it go on.
    seams.boxes.answers = {true};
    Open(Write("run1.csv", kRun1));
    ASSERT_EQ(window->series1().count(), 3);
    // Room for the ten lines of the file, no more: the first file's store is gone.
    EXPECT_LE(window->series1().memoryBytes(), 10u * 16u);
}

TEST_F(DataFileTest, TheValueTitlePicksTheUnitWhateverItsCase) {
    // One column line, the unit index it should select, and the left axis title it should show.
    struct Case {
        const char* column;
        int unit;
        const char* leftTitle;
    };
    for (const Case& c :
         {Case{"Time, MR/HR", 2, "MR/HR"}, Case{"Zeit, \xB5sv/Hr", 4, "\xB5sv/Hr"},
          Case{"Time, cpm (UNCOMP)", 0, "cpm (UNCOMP)"}, Case{"Time, Counts", 3, "Counts"}}) {
        SCOPED_TRACE(c.column);
        Start();
        // The unit is preset to 3 so that every case except Counts shows a change.
        Form().ValUnits->setItemIndex(3);
        Link().units = 3;
        Open(Write("units.csv", std::string(c.column) + "\r\n3/1/2024 10:00:03 AM, 1\r\n"));
        EXPECT_EQ(Link().units, c.unit);
        EXPECT_EQ(Form().ValUnits->itemIndex(), c.unit);
        EXPECT_EQ(Chart().leftAxisTitle(), c.leftTitle);
        // Whatever the file's unit, the stored unit setting stays 2.
        EXPECT_EQ(window->settingsRecord().UnitsIndex, 2);
        EXPECT_TRUE(Boxes().empty());
        // The window was just started with an empty graph, so no confirm is asked.
        EXPECT_TRUE(Boxes(BoxKind::Confirm).empty());
        // Drops the window so that the next case starts from a new one.
        window.reset();
    }
}

TEST_F(DataFileTest, CorruptLinesAreCountedInOneNote) {
    Start();
    // kRun1 has no final CRLF, so the appended "\r\n" ends its last line; a second reading at
    // 10:00:09, a line without a date and a line without a number each count as corrupt, giving 3,
    // and the series keeps its 3 points.
    Open(
        Write("bad.csv", std::string(kRun1) +
                             "\r\n3/1/2024 10:00:09 AM, 41.0\r\nnot a date, 1\r\n3/1/2024 10:00:12 "
                             "AM, many\r\n"));
    EXPECT_EQ(Boxes(), Texts{"Note: 3 lines in the data file were corrupt and ignored."});
    EXPECT_EQ(window->series1().count(), 3);

    seams.boxes.shown.clear();
    seams.boxes.answers = {true};
    // The first CRLF ends the last reading and the second leaves an empty line, which is counted
    // as the one corrupt line; the note keeps its wording "1 lines".
    Open(Write("trailing.csv", std::string(kRun1) + "\r\n\r\n"));
    EXPECT_EQ(Boxes(), Texts{"Note: 1 lines in the data file were corrupt and ignored."});
}

TEST_F(DataFileTest, ABlankHeaderLineFailsTheReadAfterClearing) {
    ConnectInUnit(2);
    Tick(30);
    seams.boxes.answers = {true};
    // An empty line inside the header fails the read only after the graph was cleared and the
    // device disconnected, so nothing of either is left.
    Open(Write("blank.csv", "# Device: x\r\n\r\nTime, CPM\r\n3/1/2024 10:00:03 AM, 1\r\n"));
    EXPECT_EQ(Boxes(), Texts{kCouldNotRead});
    EXPECT_FALSE(Link().isOpen);
    EXPECT_FALSE(Connected());
    EXPECT_EQ(window->series1().count(), 0);
    EXPECT_TRUE(Lines(Form().Statistics).empty());
}

TEST_F(DataFileTest, AFileOfHeaderLinesOnlyNamesTheAxesFromItsLastLine) {
    Start();
    // The last line serves as the column line: the bottom title comes out empty and the left title
    // is the whole line, trimmed of its blanks.
    Open(Write("head.csv", "# Device: USB-QX770\r\n  # Units: mR/hr  \r\n"));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Chart().bottomAxisTitle(), "");
    EXPECT_EQ(Chart().leftAxisTitle(), "# Units: mR/hr");
    EXPECT_EQ(window->series1().count(), 0);
}

// A header of many long lines: the statistics show the first lines kept, each cut, and the time
// axis its cut title; the readings all arrive.
TEST_F(DataFileTest, AHugeHeaderShowsItsFirstLinesCut) {
    Start();
    // Every header line is made three times the shown length, so that every kept line is cut.
    const std::size_t cut = plotwick::kShownTextLength;
    const std::string longText(3 * cut, 'T');
    std::string bytes;
    Texts expected{"Filename: huge.csv"};
    // Twenty header lines more than are kept; only the first kHeaderLinesKept reach the
    // statistics.
    for (std::size_t i = 0; i < plotwick::kHeaderLinesKept + 20; ++i) {
        const std::string line = "# " + std::to_string(i) + " " + longText;
        bytes += line + "\r\n";
        if (i < plotwick::kHeaderLinesKept) expected.push_back(line.substr(0, cut));
    }
    // The time title is cut to the shown length, while the unit after the comma stays whole.
    bytes += "Time " + longText + ", CPM\r\n3/1/2024 10:00:03 AM, 20.0\r\n";
    Open(Write("huge.csv", bytes));

    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Chart().bottomAxisTitle(), ("Time " + longText).substr(0, cut));
    EXPECT_EQ(Chart().leftAxisTitle(), "CPM");
    ASSERT_EQ(window->series1().count(), 1);
    // With one reading, latest, average, min and max are all that reading and ET is zero.
    for (const char* line : {"Latest:    20.0 CPM", "Average:   20.0 CPM", "Min:       20.0 CPM",
                             "Max:       20.0 CPM", "ET: 000d:00h:00m:00s"}) {
        expected.push_back(line);
    }
    EXPECT_EQ(Lines(Form().Statistics), expected);
}

TEST_F(DataFileTest, AFileWithoutLinesLeavesTheTitlesOfTheClearedGraph) {
    Start();
    // An empty file opens without a box and leaves the titles of the cleared graph.
    Open(Write("nothing.csv", ""));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Chart().bottomAxisTitle(), "Time");
    EXPECT_EQ(Chart().leftAxisTitle(), "mR/hr");
}

TEST_F(DataFileTest, AFileThatCannotBeOpenedChangesNothing) {
    ConnectInUnit(2);
    Tick(30);
    // Each open asks to clear the graph before it tries the file, so a yes is queued for each; the
    // failed open still leaves the connection and the point.
    seams.boxes.answers = {true, true};
    Open(Path("missing.csv"));
    EXPECT_EQ(Boxes(), Texts{kCouldNotOpen});
    EXPECT_TRUE(Connected());
    EXPECT_EQ(window->series1().count(), 1);

    // Path("") is the scratch folder itself, which is not opened as a data file.
    Open(Path(""));
    EXPECT_EQ(Boxes(), (Texts{kCouldNotOpen, kCouldNotOpen}));
    EXPECT_TRUE(Connected());

    // Only regular files are data files: a pipe without a writer and an endless device are
    // refused at once.
    ASSERT_EQ(::mkfifo(Path("pipe.csv").c_str(), 0600), 0);
    seams.boxes.shown.clear();
    seams.boxes.answers = {true, true};
    Open(Path("pipe.csv"));
    // /dev/zero is a character device that never ends.
    Open("/dev/zero");
    EXPECT_EQ(Boxes(), (Texts{kCouldNotOpen, kCouldNotOpen}));
    EXPECT_TRUE(Connected());
    EXPECT_EQ(window->series1().count(), 1);
}

TEST_F(DataFileTest, ConnectingAfterAFileInAnotherUnitShowsTheSetUnitEverywhere) {
    ConnectInUnit(2);
    // The click disconnects the device; the graph has no readings yet, so the open below asks
    // nothing.
    Form().OpenCloseDevice->click();
    Open(Write("run1.csv", kRun1));
    ASSERT_EQ(Text(Form().ValUnits), "CPM");
    ASSERT_EQ(Chart().leftAxisTitle(), "CPM");

    // The graph now holds the file's points, so connecting asks before clearing them.
    seams.boxes.answers = {true};
    Form().OpenCloseDevice->click();
    ASSERT_TRUE(Connected());
    // After connecting, the combo and the axis show the stored unit 2 again, not the file's CPM.
    EXPECT_EQ(Text(Form().ValUnits), "mR/hr");
    EXPECT_EQ(Chart().leftAxisTitle(), "mR/hr");
    Tick(30);
    // The last six characters of the reading are a blank and the unit.
    EXPECT_EQ(Reading().substr(Reading().size() - 6), " mR/hr");
}

TEST_F(DataFileTest, NoOrCancelChangesNothingAndAnEmptyGraphAsksNothing) {
    ConnectInUnit(2);
    Tick(30);
    // Answering no stops before the dialog: no dialog is opened and the queued path stays unused,
    // so it is cleared by hand.
    seams.boxes.answers = {false};
    Open(Write("run1.csv", kRun1));
    EXPECT_TRUE(seams.dialogs.opened.empty());
    seams.dialogs.answers.clear();

    seams.boxes.answers = {true};
    // Yes to the confirm, then a cancelled dialog: the graph and the connection stay as they were.
    seams.dialogs.cancel();
    Form().OpenDataFile->trigger();
    EXPECT_EQ(Boxes(BoxKind::Confirm), (Texts{kOpenQuestion, kOpenQuestion}));
    EXPECT_TRUE(Connected());
    EXPECT_EQ(window->series1().count(), 1);

    // Once the graph is empty, the open asks nothing, so the confirm count stays at 2.
    window->ClearGraph();
    Open(Path("run1.csv"));
    EXPECT_EQ(Boxes(BoxKind::Confirm).size(), 2u);
    EXPECT_EQ(window->series1().count(), 3);
}

TEST_F(DataFileTest, TheOpenDialogKeepsItsFileName) {
    Start();
    Open(Write("run1.csv", kRun1));
    seams.dialogs.cancel();
    seams.boxes.answers = {true};
    Form().OpenDataFile->trigger();
    ASSERT_EQ(seams.dialogs.opened.size(), 2u);
    EXPECT_EQ(seams.dialogs.opened[0].title, "Open CSV File");
    EXPECT_EQ(seams.dialogs.opened[0].filter, kDataFilter);
    EXPECT_EQ(seams.dialogs.opened[0].defaultExt, "csv");
    // The second open dialog starts with the full path of the file opened first.
    EXPECT_EQ(seams.dialogs.opened[1].fileName, Path("run1.csv"));
}

TEST_F(DataFileTest, SavingAnOpenedFileKeepsItsColumnTitlesAndValues) {
    Start();
    Open(Write("run1.csv", kRun1));
    // A file that was opened saves back with its own unit and the same column line and values.
    Save(Path("again.csv"));
    const std::string text = ReadAll(Path("again.csv"));
    EXPECT_NE(text.find("# Units: CPM\r\n"), std::string::npos);
    const std::string tail =
        "\r\nTime, CPM\r\n3/1/2024 10:00:03 AM, 20.0\r\n3/1/2024 10:00:06 AM, 30.0\r\n"
        "3/1/2024 10:00:09 AM, 40.0\r\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(DataFileTest, UnknownFormatsAreRefusedWithTheirNumber) {
    Start();
    // Formats 0 and 4 are refused, each with its own box that names the number; format 3 writes
    // the data file.
    EXPECT_FALSE(window->SaveChartAs(Path("x.csv"), 0));
    EXPECT_FALSE(window->SaveChartAs(Path("x.csv"), 4));
    EXPECT_EQ(Boxes(), (Texts{"SaveChartAs: Unknown format 0", "SaveChartAs: Unknown format 4"}));
    // An empty path fails without a box, so the box count stays at 2.
    EXPECT_FALSE(window->SaveChartAs("", 3));
    EXPECT_TRUE(window->SaveChartAs(Path("x.csv"), 3));
    EXPECT_EQ(Boxes().size(), 2u);
}

// A line break pasted into the title or the notes becomes a blank in the edit, so the saved
// file reads back with every line where it belongs.
TEST_F(DataFileTest, LineBreaksPastedIntoTheTitleAndNotesComeBackAsBlanks) {
    ConnectInUnit(2);
    Tick(30);
    // The window must be shown and active so that focus and paste reach the edits.
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    struct Paste {
        ui::Edit* edit;
        const char* pasted;
        const char* shown;
    };
    const Paste pastes[] = {
        {Form().EditChartTitle, "Roof\r\nwest\rside", "Roof west side"},
        {Form().EditChartNotes, "after rain\nwindow open\r\n", "after rain window open "}};
    for (const Paste& p : pastes) {
        // The focus change is delivered before select and paste run.
        p.edit->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        p.edit->selectAll();
        // A CRLF and a lone CR each become one blank when pasted: "Roof\r\nwest\rside" shows as
        // "Roof west side".
        QApplication::clipboard()->setText(QString::fromLatin1(p.pasted));
        p.edit->paste();
        EXPECT_EQ(p.edit->ansiText(), p.shown);
    }
    // Moving focus away copies the edits into the settings record.
    Form().Statistics->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(window->settingsRecord().GraphTitle, "Roof west side");
    EXPECT_EQ(window->settingsRecord().GraphNotes, "after rain window open ");

    Save(Path("pasted.csv"));
    const std::string text = ReadAll(Path("pasted.csv"));
    EXPECT_NE(text.find("\r\n# Title: Roof west side\r\n# Notes: after rain window open \r\n# "),
              std::string::npos);
    seams.boxes.answers = {true};
    Open(Path("pasted.csv"));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(window->series1().count(), 1);
    EXPECT_EQ(Chart().bottomAxisTitle(), "Time");
    EXPECT_EQ(Chart().leftAxisTitle(), "mR/hr");
    const Texts lines = Lines(Form().Statistics);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[4], "# Title: Roof west side");
    EXPECT_EQ(lines[5], "# Notes: after rain window open");
}

// Texts that hold line breaks all the same (a settings file edited by hand) are written with
// blanks in their place.
TEST_F(DataFileTest, LineBreaksInStoredTextsAreSavedAsBlanks) {
    ConnectInUnit(2);
    Tick(30);
    // Unlike a paste, every CR and LF is replaced on its own, so "Roof\r\nwest" is saved with two
    // blanks and "a\rb\nc\r\n" as "a b c" plus two blanks.
    window->settingsRecord().GraphTitle = "Roof\r\nwest";
    window->settingsRecord().GraphNotes = "a\rb\nc\r\n";
    Save(Path("stored.csv"));
    const std::string text = ReadAll(Path("stored.csv"));
    EXPECT_NE(text.find("\r\n# Title: Roof  west\r\n# Notes: a b c  \r\n# Date "),
              std::string::npos);
    seams.boxes.answers = {true};
    Open(Path("stored.csv"));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(window->series1().count(), 1);
    EXPECT_EQ(Chart().leftAxisTitle(), "mR/hr");
    const Texts lines = Lines(Form().Statistics);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[4], "# Title: Roof  west");
    EXPECT_EQ(lines[5], "# Notes: a b c");
    // rfind at position 0 checks that the line starts with the text.
    EXPECT_EQ(lines[6].rfind("# Date Saved: ", 0), 0u);
}

TEST_F(DataFileTest, AByteOrderMarkBeforeTheHeaderIsSkipped) {
    Start();
    // The three marker bytes come before the first header line.
    Open(Write("marked.csv", "\xEF\xBB\xBF" + std::string(kRun1)));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(window->series1().count(), 3);
    EXPECT_EQ(Chart().bottomAxisTitle(), "Time");
    EXPECT_EQ(Chart().leftAxisTitle(), "CPM");
    const Texts lines = Lines(Form().Statistics);
    ASSERT_GE(lines.size(), 2u);
    // The device line is shown without the marker bytes in front of it.
    EXPECT_EQ(lines[1], "# Device: USB-QX770");
}

// A save that cannot make its new file beside the old one (a full disk, a quota) fails with the
// box and leaves the old file as it was; it never writes over the old file in place.
TEST_F(DataFileTest, ASaveThatCannotMakeItsFileFailsAndKeepsTheOldFile) {
    Start();
    const std::string old = std::string(kRun1) + "\r\n";
    const std::string path = Write("kept.csv", old);
    for (const int error : {ENOSPC, EDQUOT, EIO}) {
        seams.boxes.shown.clear();
        // Making the new file beside the target fails with this error for both saves, the one over
        // the old file and the one to a new name.
        os::testing::SetFailingStep(os::testing::WriteStep::TempCreated, error);
        Save(path);
        Save(Path("new.csv"));
        // The failure is reset before the checks, so later file access in the loop runs normally.
        os::testing::SetFailingStep(os::testing::WriteStep::TempCreated, 0);
        EXPECT_EQ(Boxes(), (Texts{kCouldNotSave, kCouldNotSave})) << error;
        EXPECT_EQ(ReadAll(path), old) << error;
        // The folder holds only kept.csv: no half-made file and no new.csv are left.
        EXPECT_EQ(QDir(QString::fromStdString(Path(""))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"kept.csv"});
    }
}

// In a folder that refuses new files the file is written in place: without room for the longer
// file the save fails with the box before a byte of the old file changes.
TEST_F(DataFileTest, AnInPlaceSaveWithoutRoomFailsAndKeepsTheOldFile) {
    ConnectInUnit(2);
    Tick(30);
    Tick(60);
    const std::string old = "# Device: USB-QX770\r\nTime, CPM\r\n";
    const std::string path = Write("kept.csv", old);
    // The inode taken before the save shows afterwards whether the file was written in place or
    // replaced.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        // The guard refuses the new file beside the old one for the whole block, which forces the
        // in-place write.
        const os::testing::FailingStep noFileBeside(os::testing::WriteStep::TempCreated, EACCES);
        for (const int error : {ENOSPC, EDQUOT}) {
            seams.boxes.shown.clear();
            // Reserving room for the longer file fails, and the old bytes are checked to be
            // unchanged.
            const os::testing::FailingStep noRoom(os::testing::WriteStep::Reserved, error);
            Save(path);
            EXPECT_EQ(Boxes(), Texts{kCouldNotSave}) << error;
            EXPECT_EQ(ReadAll(path), old) << error;
        }
        seams.boxes.shown.clear();
        // With only the file beside refused, the in-place save succeeds.
        Save(path);
        EXPECT_TRUE(Boxes().empty());
    }
    const std::string saved = ReadAll(path);
    EXPECT_EQ(saved.rfind("# Device: ", 0), 0u);
    // Connected in unit 2, the column line now names mR/hr.
    EXPECT_NE(saved.find("\r\nTime, mR/hr\r\n"), std::string::npos);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The same inode proves the file was overwritten in place rather than replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(QDir(QString::fromStdString(Path(""))).entryList(QDir::Files | QDir::Hidden),
              QStringList{"kept.csv"});
}

// Once the new file has the name, a folder that cannot be opened to be synced (one that may be
// searched and written but not read) takes the save; a folder whose sync fails does not.
TEST_F(DataFileTest, OnlyAFolderSyncThatFailsFailsASaveWhoseFileStands) {
    using os::testing::WriteStep;
    // The step that fails, the error it fails with, and the boxes the save is then expected to
    // show.
    struct Case {
        WriteStep step;
        int error;
        Texts boxes;
    };
    const Case cases[] = {
        {WriteStep::FolderOpened, EACCES, {}},
        {WriteStep::FolderSynced, EIO, {kCouldNotSave}},
    };
    Start();
    const std::string path = Path("saved.csv");
    for (const Case& c : cases) {
        // The trace names the step's number and the error's text.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + " " + std::strerror(c.error));
        // Each case starts again from old content at the same name.
        Write("saved.csv", "older data");
        seams.boxes.shown.clear();
        {
            // The guard lasts only for the save, so the checks run without the failure.
            const os::testing::FailingStep failing(c.step, c.error);
            Save(path);
        }
        EXPECT_EQ(Boxes(), c.boxes);
        // In both cases the new file already stands at the name.
        EXPECT_EQ(ReadAll(path).rfind("# Device: ", 0), 0u);
    }
}

}  // namespace
}  // namespace graph_test
