#include "common/deferred_rebuild.h"

#include <QMetaObject>
#include <QWidget>

namespace app {

DeferredRebuild::DeferredRebuild(QObject* owner, std::function<void()> rebuild)
    : owner_(owner), rebuild_(std::move(rebuild)) {}

void DeferredRebuild::request() {
    if (pending_) return;
    pending_ = true;
    // Queued on the owner: dropped with it, so `this` (its member) is alive when it runs.
    QMetaObject::invokeMethod(
        owner_,
        [this] {
            pending_ = false;
            rebuild_();
        },
        Qt::QueuedConnection);
}

void retireWidget(QWidget* widget) {
    if (!widget) return;
    // Hidden, it takes no room in its layout, which lets go of it when it is deleted.
    widget->hide();
    widget->deleteLater();
}

}  // namespace app
