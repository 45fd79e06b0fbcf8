#pragma once
// A check box's caption as the window draws it, for tests of what a user can read.

#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace ui::testing {

struct DrawnCaption {
    QColor darkest;     ///< the darkest pixel inside the caption's rectangle
    QColor background;  ///< the pixel at its top-left corner, the colour around the text
};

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
