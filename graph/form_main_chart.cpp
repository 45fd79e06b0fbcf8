// The chart: clearing it, the texts drawn over it, the statistics and accumulated-counts panels
// and their commands.

#include <exception>

#include "canvas.h"
#include "chart.h"
#include "controls.h"
#include "form_main.h"
#include "series.h"
#include "text.h"
#include "ui_form_main.h"

namespace plotwick {

// Repainting is off while the series, the zoom and the statistics are reset, so the chart is drawn
// once, at redrawNow, rather than after each change.
void TFormMain::ClearGraph() {
    chart::Chart& chart = *formUi->Chart1;
    chart.setAutoRepaint(false);
    Series1->clear();
    Series2->clear();
    // What comes next starts afresh, so it is shown in the full view, not in an old zoom.
    chart.undoZoom();
    TeeFunction1->recalculate();
    formUi->Statistics->clear();
    // The axis title follows the index the unit list shows, so a caller that sets the list first
    // (as OpenCloseDeviceClick and ValUnitsChange do) gets the new unit's name here.
    chart.setLeftAxisTitle(counter.UnitsText(formUi->ValUnits->itemIndex()));
    chart.setAutoRepaint(true);
    chart.redrawNow();
    // Emptied so the statistics panel no longer names a file whose points have gone.
    dataFileName.clear();
}

void TFormMain::Chart1AfterDraw(chart::Canvas& canvas) {
    // Emptied before each drawing so overlay holds only this drawing's texts; after a throw it
    // keeps the texts drawn before it.
    overlay.clear();
    try {
        DrawOverlay(canvas);
    } catch (const std::exception&) {
        // One box at a time: drawings during the open box end quietly.
        if (unknownErrorOpen) return;
        unknownErrorOpen = true;
        services.boxes.showMessage("Unknown Error!");
        // Cleared once the box closes, so a later failure shows the box again.
        unknownErrorOpen = false;
    }
}

void TFormMain::DrawOverlay(chart::Canvas& canvas) {
    // The figures read the last point of both series, so both must hold at least one.
    if (Series1->isEmpty() || Series2->isEmpty()) return;
    Ui::TFormMain& f = *formUi;

    // The first and last X and the Y range come from Series1 alone; Series2 gives only its last Y.
    const ChartFigures figures{Series1->firstX(),
                               Series1->lastX(),
                               Series1->y(Series1->count() - 1),
                               Series2->y(Series2->count() - 1),
                               Series1->minY(),
                               Series1->maxY()};
    const int averaging = f.CountTime->itemIndex();
    // An index of -1, with nothing chosen in the list, gives an empty averaging text.
    const rtl::AnsiString averagingTime =
        averaging < 0 ? rtl::AnsiString() : ui::fromQString(f.CountTime->itemText(averaging));

    canvas.setFont("Arial", 12, chart::Canvas::Regular);
    canvas.setFontColor(Qt::black);
    canvas.setBrushClear();
    for (const OverlayText& text :
         OverlayTexts(counter, figures, options.GraphNotes, averagingTime, canvas.height())) {
        canvas.setFontStyle(text.bold ? chart::Canvas::Bold : chart::Canvas::Regular);
        canvas.textOut(text.x, text.y, text.text);
        // Each text is recorded only after it has been drawn.
        overlay.push_back(text);
    }

    // Stands in for the header while no data file has been loaded.
    const std::vector<rtl::AnsiString> noHeader;
    f.Statistics->setLines(StatisticsLines(counter, figures, dataFileName,
                                           dataFileHeader ? *dataFileHeader : noHeader));
    // While the counter is closed the accumulator panel keeps the lines it last showed.
    if (counter.isOpen) f.Accumulator->setLines(AccumulatorLines(counter));
}

void TFormMain::MenuResetGraphClick() {
    if (services.boxes.confirm("Are you sure you want clear all data on the graph?")) {
        ClearGraph();
    }
}

void TFormMain::ButtonCopyStatisticsClick() {
    formUi->Statistics->copyAllToClipboard();
}

void TFormMain::CopyAccumToClipboardClick() {
    formUi->Accumulator->copyAllToClipboard();
}

void TFormMain::AccumulatorResetClick() {
    counter.ResetTotals();
    // The panel is refilled on the next drawing if the counter is still open.
    formUi->Accumulator->clear();
}

}  // namespace plotwick
