/*
 * Draws text for the chart's after-draw handler through a borrowed QPainter while keeping its own
 * font, text colour and background brush. textOut saves and restores the painter around each call,
 * so nothing set here reaches the chart's own drawing. Text is placed by its top edge: the
 * baseline goes at y plus the font's ascent. Unless the brush is clear, a box as wide as the
 * text's advance and as tall as the font's height is filled behind it.
 */
#include "canvas.h"

#include <QFontMetrics>
#include <QPainter>

#include "text.h"

namespace chart {

Canvas::Canvas(QPainter& painter, int width, int height)
    : painter_(painter), width_(width), height_(height), font_(QStringLiteral("Arial")) {
    font_.setPixelSize(12);
}

void Canvas::setFont(const rtl::AnsiString& name, int pixelHeight, int styles) {
    font_.setFamily(ui::toQString(name));
    font_.setPixelSize(pixelHeight);
    setFontStyle(styles);
}

void Canvas::setFontStyle(int styles) {
    // Each style is one bit of the mask, so Bold | Italic sets both.
    font_.setBold(styles & Bold);
    font_.setItalic(styles & Italic);
    font_.setUnderline(styles & Underline);
    font_.setStrikeOut(styles & StrikeOut);
}

void Canvas::setFontColor(const QColor& colour) {
    fontColour_ = colour;
}

void Canvas::setBrushClear() {
    brushClear_ = true;
}

void Canvas::setBrushSolid(const QColor& colour) {
    brushColour_ = colour;
    brushClear_ = false;
}

void Canvas::textOut(int x, int y, const rtl::AnsiString& text) {
    const QString shown = ui::toQString(text);
    painter_.save();
    painter_.setFont(font_);
    const QFontMetrics metrics = painter_.fontMetrics();
    if (!brushClear_) {
        painter_.fillRect(QRect(x, y, metrics.horizontalAdvance(shown), metrics.height()),
                          brushColour_);
    }
    painter_.setPen(fontColour_);
    painter_.drawText(QPoint(x, y + metrics.ascent()), shown);
    painter_.restore();
}

}  // namespace chart
