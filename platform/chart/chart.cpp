/*
 * Implements Chart, a widget that wraps one QCustomPlot and keeps all its state in Chart::Private.
 * Setters store a value and, while autoRepaint is on, queue one replot. Before every replot,
 * prepare fits the plot to the widget, and layOut applies the percentage margins, copies series
 * names and colours to their graphs and, unless zoomed, recomputes the full view. Images, other
 * devices and printed pages lay the chart out at a chosen size, draw it scaled into a target
 * rectangle and then restore the on-screen layout. Print preview turns margins between percentages
 * and the page set-up's units.
 */
#include "chart.h"

#include <qcustomplot.h>

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>

#include "axis_tickers.h"
#include "plot_items.h"
#include "series_data.h"
#include "text.h"

namespace chart {

namespace {

// One minute as a fraction of a day, since there are 1440 minutes in a day.
constexpr double kOneMinute = 1.0 / 1440.0;
// The value axis begins 5 % of the plot height below the plot's top edge.
constexpr double kValueAxisShare = 0.95;
const QString kAfterDrawLayer = QStringLiteral("afterDraw");
const QString kLegendShadowLayer = QStringLiteral("legendShadow");

QFont arialBold(int pixelSize) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

// A font sized in points grows with the resolution of the device it is drawn on; one sized in
// pixels grows only with the drawing's scale, as the rest of the chart does on a printed page.
QFont inPixels(QFont font) {
    // A point-sized font reports a pixel size of -1, so the pixel size it resolves to on screen
    // now is fixed into it.
    if (font.pixelSize() <= 0) font.setPixelSize(QFontInfo(font).pixelSize());
    return font;
}

// A page is laid out at the chart's on-screen width, so that the title, the after-draw texts at
// their fixed places and the legend keep their on-screen arrangement whatever the paper, and in
// the shape of the area it fills. An area flatter than the chart on screen gets the on-screen
// shape, centred in it.
struct PagePlacement {
    QSize size;    ///< the size the chart is laid out at
    QRectF drawn;  ///< where it is drawn
};

// With area 1000×800 and a 500×300 chart, height = 500×800/1000 = 400 ≥ 300, so the layout is
// 500×400 over the whole area. With area 1000×400, height = 200 < 300, so 500×300 is scaled to
// about 667×400 and centred with an offset of about 167.
PagePlacement placementOnPage(const QRectF& area, QSize onScreen) {
    const double height = onScreen.width() * area.height() / area.width();
    if (height >= onScreen.height()) return {{onScreen.width(), qRound(height)}, area};
    const QSizeF fitted = QSizeF(onScreen).scaled(area.size(), Qt::KeepAspectRatio);
    return {onScreen, QRectF(area.left() + (area.width() - fitted.width()) / 2, area.top(),
                             fitted.width(), fitted.height())};
}

// The measure the preview's page set-up shows margins in, millimetres or inches as the locale
// has it: margins put on the page in it are shown there as they are.
QPageLayout::Unit pageSetupUnit() {
    return QLocale().measurementSystem() == QLocale::MetricSystem ? QPageLayout::Millimeter
                                                                  : QPageLayout::Inch;
}

QMarginsF marginsOnPage(const QPageLayout& layout, const QMarginsF& percent) {
    // The page is measured in the same unit the margins are set in, so percentages become absolute
    // sizes: 15 % of a 210 mm wide page is 31.5 mm.
    const QRectF page = layout.fullRect(pageSetupUnit());
    return {page.width() * percent.left() / 100, page.height() * percent.top() / 100,
            page.width() * percent.right() / 100, page.height() * percent.bottom() / 100};
}

QMarginsF percentOfPage(const QPageLayout& layout) {
    // Page and margins are both in points, so the unit cancels out of the percentages.
    const QRectF page = layout.fullRect(QPageLayout::Point);
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    return {100 * margins.left() / page.width(), 100 * margins.top() / page.height(),
            100 * margins.right() / page.width(), 100 * margins.bottom() / page.height()};
}

// The part of the page inside the layout's margins, in pixels at @p resolution from the paper's
// top left corner.
QRectF marginArea(const QPageLayout& layout, int resolution) {
    // Layout sizes are in points, 72 to the inch, and resolution is in dots per inch, so at 600
    // dpi a 72-point margin is 600 pixels.
    const double scale = resolution / 72.0;
    const QRectF page = layout.fullRect(QPageLayout::Point);
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    return {margins.left() * scale, margins.top() * scale,
            (page.width() - margins.left() - margins.right()) * scale,
            (page.height() - margins.top() - margins.bottom()) * scale};
}

// The print margins of one print preview. They are percentages of the page, so they follow the
// paper and its orientation, until the user sets margins in the preview's page set-up: those
// hold from then on, as the same share of the page.
class PreviewMargins {
  public:
    explicit PreviewMargins(const Margins& start)
        : percent_(start.left, start.top, start.right, start.bottom) {}

