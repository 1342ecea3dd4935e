#include "desktop/widgets/tabbar/desktop_tab_window_actions.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/option_helpers.h"
#include "common/plain_text.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "models/model.h"
#include "ui_engine/multi_window.h"
#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"
#include "utils/window_machinery.h"

namespace app {

DesktopTabWindowActions::DesktopTabWindowActions(EngineContext& context, DesktopTabType type, DesktopTabController* controller,
                                                 CloseButtonAction onWindowCloseButton)
    : context_(context), type_(type), controller_(controller), onWindowCloseButton_(std::move(onWindowCloseButton)) {
    listener_ = context_.windowManager().add_listener([this](ui_engine::WindowEvent event) { onEvent(static_cast<int>(event)); });
    // The window may have come up maximised from its saved frame.
    maximizedQuery_ = context_.scheduler().call_after(kMaximizedQueryDelay, [this] {
        maximizedQuery_.reset();
        const bool answer = context_.windowManager().is_maximized();
        if (!isMainWindowTab(type_)) context_.log(std::string("isMaximized ") + (answer ? "true" : "false"));
        if (answer != context_.stateGlobal().isMaximized.get()) {
            context_.stateGlobal().setMaximized(answer);
            if (onRebuild) onRebuild();
        }
    });
}

DesktopTabWindowActions::~DesktopTabWindowActions() {
    *alive_ = false;
    context_.windowManager().remove_listener(listener_);
    auto& scheduler = context_.scheduler();
    for (auto* timer : {&maximizedQuery_, &pollTimer_, &closeTimer_}) {
        if (*timer) scheduler.cancel(**timer);
    }
}

void DesktopTabWindowActions::onEvent(int raw) {
    using ui_engine::WindowEvent;
    auto& state = context_.stateGlobal();
    switch (static_cast<WindowEvent>(raw)) {
        case WindowEvent::focus: state.isFocused.set(true); break;
        case WindowEvent::blur: state.isFocused.set(false); break;
        case WindowEvent::minimize:
            state.isMinimized = true;
            state.setMaximized(false);
            state.isFocused.set(false);  // a minimised window has no focus
            break;
        case WindowEvent::maximize:
            state.isMinimized = false;
            setMaximized(true);
            break;
        case WindowEvent::unmaximize:
            state.isMinimized = false;
            setMaximized(false);
            break;
        case WindowEvent::move:
        case WindowEvent::resize:
            // A window not shown yet is still being placed.
            if (context_.windowManager().is_visible()) ui_engine::spawn(saveFrame(false));
            break;
        case WindowEvent::enter_full_screen: state.setFullscreen(true, /*procWnd=*/false); break;
        case WindowEvent::leave_full_screen: state.setFullscreen(false, /*procWnd=*/false); break;
        case WindowEvent::close_requested: ui_engine::spawn(onWindowClose()); break;
        default: break;
    }
}

void DesktopTabWindowActions::setMaximized(bool value) {
    context_.stateGlobal().setMaximized(value);
    if (context_.windowManager().is_visible()) ui_engine::spawn(saveFrame(false));
    if (onRebuild) onRebuild();
}

QCoro::Task<> DesktopTabWindowActions::saveFrame(bool flush) {
    auto& values = context_.values();
    std::optional<WindowType> kind;
    std::optional<int> id;
    if (type_ == DesktopTabType::main) {
        kind = WindowType::Main;
    } else if (values.windowId && values.windowType && *values.windowType != WindowType::Main &&
               *values.windowType != WindowType::Unknown) {
        // Only windows of the multi-window engine; the connection-manager and
        // install windows keep no frame.
        kind = values.windowType;
        id = values.windowId;
    }
    if (!kind) co_return;
    co_await WindowMachinery::of(context_).positions().saveWindowPosition(*kind, id, flush);
}

QCoro::Task<> DesktopTabWindowActions::onWindowClose() {
    std::weak_ptr<bool> alive = alive_;
    co_await saveFrame(true);
    if (alive.expired()) co_return;
    auto& wm = context_.windowManager();
    if (isMainWindowTab(type_)) {
        auto& manager = WindowMachinery::of(context_).manager();
        constexpr int kMain = ui_engine::MultiWindowEngine::kMainWindowId;
        if (manager.isActive(kMain)) co_await manager.unregisterActiveWindow(kMain);
        if (alive.expired()) co_return;
        if (wm.is_full_screen()) {
            co_await wm.set_full_screen(false);
            if (alive.expired()) co_return;
            runCloseSequence([this] { return context_.windowManager().is_full_screen(); }, [this] { mainWindowHide(); });
        } else {
            co_await wm.hide();
        }
        co_return;
    }
    if (onWindowCloseButton_) {
        std::optional<bool> allowed = co_await onWindowCloseButton_();
        if (alive.expired()) co_return;
        if (allowed && !*allowed) co_return;
    }
    if (wm.is_full_screen()) {
        co_await wm.set_full_screen(false);
        if (alive.expired()) co_return;
        context_.stateGlobal().setFullscreen(false, /*procWnd=*/false);
        runCloseSequence([this] { return context_.windowManager().is_full_screen(); }, [this] { sessionWindowClose(); });
    } else {
        sessionWindowClose();
    }
}

void DesktopTabWindowActions::runCloseSequence(std::function<bool()> stillFullScreen, std::function<void()> close) {
    auto& scheduler = context_.scheduler();
    if (pollTimer_) scheduler.cancel(*pollTimer_);
    if (closeTimer_) scheduler.cancel(*closeTimer_);
    closeTimer_.reset();
    pollCounter_ = 0;
    pollTimer_ = scheduler.call_every(kClosePollPeriod, [this, stillFullScreen = std::move(stillFullScreen), close = std::move(close)] {
        // Only the first decision counts: the polling ends with it.
        if (!pollTimer_) return;
        ++pollCounter_;
        if (stillFullScreen() && pollCounter_ <= kClosePollLimit) return;
        context_.scheduler().cancel(*pollTimer_);
        pollTimer_.reset();
        closeTimer_ = context_.scheduler().call_after(kCloseAfterFullScreen, [this, close] {
            closeTimer_.reset();
            close();
        });
    });
}

void DesktopTabWindowActions::mainWindowHide() { ui_engine::spawn(context_.windowManager().hide()); }

void DesktopTabWindowActions::sessionWindowClose() {
    auto& windows = context_.facilities().windows;
    EngineContext& context = context_;
    if (!windows.window(ui_engine::MultiWindowEngine::kMainWindowId)) {
        // A session window started on its own has no main window to return to.
        if (context.facilities().endEngine) context.facilities().endEngine(context, 0);
        return;
    }
    ui_engine::spawn(WindowMachinery::of(context).closeSessionWindow());
}

QCoro::Task<bool> closeConfirmDialog(EngineContext& context) {
    auto ffi = context.registry().find<FFI>();
    if (!ffi || !ffi->dialogManager) co_return false;
    OverlayDialogManager::Builder<bool> builder = [&context](auto, OverlayDialogManager::CloseFn<bool> close, QWidget*) -> QWidget* {
        auto* title = new QWidget;
        auto* titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->setSpacing(10);
        auto* glyph = common::plainLabel(title);
        glyph->setPixmap(tabbarGlyphIcon(TabbarGlyph::warning, QColor::fromRgba(0xFFE53935), 28).pixmap(28, 28));
        titleRow->addWidget(glyph);
        titleRow->addWidget(common::plainLabel(QString::fromStdString(common::translate(context, "Warning")), title));
        titleRow->addStretch();

        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(common::plainLabel(QString::fromStdString(common::translate(context, "Disconnect all devices?")), content));
        auto* check = new QCheckBox(QString::fromStdString(common::translate(context, "Confirm before closing multiple tabs")), content);
        check->setObjectName("confirmClosingTabs");
        check->setChecked(true);
        column->addWidget(check);

        auto cancel = [close] { close(std::nullopt); };
        auto submit = [&context, close, check] {
            std::string value = context.options().bool2option("enable-confirm-closing-tabs", check->isChecked());
            if (FrameCore* core = context.core()) {
                ui_engine::spawn([](FrameCore* c, std::string v) -> QCoro::Task<> {
                    (void)co_await c->mainSetLocalOption("enable-confirm-closing-tabs", std::move(v));
                }(core, std::move(value)));
            }
            close(true);
        };
        auto* cancelButton = new QPushButton(QString::fromStdString(common::translate(context, "Cancel")));
        cancelButton->setObjectName("cancel");
        QObject::connect(cancelButton, &QPushButton::clicked, cancelButton, cancel);
        auto* okButton = new QPushButton(QString::fromStdString(common::translate(context, "OK")));
        okButton->setObjectName("ok");
        okButton->setProperty("raised", true);
        QObject::connect(okButton, &QPushButton::clicked, okButton, submit);
        CustomAlertDialog::Options options;
        options.titleWidget = title;
        options.content = content;
        options.actions = {cancelButton, okButton};
        options.maxContentWidth = 500;
        options.onSubmit = submit;
        options.onCancel = cancel;
        return new CustomAlertDialog(std::move(options));
    };
    std::optional<bool> result = co_await ffi->dialogManager->show<bool>(std::move(builder));
    co_return result.value_or(false);
}

namespace {

// The close glyph at 18 px, with no hover or press colour of its own.
class CloseButton final : public QWidget {
public:
    CloseButton(EngineContext& context, QWidget* parent) : QWidget(parent), context_(context) {
        setObjectName("cmCloseButton");
        setFixedSize(18 + 2 * 8, 18 + 2 * 8);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintTabbarGlyph(p, TabbarGlyph::close, QRectF((width() - 18) / 2.0, (height() - 18) / 2.0, 18, 18),
                         MyTheme::tabbar(this).unSelectedIconColor);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
        ui_engine::spawn(context_.windowManager().close());
    }

private:
    EngineContext& context_;
};

}  // namespace

QWidget* makeConnectionManagerCloseButton(EngineContext& context, QWidget* parent) { return new CloseButton(context, parent); }

}  // namespace app
