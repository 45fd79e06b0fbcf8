#pragma once
/// @file
/// The chart control: line series of readings against time, a title, a date-time bottom axis, a
/// value axis from 0, a legend below the plot, and an after-draw event that ends every drawing
/// on screen, into a picture and onto paper.

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "canvas.h"
#include "margins.h"
#include "rtl.h"
#include "series.h"

class QPaintDevice;

namespace chart {

/// The chart control. Changes to the series, titles, axis or margins redraw the chart once at the
/// next pass of the event loop while automatic redrawing is on (the default).
class Chart : public QWidget {
    Q_OBJECT

  public:
    explicit Chart(QWidget* parent = nullptr);
    ~Chart() override;

    /// Adds a line series drawn in @p colour, with @p title in the legend. The chart owns it.
    LineSeries& addSeries(const rtl::AnsiString& title, const QColor& colour);
    int seriesCount() const;
    LineSeries& series(int index);

    /// The title line above the plot; an empty text leaves the chart without a title line.
    void setTitleText(const rtl::AnsiString& text);
    rtl::AnsiString titleText() const;
    void setBottomAxisTitle(const rtl::AnsiString& text);
    rtl::AnsiString bottomAxisTitle() const;
    void setLeftAxisTitle(const rtl::AnsiString& text);
    rtl::AnsiString leftAxisTitle() const;

    /// The value axis runs from 0 to the largest Y shown (automatic) or to the fixed maximum.
    void setAutomaticMaximum(bool automatic);
    bool automaticMaximum() const;
    /// Sets the fixed maximum, used while the maximum is not automatic. A maximum that is not
    /// above the axis minimum 0 is refused: false, and the axis keeps its maximum.
    bool setMaximum(double maximum);
    double maximum() const;
    double minimum() const { return 0; }

    /// The chart's margins around title, plot and legend, in percent of its width and height.
    Margins margins() const;
    void setMargins(const Margins& margins);
    /// Margins of the printed chart, in percent of the page; read by the print preview.
    Margins printMargins() const;
    void setPrintMargins(const Margins& margins);
    /// When on, the printed chart keeps its on-screen proportions inside the print margins.
    bool printProportional() const;
    void setPrintProportional(bool on);

    /// Automatic redrawing on changes. Switching it on does not redraw by itself.
    void setAutoRepaint(bool on);
    bool autoRepaint() const;
    /// Redraws the chart on screen at once; the after-draw handler runs before this returns.
    void redrawNow();

    /// The handler that ends every drawing of the chart, after axes, series and legend.
    void setAfterDraw(std::function<void(Canvas&)> handler);

    /// Draws the whole chart, after-draw texts included, laid out at its on-screen size and
    /// scaled into @p target of @p device. The chart opens its own painter on the device, which
    /// must have none open. False when the device cannot be painted on.
    bool render(QPaintDevice& device, const QRect& target);
    /// Draws the chart onto the page @p page of @p device (in the device's pixels): inside the
    /// print margins, and keeping the chart's proportions when printProportional() is on. The
    /// page shows the same picture at any resolution of the device and keeps the on-screen
    /// arrangement of the chart's texts on any paper: the chart is laid out at its on-screen
    /// width in the area's shape (but never less high than on screen, and then centred in the
    /// area), then scaled into the area. Opens its own painter, as render() does; false
    /// when the device cannot be painted on or the margins leave no area.
    bool renderPage(QPaintDevice& device, const QRect& page);
    /// The chart's picture at its on-screen size, white to begin with.
    QImage toImage();
    /// Writes the picture as a BMP file; false when it cannot be written.
    bool saveBitmap(const rtl::AnsiString& path);
    /// Places the picture on the clipboard, replacing its content.
    void copyToClipboard();
    /// Opens the modal print preview ("Print Preview") for this chart, owned by @p owner. It
    /// starts from the print margins; margins set in its page set-up take their place for the
    /// preview and its printing, and printMargins() then holds them in whole percent.
    void printPreview(QWidget* owner);

    /// Mouse zoom: dragging a rectangle to the right zooms in on it; dragging to the left goes
    /// back to the full view.
    bool isZoomed() const;
    void undoZoom();

    QSize sizeHint() const override { return {800, 470}; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace chart