    /// Puts the margins on @p printer's page, or takes the ones the user set there since the
    /// last call. True when the user set them.
    bool follow(QPrinter& printer) {
        const QPageLayout now = printer.pageLayout();
        // A default QPageLayout is invalid, so the first call always places the margins. A
        // page-size or orientation change that leaves the placed margins alone is not counted as a
        // user change, and the same percentages are placed on the new page.
        const bool setByUser = placed_.isValid() && (now.units() != placed_.units() ||
                                                     now.margins() != placed_.margins());
        if (setByUser) {
            percent_ = percentOfPage(now);
        } else {
            printer.setPageMargins(marginsOnPage(now, percent_), pageSetupUnit());
        }
        // The layout is read back from the printer instead of being built from the request, so the
        // next comparison matches what the printer holds.
        placed_ = printer.pageLayout();
        return setByUser;
    }

    Margins wholePercent() const {
        // Rounded to whole percent, so 12.6 becomes 13.
        return {qRound(percent_.left()), qRound(percent_.top()), qRound(percent_.right()),
                qRound(percent_.bottom())};
    }

  private:
    QMarginsF percent_;
    QPageLayout placed_;  ///< the page as the margins were last put on it
};

}  // namespace

struct Chart::Private {
    Chart& chart;
    QCustomPlot* plot;
    QCPTextElement* title;
    QCPLayoutGrid* legendRow;
    QSharedPointer<ValueTicker> valueTicker = QSharedPointer<ValueTicker>::create();
    // This starts equal to fixedMaximum. setValueSpan keeps it and the ticker's axis end the same.
    double valueAxisEnd = 391;  ///< the value at the end of the value axis
    std::vector<std::unique_ptr<LineSeries>> series;
    std::vector<SeriesGraph*> graphs;
    rtl::AnsiString titleText = "Radiation vs. Time";
    rtl::AnsiString bottomTitle = "Time";
    rtl::AnsiString leftTitle = "mR/hr";
    bool automaticMaximum = false;
    double fixedMaximum = 391;
    // Left, top, right and bottom, in percent of the widget's width or height.
    Margins margins{2, 2, 5, 2};
    Margins printMargins{15, 15, 15, 15};
    bool printProportional = true;
    bool autoRepaint = true;
    // While this is set, layOut leaves the axis ranges as the drag set them.
    bool zoomed = false;
    std::function<void(Canvas&)> afterDraw;

    explicit Private(Chart& owner);
    ~Private();

    void changed() const {
        // A queued replot folds many changes in one event cycle into a single redraw.
        if (autoRepaint) plot->replot(QCustomPlot::rpQueuedReplot);
    }
    void showTitle(bool shown);
    void prepare();
    void layOut(QSize size);
    // This is the pixel row of the value axis end. The grid and the axis line stop there instead
    // of at the plot's top.
    double valueAxisEndRow() const { return plot->yAxis->coordToPixel(valueAxisEnd); }
    bool draw(QPaintDevice& device, const QRectF& target, QSize size);
    bool drawPrintArea(QPaintDevice& device, QRectF area);
    void applyFullView();
    void setValueSpan(double low, double high);
    void zoomOrUndo(const QRect& dragged, QMouseEvent* event);
    void runAfterDraw(QCPPainter& painter);
};

Chart::Private::Private(Chart& owner)
    : chart(owner),
      plot(new QCustomPlot(&owner)),
      title(new QCPTextElement(plot, QString(), arialBold(16))),
      legendRow(new QCPLayoutGrid) {
    title->setText(ui::toQString(titleText));
    plot->setBackground(Qt::white);
    plot->setCursor(Qt::CrossCursor);
    // With automatic margins off, the outer margins come only from layOut's percentages.
    plot->plotLayout()->setAutoMargins(QCP::msNone);
    plot->plotLayout()->setRowSpacing(0);

    // Inserting row 0 moves the axis rect to row 1, so the legend row added below lands at row 2.
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, title);

