#pragma once
// What a user can read of a window's texts: their colours, and a caption as drawn.

#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <string>
#include <vector>

#include "application.h"

namespace ui::testing {

struct DrawnCaption {
    QColor darkest;     ///< the darkest pixel inside the caption's rectangle
    QColor background;  ///< the pixel at its top-left corner, the colour around the text
};

/// The disabled text colours of @p window's controls that fall short of the contrast a disabled
/// text keeps against the window's colour, as "name: #colour"; empty when all are readable.
inline std::vector<std::string> FaintDisabledTexts(const QWidget& window) {
    const QColor windowColour = window.palette().color(QPalette::Midlight);
    std::vector<std::string> faint;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            const QColor text = widget->palette().color(QPalette::Disabled, role);
            if (ui::contrastRatio(text, windowColour) < ui::kDisabledTextContrast) {
                faint.push_back(widget->objectName().toStdString() + ": " +
                                text.name().toStdString());
            }
        }
    }
    return faint;
}

/// Grabs @p window and reads the caption of @p box, one of its controls, off the picture.
inline DrawnCaption DrawnCheckBoxCaption(const QCheckBox& box, QWidget& window) {
    QStyleOptionButton option;
    option.initFrom(&box);
    option.text = box.text();
    const QRect caption = box.style()
                              ->subElementRect(QStyle::SE_CheckBoxContents, &option, &box)
                              .translated(box.mapTo(&window, QPoint(0, 0)));
    const QImage picture = window.grab().toImage();
    DrawnCaption drawn{picture.pixelColor(caption.topLeft()),
                       picture.pixelColor(caption.topLeft())};
    for (int y = caption.top(); y <= caption.bottom(); ++y) {
        for (int x = caption.left(); x <= caption.right(); ++x) {
            const QColor seen = picture.pixelColor(x, y);
            if (seen.lightness() < drawn.darkest.lightness()) drawn.darkest = seen;
        }
    }
    return drawn;
}

}  // namespace ui::testing
