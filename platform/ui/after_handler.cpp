/*
 * Posts the work as a queued call on the context object, run later by its event loop.
 */
#include "after_handler.h"

#include <QMetaObject>
#include <utility>

namespace ui {

void RunAfterHandler(QObject& context, std::function<void()> work) {
    QMetaObject::invokeMethod(&context, std::move(work), Qt::QueuedConnection);
}

}  // namespace ui