    QCPAxis* x = plot->xAxis;
    x->setTicker(QSharedPointer<TimeTicker>::create());
    // The time ticker divides the range by this count to get its wanted step.
    x->ticker()->setTickCount(10);
    x->setTickLabelRotation(-90);
    x->setLabel(ui::toQString(bottomTitle));
    x->setLabelFont(arialBold(13));
    x->setTickLabelFont(inPixels(x->tickLabelFont()));
    // The built-in grid is hidden because TimeGrid is given the end row to stop at.
    x->grid()->setVisible(false);
    new TimeGrid(x, [this] { return valueAxisEndRow(); });

    QCPAxis* y = plot->yAxis;
    y->setTicker(valueTicker);
    setValueSpan(0, fixedMaximum);
    y->setLabel(ui::toQString(leftTitle));
    y->setLabelFont(arialBold(13));
    y->setTickLabelFont(inPixels(y->tickLabelFont()));
    new ValueAxisLine(y, y->basePen(), [this] { return valueAxisEndRow(); });
    // The base pen goes to ValueAxisLine first, so only that item draws the axis line, up to the
    // end row.
    y->setBasePen(Qt::NoPen);

    plot->axisRect()->insetLayout()->take(plot->legend);
    plot->plotLayout()->addElement(2, 0, legendRow);
    // The tiny stretch gives the legend row almost none of the spare height, so the axis rect
    // takes it.
    plot->plotLayout()->setRowStretchFactor(2, 0.001);
    // The empty cells on both sides centre the legend in its row.
    legendRow->addElement(0, 0, new QCPLayoutElement(plot));
    legendRow->addElement(0, 1, plot->legend);
    legendRow->addElement(0, 2, new QCPLayoutElement(plot));
    // Room under the legend for the two lines of text the window writes at the chart's foot.
    legendRow->setMargins(QMargins(0, 4, 0, 34));
    plot->legend->setFont(inPixels(plot->legend->font()));
    plot->legend->setFillOrder(QCPLegend::foColumnsFirst);
    plot->legend->setSizeConstraintRect(QCPLayoutElement::scrOuterRect);
    plot->legend->setVisible(true);

    // The legend's 1-pixel shadow, right of it and below it.
    plot->addLayer(kLegendShadowLayer, plot->layer(QStringLiteral("legend")),
                   QCustomPlot::limBelow);
    new AfterDrawItem(plot, kLegendShadowLayer, [this](QCPPainter& painter) {
        if (!plot->legend->visible()) return;
        const QRect frame = plot->legend->outerRect();
        painter.fillRect(
            QRect(frame.left() + 1, frame.top() + 1, frame.width() + 1, frame.height() + 1),
            Qt::black);
    });
    // This layer lies above the legend, so the handler's text is drawn over everything else.
    plot->addLayer(kAfterDrawLayer, plot->layer(QStringLiteral("legend")), QCustomPlot::limAbove);
    new AfterDrawItem(plot, kAfterDrawLayer,
                      [this](QCPPainter& painter) { runAfterDraw(painter); });
    // Graphs added later by addSeries go onto the main layer.
    plot->setCurrentLayer(QStringLiteral("main"));

    // In custom mode the selection rectangle only emits accepted, and zoomOrUndo does the zooming.
    plot->setSelectionRectMode(QCP::srmCustom);
    QObject::connect(
        plot->selectionRect(), &QCPSelectionRect::accepted, &chart,
        [this](const QRect& dragged, QMouseEvent* event) { zoomOrUndo(dragged, event); });
    // Every replot lays the chart out again for the widget's current size.
    QObject::connect(plot, &QCustomPlot::beforeReplot, &chart, [this] { prepare(); });
}

Chart::Private::~Private() {
    // The plot is still alive here, as Private is destroyed before the widget's children. While in
    // the layout the title is owned by it, but once taken out nothing else owns it.
    if (!title->layout()) delete title;
}

