#pragma once
// A mouse drag with the left button, as the user zooms the chart.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

namespace mouse_drag {

/// Presses the left button at @p from, moves through the middle to @p to and lets go there.
inline void DragOver(QWidget& widget, QPoint from, QPoint to) {
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

}  // namespace mouse_drag
