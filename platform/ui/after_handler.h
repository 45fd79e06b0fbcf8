#pragma once
/// @file
/// Work left for the event loop once the running handler has returned.

#include <QObject>
#include <functional>

namespace ui {

/// Runs @p work from the event loop once the handler that is running has returned; dropped when
/// @p context is destroyed first. Qt does not deliver a timer again while its handler runs, even
/// inside a nested event loop, so a modal box opened inside a timer's handler holds that timer
/// until the box closes; a box opened through here lets the timer go on firing.
void RunAfterHandler(QObject& context, std::function<void()> work);

}  // namespace ui