void Chart::Private::showTitle(bool shown) {
    QCPLayoutGrid* layout = plot->plotLayout();
    const bool isShown = title->layout() != nullptr;
    if (shown == isShown) return;
    if (shown) {
        layout->insertRow(0);
        layout->addElement(0, 0, title);
        title->setVisible(true);
    } else {
        layout->take(title);
        layout->simplify();
        title->setVisible(false);
    }
    // Rows shift when the title comes or goes, so the stretch is set again on the last row, which
    // is the legend row either way.
    layout->setRowStretchFactor(layout->rowCount() - 1, 0.001);
}

void Chart::Private::prepare() {
    const QRect area(QPoint(0, 0), chart.size());
    if (plot->viewport() != area) {
        plot->setGeometry(area);
        plot->setViewport(area);
    }
    layOut(area.size());
}

void Chart::Private::layOut(QSize size) {
    // Integer percentages: an 800-pixel-wide chart with left 2 and right 5 gets margins of 16 and
    // 40 pixels.
    plot->plotLayout()->setMargins(
        QMargins(size.width() * margins.left / 100, size.height() * margins.top / 100,
                 size.width() * margins.right / 100, size.height() * margins.bottom / 100));
    for (std::size_t i = 0; i < series.size(); ++i) {
        const SeriesData& data = *series[i]->d_;
        SeriesGraph* graph = graphs[i];
        const QString name = ui::toQString(data.title);
        if (graph->name() != name) graph->setName(name);
        if (graph->pen().color() != data.colour) graph->setPen(QPen(data.colour, 1));
    }
    // Capping the legend at its minimum size keeps it at its natural size, centred, instead of
    // stretched across the row.
    plot->legend->setMaximumSize(plot->legend->minimumOuterSizeHint());
    if (!zoomed) applyFullView();
}

void Chart::Private::applyFullView() {
    bool any = false;
    double first = 0;
    double last = 0;
    double highest = 0;
    for (const auto& s : series) {
        if (s->isEmpty()) continue;
        first = any ? std::min(first, s->firstX()) : s->firstX();
        last = any ? std::max(last, s->lastX()) : s->lastX();
        highest = any ? std::max(highest, s->maxY()) : s->maxY();
        any = true;
    }
    if (any) {
        // A single point, or series that all share one time, would give an empty range, so it is
        // widened by a minute on each side.
        if (last <= first) {
            first -= kOneMinute;
            last += kOneMinute;
        }
        plot->xAxis->setRange(first, last);
    }
    double top = fixedMaximum;
    // With automatic maximum and no data, or nothing above 0, the axis ends at 1. A highest value
    // of 250 gives an axis end of 250.
    if (automaticMaximum) top = any && highest > 0 ? highest : 1;
    setValueSpan(0, top);
}

void Chart::Private::setValueSpan(double low, double high) {
    valueAxisEnd = high;
    valueTicker->setAxisEnd(high);
    // The span 0 to 391 becomes the range 0 to about 411.6, so the axis end sits at 95 % of the
    // height.
    plot->yAxis->setRange(low, low + (high - low) / kValueAxisShare);
}

