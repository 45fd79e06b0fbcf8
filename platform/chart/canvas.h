#pragma once
/// @file
/// The drawing surface handed to the chart's after-draw handler.

#include <QColor>
#include <QFont>

#include "rtl.h"

class QPainter;

namespace chart {

/// Text drawing over a finished chart, in pixels from the chart's top left corner, on whatever
/// surface the chart was drawn to (screen, picture or paper).
class Canvas {
  public:
    /// Font styles, combined with |.
    enum Style { Regular = 0, Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

    Canvas(QPainter& painter, int width, int height);

    /// Sets name, character height in pixels (without internal leading) and styles at once.
    void setFont(const rtl::AnsiString& name, int pixelHeight, int styles = Regular);
    void setFontStyle(int styles);
    void setFontColor(const QColor& colour);
    /// Texts are drawn without a background box (the default draws one in the brush colour).
    void setBrushClear();
    /// Texts get a background box in @p colour.
    void setBrushSolid(const QColor& colour);
    /// Draws @p text (code page 1252) with its top left corner at (@p x, @p y).
    void textOut(int x, int y, const rtl::AnsiString& text);

    /// The size of the drawing in pixels: the chart's on screen and in pictures, the size the
    /// chart is laid out at on a printed page.
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    QPainter& painter_;
    int width_;
    int height_;
    QFont font_;
    QColor fontColour_ = Qt::black;
    QColor brushColour_ = Qt::white;
    bool brushClear_ = false;
};

}  // namespace chart
