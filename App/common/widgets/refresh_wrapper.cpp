#include "common/widgets/refresh_wrapper.h"

#include <QVBoxLayout>

#include "common/common.h"
#include "common/desktop_tab_controller.h"
#include "common/engine_context.h"
#include "ui_engine/task_result.h"

namespace app {

RefreshWrapper::RefreshWrapper(EngineContext& context, Builder builder, QWidget* parent)
    : QWidget(parent), context_(context), builder_(std::move(builder)) {
    setObjectName("refreshWrapper");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    child_ = builder_ ? builder_(this) : new QWidget(this);
    layout->addWidget(child_);
}

RefreshWrapper* RefreshWrapper::of(QWidget* widget, const std::function<void(const std::string&)>& log) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* wrapper = qobject_cast<RefreshWrapper*>(w)) return wrapper;
    }
    if (log) log("RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?");
    return nullptr;
}

void RefreshWrapper::rebuild() {
    auto id = context_.values().windowId;
    context_.log("=====Global State Rebuild (win-" + (id ? std::to_string(*id) : std::string("main")) + ")=====");
    // Every element below is marked first: the tabs' pages build their views
    // again, and the new frame below shows those.
    if (auto tabs = context_.registry().find<DesktopTabController>()) tabs->rebuildPages();
    QWidget* fresh = builder_ ? builder_(this) : new QWidget(this);
    delete layout()->replaceWidget(child_, fresh);  // the old layout item is ours to free
    child_->deleteLater();
    child_ = fresh;
    // A child made after its parent was shown stays hidden until it is shown itself.
    child_->show();
    ++rebuilds_;
    ui_engine::spawn(common::updateSystemWindowTheme(context_));
    update();
}

}  // namespace app