void Chart::Private::zoomOrUndo(const QRect& dragged, QMouseEvent* event) {
    if (event && event->button() != Qt::LeftButton) return;
    // A drag from right to left undoes the zoom instead of zooming.
    if (dragged.right() < dragged.left()) {
        chart.undoZoom();
        return;
    }
    const QRect zoom = dragged.normalized();
    // Drags under 4 pixels in either direction are ignored.
    if (zoom.width() < 4 || zoom.height() < 4) return;
    const QCPAxis* x = plot->xAxis;
    const QCPAxis* y = plot->yAxis;
    plot->xAxis->setRange(x->pixelToCoord(zoom.left()), x->pixelToCoord(zoom.right()));
    // Pixel rows grow downwards, so the bottom edge gives the low value and the top edge the axis
    // end.
    setValueSpan(y->pixelToCoord(zoom.bottom()), y->pixelToCoord(zoom.top()));
    zoomed = true;
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void Chart::Private::runAfterDraw(QCPPainter& painter) {
    if (!afterDraw) return;
    painter.save();
    const QRect drawing = plot->viewport();
    // Clipping to the viewport keeps the handler's text inside the chart, whose size the Canvas
    // reports.
    painter.setClipRect(drawing);
    Canvas canvas(painter, drawing.width(), drawing.height());
    afterDraw(canvas);
    painter.restore();
}

bool Chart::Private::draw(QPaintDevice& device, const QRectF& target, QSize size) {
    QCPPainter painter;
    if (!painter.begin(&device)) return false;
    // Drawn as on a vector device: line widths scale with the drawing instead of staying one
    // device pixel wide, which is a hair line at a printer's resolution.
    painter.setMode(QCPPainter::pmVectorized);
    // setMode adds the flag, so both vectorized and non-cosmetic stay set.
    painter.setMode(QCPPainter::pmNonCosmetic);
    painter.translate(target.topLeft());
    // The chart is laid out at size and the transform scales that into target. A 600×400 layout
    // drawn into a 1200×800 target scales by 2.
    painter.scale(target.width() / size.width(), target.height() / size.height());
    layOut(size);
    plot->toPainter(&painter, size.width(), size.height());
    painter.end();
    // Back to the on-screen layout, which mouse zooming reads.
    prepare();
    QCPLayoutGrid* layout = plot->plotLayout();
    // These passes recompute the element rectangles at once, since prepare only sets values and
    // the next replot may come later.
    layout->update(QCPLayoutElement::upPreparation);
    layout->update(QCPLayoutElement::upMargins);
    layout->update(QCPLayoutElement::upLayout);
    return true;
}

bool Chart::Private::drawPrintArea(QPaintDevice& device, QRectF area) {
    // The negated test also rejects NaN sizes.
    if (!(area.width() > 0 && area.height() > 0)) return false;
    if (printProportional) {
        // With a 600×400 chart and a 900×900 area, the fitted size is 900×600, top-aligned. The
        // placement below then gives a 600×400 layout, since 600×600/900 = 400.
        const QSizeF fitted = QSizeF(chart.size()).scaled(area.size(), Qt::KeepAspectRatio);
        area = QRectF(area.left() + (area.width() - fitted.width()) / 2, area.top(), fitted.width(),
                      fitted.height());
    }
    const PagePlacement page = placementOnPage(area, chart.size());
    return draw(device, page.drawn, page.size);
}

Chart::Chart(QWidget* parent) : QWidget(parent), d_(std::make_unique<Private>(*this)) {
    resize(sizeHint());
}

Chart::~Chart() = default;

LineSeries& Chart::addSeries(const rtl::AnsiString& title, const QColor& colour) {
    // graphs[i] always belongs to series[i]; layOut relies on the two vectors staying parallel.
    auto& added = d_->series.emplace_back(std::make_unique<LineSeries>(title, colour));
    auto* graph = new SeriesGraph(d_->plot->xAxis, d_->plot->yAxis, *added->d_);
    graph->setAntialiased(false);
    graph->setAntialiasedFill(false);
    graph->setPen(QPen(colour, 1));
    graph->setName(ui::toQString(title));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(QCPScatterStyle::ssNone);
    d_->graphs.push_back(graph);
    // Data changes in the series queue a replot through the chart's changed.
    added->d_->changed = [this] { d_->changed(); };
    d_->changed();
    return *added;
}

int Chart::seriesCount() const {
    return static_cast<int>(d_->series.size());
}

LineSeries& Chart::series(int index) {
    // An index out of range throws EListError carrying that index.
    if (index < 0 || index >= seriesCount()) throw rtl::EListError(index);
    return *d_->series[static_cast<std::size_t>(index)];
}

void Chart::setTitleText(const rtl::AnsiString& text) {
    d_->titleText = text;
    d_->title->setText(ui::toQString(text));
    // An empty title removes its row, so the plot takes the space.
    d_->showTitle(!text.empty());
    d_->changed();
}

rtl::AnsiString Chart::titleText() const {
    return d_->titleText;
}

void Chart::setBottomAxisTitle(const rtl::AnsiString& text) {
    d_->bottomTitle = text;
    d_->plot->xAxis->setLabel(ui::toQString(text));
    d_->changed();
}

rtl::AnsiString Chart::bottomAxisTitle() const {
    return d_->bottomTitle;
}

void Chart::setLeftAxisTitle(const rtl::AnsiString& text) {
    d_->leftTitle = text;
    d_->plot->yAxis->setLabel(ui::toQString(text));
    d_->changed();
}

rtl::AnsiString Chart::leftAxisTitle() const {
    return d_->leftTitle;
}

void Chart::setAutomaticMaximum(bool automatic) {
    d_->automaticMaximum = automatic;
    d_->changed();
}

bool Chart::automaticMaximum() const {
    return d_->automaticMaximum;
}

bool Chart::setMaximum(double maximum) {
    // Above the minimum, and a range the plot can draw (it ignores ranges it cannot).
    if (!(maximum > minimum()) || !QCPRange::validRange(minimum(), maximum / kValueAxisShare)) {
        return false;
    }
    d_->fixedMaximum = maximum;
    d_->changed();
    return true;
}

double Chart::maximum() const {
    if (!d_->automaticMaximum) return d_->fixedMaximum;
    // In automatic mode the end is recomputed from the data, unless a zoom set it.
    if (!d_->zoomed) d_->applyFullView();
    return d_->valueAxisEnd;
}

Margins Chart::margins() const {
    return d_->margins;
}

void Chart::setMargins(const Margins& margins) {
    d_->margins = margins;
    d_->changed();
}

Margins Chart::printMargins() const {
    return d_->printMargins;
}

void Chart::setPrintMargins(const Margins& margins) {
    // No replot here, since only printing reads the print margins.
    d_->printMargins = margins;
}

bool Chart::printProportional() const {
    return d_->printProportional;
}

void Chart::setPrintProportional(bool on) {
    d_->printProportional = on;
}

void Chart::setAutoRepaint(bool on) {
    d_->autoRepaint = on;
}

bool Chart::autoRepaint() const {
    return d_->autoRepaint;
}

void Chart::redrawNow() {
    // Unlike changed, this redraws immediately and ignores autoRepaint.
    d_->plot->replot(QCustomPlot::rpImmediateRefresh);
}

void Chart::setAfterDraw(std::function<void(Canvas&)> handler) {
    d_->afterDraw = std::move(handler);
}

bool Chart::render(QPaintDevice& device, const QRect& target) {
    return d_->draw(device, target, size());
}

bool Chart::renderPage(QPaintDevice& device, const QRect& page) {
    const Margins& m = d_->printMargins;
    // Integer percentages: a 1000-pixel-wide page with 15 % margins gives left 150 and width 700.
    const QRect area(page.left() + page.width() * m.left / 100,
                     page.top() + page.height() * m.top / 100,
                     page.width() * (100 - m.left - m.right) / 100,
                     page.height() * (100 - m.top - m.bottom) / 100);
    return d_->drawPrintArea(device, area);
}

QImage Chart::toImage() {
    d_->prepare();
    // The image has the widget's size and no scaling, drawn on a white ground.
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QCPPainter painter(&image);
    d_->plot->toPainter(&painter, width(), height());
    painter.end();
    return image;
}

bool Chart::saveBitmap(const rtl::AnsiString& path) {
    if (path.empty()) return false;
    // The data is written as BMP whatever the file's extension.
    return toImage().save(ui::toQString(path), "BMP");
}

void Chart::copyToClipboard() {
    QGuiApplication::clipboard()->setImage(toImage());
}

void Chart::printPreview(QWidget* owner) {
    QPrinter printer(QPrinter::HighResolution);
    // Full-page mode measures coordinates from the paper's corner, as marginArea does.
    printer.setFullPage(true);
    PreviewMargins margins(d_->printMargins);
    // The margins are placed before the dialog opens, so its page set-up shows them.
    margins.follow(printer);
    QPrintPreviewDialog dialog(&printer, owner);
    dialog.setWindowTitle(QStringLiteral("Print Preview"));
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this, &margins](QPrinter* target) {
                // The dialog is destroyed before margins, so the reference stays valid for every
                // paint request. Margins set by the user are kept in the chart, rounded to whole
                // percent.
                if (margins.follow(*target)) d_->printMargins = margins.wholePercent();
                d_->drawPrintArea(*target, marginArea(target->pageLayout(), target->resolution()));
            });
    dialog.exec();
}

bool Chart::isZoomed() const {
    return d_->zoomed;
}

void Chart::undoZoom() {
    // With no zoom there is nothing to undo and no replot.
    if (!d_->zoomed) return;
    d_->zoomed = false;
    d_->plot->replot(QCustomPlot::rpQueuedReplot);
}

void Chart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The plot always fills the whole widget.
    d_->plot->setGeometry(rect());
}

}  // namespace chart
