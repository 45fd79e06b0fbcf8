// The data file: saving the graph as CSV text and opening such a file as a graph.

#include <algorithm>
#include <climits>
#include <exception>
#include <string>

#include "chart.h"
#include "clock.h"
#include "controls.h"
#include "data_file.h"
#include "form_main.h"
#include "series.h"
#include "text.h"
#include "ui_form_main.h"

namespace plotwick {
namespace {

// Description and pattern alternate, giving three choices. Save and open keep separate remembered
// indexes into this list.
constexpr const char* kDataFilter = "CSV Data (*.csv)|*.csv|Text (*.txt)|*.txt|All Files (*.*)|*.*";

// Room in the series for a point on each of that many lines, so that loading them copies no
// point; the room that header and corrupt lines leave is never written.
void ReserveForLines(chart::LineSeries& series, std::size_t lines) {
    try {
        // reserve takes an int, so a larger estimate is cut to INT_MAX before the cast.
        series.reserve(
            static_cast<int>(std::min<std::size_t>(lines, static_cast<std::size_t>(INT_MAX))));
    } catch (const std::exception&) {
        // Without the room the points still arrive, the series growing as they come.
    }
}

}  // namespace

// JPEG and bitmap go to SaveChartImage, and data goes to SaveDataFile. An unknown format shows its
// own message and returns false, and callers then show their own error as well.
bool TFormMain::SaveChartAs(rtl::AnsiString fileName, int format) {
    bool result = true;
    switch (format) {
        case kJpegFormat:
        case kBitmapFormat:
            if (!SaveChartImage(fileName, format)) result = false;
            break;
        case kDataFormat:
            if (!SaveDataFile(fileName)) result = false;
            break;
        default:
            services.boxes.showMessage("SaveChartAs: Unknown format " + std::to_string(format));
            result = false;
            break;
    }
    return result;
}

// The header is taken from the counter, the options and the chart's axis titles. The points are
// handed to WriteDataFile through a callback that indexes Series1, so no separate list of points
// is built. Any exception becomes a false result.
bool TFormMain::SaveDataFile(const rtl::AnsiString& fileName) {
    try {
        Ui::TFormMain& f = *formUi;
        const int averaging = f.CountTime->itemIndex();
        DataFileHead head;
        head.device = counter.info.model;
        head.units = counter.UnitsText();
        head.averagingTime =
            averaging < 0 ? rtl::AnsiString() : ui::fromQString(f.CountTime->itemText(averaging));
        head.title = options.GraphTitle;
        head.notes = options.GraphNotes;
        head.dateSaved = rtl::DateTimeToStr(services.clock.now());
        head.timeTitle = f.Chart1->bottomAxisTitle();
        head.valueTitle = f.Chart1->leftAxisTitle();
        const chart::LineSeries& points = *Series1;
        return WriteDataFile(
            fileName, head, static_cast<std::size_t>(points.count()),
            [&points](std::size_t i) {
                const int index = static_cast<int>(i);
                return DataPoint{points.x(index), points.y(index)};
            },
            counter.units);
    } catch (const std::exception&) {
        return false;
    }
}

// Whichever filter is chosen, the file is written as data. Only the filter index is remembered for
// the next dialog.
void TFormMain::SaveAsCSVClick() {
    ui::FileDialogOptions dialog;
    dialog.title = "Save Data as CSV";
    dialog.filter = kDataFilter;
    dialog.filterIndex = saveCsvFilterIndex;
    dialog.defaultExt = "csv";
    if (!services.dialogs.saveFile(dialog)) return;
    saveCsvFilterIndex = dialog.filterIndex;
    if (!SaveChartAs(dialog.fileName, kDataFormat)) {
        services.boxes.showMessage("Error: The file could not be saved");
    }
}

void TFormMain::OpenDataFileClick() {
    ui::Boxes& boxes = services.boxes;
    // The user is asked only when there are points to lose.
    if (Series1->count() > 0 &&
        !boxes.confirm(
            "Opening a data file will clear all data in the current graph.  Continue?")) {
        return;
    }

    ui::FileDialogOptions dialog;
    dialog.title = "Open CSV File";
    dialog.filter = kDataFilter;
    dialog.filterIndex = openCsvFilterIndex;
    dialog.defaultExt = "csv";
    // The dialog opens on the file opened last time.
    dialog.fileName = openCsvFileName;
    if (!services.dialogs.openFile(dialog)) return;
    openCsvFilterIndex = dialog.filterIndex;
    openCsvFileName = dialog.fileName;
    const rtl::AnsiString path = dialog.fileName;

    DataFileInput input;
    // The file is opened before anything is cleared, so a file that cannot be opened leaves the
    // graph and the connection as they were.
    if (input.open(path) == FileRead::CannotOpen) {
        boxes.showMessage("Error: The file could not be opened.");
        return;
    }

    bool readFailed = false;
    int corruptLines = 0;
    try {
        // Once the counter reports itself closed, UpdateConnectionUI stops CountTimer, so no live
        // sample lands among the file's points.
        counter.Close();
        UpdateConnectionUI();
        ClearGraph();
        dataFileName = path;
        // The header vector is made on the first load and reused after that.
        if (!dataFileHeader) dataFileHeader = std::make_unique<std::vector<rtl::AnsiString>>();
        dataFileHeader->clear();

        // Nothing is drawn until the whole file is in: one drawing at the end.
        Ui::TFormMain& f = *formUi;
        chart::Chart& chart = *f.Chart1;
        chart.setAutoRepaint(false);
        chart::LineSeries& points = *Series1;
        // Each parsed point goes straight into Series1.
        DataFileReader reader([&points](const DataPoint& point) { points.add(point.x, point.y); });
        const std::size_t fileBytes = input.size();
        // The second callback gets the file's first line. From that line and the file size,
        // EstimatedLineCount gives the room to reserve before the points arrive. Any result other
        // than Read counts as a failure.
        readFailed = input.readInto(reader, [&](std::string_view first) {
            ReserveForLines(points, EstimatedLineCount(first, fileBytes));
        }) != FileRead::Read;
        DataFileContents contents = reader.finish();
        // Gives back the reserved room that header and corrupt lines left unused.
        points.releaseSpare();
        *dataFileHeader = std::move(contents.header);
        readFailed = readFailed || contents.failed;
        if (!readFailed) {
            // The axis titles and the unit are taken only when the file has a column line. The
            // unit list is searched without regard to case, the first match sets both the counter
            // and the list, and with no match both keep their unit.
            if (contents.hasColumnLine) {
                chart.setBottomAxisTitle(contents.timeTitle);
                chart.setLeftAxisTitle(contents.valueTitle);
                for (int i = 0; i < f.ValUnits->count(); ++i) {
                    if (rtl::SameText(ui::fromQString(f.ValUnits->itemText(i)),
                                      contents.valueTitle)) {
                        counter.units = static_cast<std::uint8_t>(i);
                        f.ValUnits->setItemIndex(i);
                        break;
                    }
                }
            }
            // Corrupt lines are reported only when the read as a whole succeeded.
            corruptLines = contents.corruptLines;
            TeeFunction1->recalculate();
            chart.setAutoRepaint(true);
            chart.redrawNow();
        }
    } catch (const std::exception&) {
        readFailed = true;
    }
    // Runs after both success and failure.
    ReleaseFreeMemory();
    if (readFailed) {
        // A failure skips the line at 527, so repainting is switched back on here. Any points read
        // before the failure stay in the series.
        formUi->Chart1->setAutoRepaint(true);
        dataFileName.clear();
        boxes.showMessage("Error: The file could not be read");
        return;
    }
    if (corruptLines > 0) {
        boxes.showMessage("Note: " + std::to_string(corruptLines) +
                          " lines in the data file were corrupt and ignored.");
    }
}

}  // namespace plotwick
