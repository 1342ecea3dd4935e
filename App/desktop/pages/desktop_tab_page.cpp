#include "desktop/pages/desktop_tab_page.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/deferred_rebuild.h"
#include "common/engine_context.h"
#include "common/theme.h"
#include "desktop/pages/desktop_setting_page.h"
#include "models/shared_state.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "desktop/pages/desktop_home_page.h"
#include "ui_engine/task_result.h"

namespace app {

struct WidgetTabPage::Holder {
    QPointer<QWidget> widget;
};

WidgetTabPage::WidgetTabPage(QWidget* widget) : holder_(std::make_unique<Holder>()) { holder_->widget = widget; }
WidgetTabPage::WidgetTabPage(Builder builder) : holder_(std::make_unique<Holder>()), builder_(std::move(builder)) {
    holder_->widget = builder_(nullptr);
}
WidgetTabPage::~WidgetTabPage() {
    if (holder_->widget) holder_->widget->deleteLater();
}
QWidget* WidgetTabPage::widget() { return holder_->widget.data(); }

void WidgetTabPage::rebuild() {
    if (!builder_) return;
    QWidget* previous = holder_->widget.data();
    holder_->widget = builder_(previous);
    // The rebuild may come from a handler of the old page (the language
    // choice of the settings page): it goes once that handler is done.
    retireWidget(previous);
}

namespace {

constexpr QSize kIncomingOnlySettingsSize{768, 600};

bool flag(EngineContext& context, CoreResult<bool> (FrameCore::*call)()) {
    FrameCore* core = context.core();
    return core && (core->*call)().value_or(false);
}

std::shared_ptr<DesktopTabController> mainController(EngineContext& context) {
    auto& registry = context.registry();
    if (auto existing = registry.find<DesktopTabController>()) return existing;
    DesktopTabController::BuildVariant variant{[&context] { return flag(context, &FrameCore::isIncomingOnly); },
                                               [&context] { return flag(context, &FrameCore::isOutgoingOnly); }};
    auto controller = std::make_shared<DesktopTabController>(DesktopTabType::main, context.scheduler(), variant);
    RemoteCountState::init(context.registry());
    registry.put(controller);
    TabInfo home;
    home.key = "Home";
    home.label = "Home";
    home.selectedIcon = "home";
    home.unselectedIcon = "home_outlined";
    home.closable = false;
    home.page = std::make_shared<WidgetTabPage>([&context](QWidget*) -> QWidget* { return new DesktopHomePage(context); });
    controller->add(std::move(home));
    if (flag(context, &FrameCore::isIncomingOnly)) {
        controller->onTabSelected = [&context](const std::string& key) {
            auto& wm = context.windowManager();
            const bool onHome = key == "Home";
            const QSize homeSize = incomingOnlyWindowSize(incomingOnlyHomeSize(context));
            ui_engine::spawn([](ui_engine::WindowManager& w, bool isHome, QSize homeWindow) -> QCoro::Task<> {
                co_await w.set_size(isHome ? homeWindow : kIncomingOnlySettingsSize);
                co_await w.set_resizable(!isHome);
            }(wm, onHome, homeSize));
        };
    }
    return controller;
}

}  // namespace

DesktopTabPage::DesktopTabPage(EngineContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName("desktopTabPage");
    controller_ = mainController(context_);
    auto* settings = new ActionIcon(context_, "Settings", static_cast<int>(TabbarGlyph::settings),
                                    [&context] { onAddSetting(context); }, false, 12, 27);
    settings->setObjectName("settingsButton");
    if (flag(context_, &FrameCore::isIncomingOnly) || flag(context_, &FrameCore::isDisableSettings)) settings->hide();
    settingsButton_ = settings;
    DesktopTab::Options options;
    options.tail = settings;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_ = new DesktopTab(context_, *controller_, std::move(options), this);
    layout->addWidget(frame_);
    setAttribute(Qt::WA_StyledBackground);
    // The pages' models are the engine's instances: the page goes before them.
    context_.atEnd([self = QPointer<DesktopTabPage>(this)] {
        if (!self) return;  // replaced by a rebuild
        self->ending_ = true;
        delete self.data();
    });
}

// The main window goes when its engine ends, before the engine's instances.
// A tab's page would be deleted later, in an event loop where the engine and
// what its pages hold of it are already gone (other engines of the process go
// on running), so the pages are deleted here, while the engine still exists.
// A page replaced by a rebuild leaves the tabs' pages to the new one.
DesktopTabPage::~DesktopTabPage() {
    delete frame_;
    frame_ = nullptr;
    if (!ending_) return;
    for (const auto& tab : controller_->state().tabs)
        if (tab.page) delete tab.page->widget();
}

void DesktopTabPage::onAddSetting(EngineContext& context, SettingsTabKey initialPage) {
    auto controller = context.registry().find<DesktopTabController>();
    if (!controller) {
        context.log("onAddSetting: no tab controller is registered\n#0 DesktopTabPage::onAddSetting");
        return;
    }
    TabInfo tab;
    tab.key = "Settings";
    tab.label = "Settings";
    tab.selectedIcon = "build";
    tab.unselectedIcon = "build_outlined";
    tab.closable = true;
    // An open Settings tab is only selected: it keeps its page and its
    // current tab, and no second settings window is built beside it.
    if (int open = controller->indexOfKey(tab.key); open >= 0) {
        controller->jumpTo(open, /*callOnSelected=*/false);
        return;
    }
    // Built again on a rebuild, on the page the old one showed.
    tab.page = std::make_shared<WidgetTabPage>([&context, initialPage](QWidget* previous) -> QWidget* {
        auto* shown = dynamic_cast<DesktopSettingPage*>(previous);
        return new DesktopSettingPage(context, shown ? shown->selectedTab() : initialPage);
    });
    controller->add(std::move(tab));
}

}  // namespace app
