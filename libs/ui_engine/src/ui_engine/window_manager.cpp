/*
 * Drives a top-level window through a task-based interface, once for real on a QWidget and once as
 * a fake that records its calls. In the Qt form, commands go straight to the attached widget, and
 * what happens to it comes back through an event filter that turns Qt events into WindowEvent
 * values for the listeners. Impl holds the widget, the filter and the settings that outlast a
 * window. The coroutines here wait for nothing outside, so their work is done by the time the call
 * returns. Without an attached window, commands at most store their setting.
 */
#include "ui_engine/window_manager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ui_engine {

const char* window_event_name(WindowEvent event) {
    switch (event) {
        case WindowEvent::focus: return "focus";
        case WindowEvent::blur: return "blur";
        case WindowEvent::minimize: return "minimize";
        case WindowEvent::restore: return "restore";
        case WindowEvent::maximize: return "maximize";
        case WindowEvent::unmaximize: return "unmaximize";
        case WindowEvent::move: return "move";
        case WindowEvent::resize: return "resize";
        case WindowEvent::enter_full_screen: return "enter-full-screen";
        case WindowEvent::leave_full_screen: return "leave-full-screen";
        case WindowEvent::close_requested: return "close";
    }
    // Reached only by a value that is none of the enumerators above; the switch has no default.
    return "unknown";
}

// Ids count upwards and are not handed out again, so a stale id cannot remove a later listener.
ListenerId WindowManager::add_listener(std::function<void(WindowEvent)> fn) {
    ListenerId id = next_++;
    listeners_.emplace_back(id, std::move(fn));
    return id;
}

void WindowManager::remove_listener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// Because the loop runs over a copy, a listener removed during an event is still called for that
// event, and one added during it first hears the next.
void WindowManager::emit_event(WindowEvent event) {
    auto copy = listeners_;  // a listener may remove itself
    for (auto& [id, fn] : copy) fn(event);
}

// ---------------------------------------------------------------- Qt

namespace {

// Lets a plain function act as an event filter. When the function returns true, Qt stops the event
// there and the widget does not receive it.
class EventFilter final : public QObject {
public:
    explicit EventFilter(std::function<bool(QEvent*)> fn) : fn_(std::move(fn)) {}
    bool eventFilter(QObject*, QEvent* event) override { return fn_(event); }

private:
    std::function<bool(QEvent*)> fn_;
};

}  // namespace

struct QtWindowManager::Impl {
    QtWindowManager* self;
    // Becomes null by itself when the widget is destroyed, which is why the methods test it before
    // each use. The manager does not own the widget.
    QPointer<QWidget> window;
    std::unique_ptr<EventFilter> filter;
    bool prevent_close = false;
    bool resizable = true;
    double opacity = 1.0;
    Qt::WindowStates last_state = Qt::WindowNoState;

    // Translates one Qt event into window events. It returns true only for a prevented close;
    // everything else goes on to the widget as usual.
    bool on_event(QEvent* event) {
        switch (event->type()) {
            case QEvent::WindowActivate: self->emit_from_filter(WindowEvent::focus); break;
            case QEvent::WindowDeactivate: self->emit_from_filter(WindowEvent::blur); break;
            case QEvent::Move: self->emit_from_filter(WindowEvent::move); break;
            case QEvent::Resize: self->emit_from_filter(WindowEvent::resize); break;
            case QEvent::WindowStateChange: {
                // Qt may report one change twice (the widget's own and the
                // platform's), so compare with the state last reported.
                auto old_state = last_state;
                auto state = window->windowState();
                // Stored before anything is emitted, so if a listener changes the state again, the
                // nested event compares with this state and not with the older one.
                last_state = state;
                // Compares a single bit, so one change can give several events or none. Going from
                // maximized to maximized plus full screen emits only enter-full-screen; a second
                // report of the same state emits nothing.
                auto changed = [&](Qt::WindowState s) { return (old_state & s) != (state & s); };
                if (changed(Qt::WindowFullScreen)) {
                    self->emit_from_filter((state & Qt::WindowFullScreen) ? WindowEvent::enter_full_screen : WindowEvent::leave_full_screen);
                }
                // Leaving the minimized state is what restore means here. A maximized window that
                // was minimized and comes back emits restore but no maximize, as its maximized bit
                // did not change.
                if (changed(Qt::WindowMinimized)) {
                    self->emit_from_filter((state & Qt::WindowMinimized) ? WindowEvent::minimize : WindowEvent::restore);
                }
                if (changed(Qt::WindowMaximized)) {
                    self->emit_from_filter((state & Qt::WindowMaximized) ? WindowEvent::maximize : WindowEvent::unmaximize);
                }
                break;
            }
            case QEvent::Close:
                // Listeners hear of the request in both cases. With prevention on, the event is
                // ignored and also stopped here, so the window stays open and the widget's own
                // close handler does not run.
                if (prevent_close) {
                    event->ignore();
                    self->emit_from_filter(WindowEvent::close_requested);
                    return true;
                }
                self->emit_from_filter(WindowEvent::close_requested);
                break;
            default: break;
        }
        return false;
    }

    // Visibility is read before the flag changes, because afterwards the widget is already hidden.
    // A window that was hidden before stays hidden.
    void set_flag(Qt::WindowType flag, bool on) {
        if (!window) return;
        bool was_visible = window->isVisible();
        window->setWindowFlag(flag, on);
        if (was_visible) window->show();  // changing flags hides a top-level widget
    }
};

QtWindowManager::QtWindowManager() : impl_(std::make_unique<Impl>()) { impl_->self = this; }

QtWindowManager::~QtWindowManager() {
    // The widget may live longer than the manager, and the filter calls back into the manager, so
    // it is taken off first.
    if (impl_->window && impl_->filter) impl_->window->removeEventFilter(impl_->filter.get());
}

// Moves the manager to another widget, or to none when given null. The old widget loses the filter
// first, so its events no longer reach the listeners.
void QtWindowManager::attach(QWidget* window) {
    if (impl_->window && impl_->filter) impl_->window->removeEventFilter(impl_->filter.get());
    impl_->window = window;
    if (!window) return;
    impl_->filter = std::make_unique<EventFilter>([this](QEvent* e) { return impl_->on_event(e); });
    window->installEventFilter(impl_->filter.get());
    // Starts from the state the window already has. Otherwise a window attached while maximized
    // would report a maximize at its first unrelated state change.
    impl_->last_state = window->windowState();
    // An opacity set before any window was attached takes effect here.
    window->setWindowOpacity(impl_->opacity);
}

QWidget* QtWindowManager::window() const { return impl_->window; }

QCoro::Task<> QtWindowManager::ensure_initialized() { co_return; }

QCoro::Task<> QtWindowManager::wait_until_ready_to_show(WindowOptions options) {
    // The title bar stays on this platform: the tab bar that would take its
    // place draws none of the window controls.
    if (options.size) co_await set_size(*options.size);
    if (options.always_on_top) co_await set_always_on_top(*options.always_on_top);
    if (options.center) co_await set_alignment(WindowAlignment::center);
    // A transparent background is kept as an option only: without a
    // compositing window manager it shows as black, and the root views here
    // paint their own background anyway.
    co_return;
}

QCoro::Task<> QtWindowManager::show() {
    if (impl_->window) {
        impl_->window->show();
        // Raising only changes the stacking order; asking for activation is left to focus().
        impl_->window->raise();
    }
    co_return;
}

QCoro::Task<> QtWindowManager::hide() {
    if (impl_->window) impl_->window->hide();
    co_return;
}

QCoro::Task<> QtWindowManager::focus() {
    if (impl_->window) impl_->window->activateWindow();
    co_return;
}

QCoro::Task<> QtWindowManager::minimize() {
    // The other state bits are kept, so a maximized window stays marked as maximized while it is
    // minimized.
    if (impl_->window) impl_->window->setWindowState(impl_->window->windowState() | Qt::WindowMinimized);
    co_return;
}

QCoro::Task<> QtWindowManager::restore() {
    // Clears both bits at once: a window minimized while maximized comes back at its normal size,
    // not maximized. The full-screen bit is left as it is.
    if (impl_->window) impl_->window->setWindowState(impl_->window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    co_return;
}

QCoro::Task<> QtWindowManager::maximize() {
    if (impl_->window) impl_->window->setWindowState(impl_->window->windowState() | Qt::WindowMaximized);
    co_return;
}

QCoro::Task<> QtWindowManager::set_full_screen(bool on) {
    if (impl_->window) {
        auto state = impl_->window->windowState();
        // Only the full-screen bit changes, so a window that was maximized before is still
        // maximized after leaving full screen.
        impl_->window->setWindowState(on ? (state | Qt::WindowFullScreen) : (state & ~Qt::WindowFullScreen));
    }
    co_return;
}

QCoro::Task<> QtWindowManager::set_opacity(double opacity) {
    // Out-of-range input is clamped, so 1.7 is kept as 1.0 and -0.2 as 0.0. The value is stored
    // even without a window, for attach to apply.
    impl_->opacity = std::clamp(opacity, 0.0, 1.0);
    if (impl_->window) impl_->window->setWindowOpacity(impl_->opacity);
    co_return;
}

QCoro::Task<> QtWindowManager::set_size(QSize size) {
    if (!impl_->window) co_return;
    // A window the user may not resize is still sized by the program.
    if (!impl_->resizable) impl_->window->setFixedSize(size);
    impl_->window->resize(size);
    co_return;
}

QCoro::Task<> QtWindowManager::set_alignment(WindowAlignment alignment) {
    if (!impl_->window) co_return;
    QScreen* screen = impl_->window->screen() ? impl_->window->screen() : QGuiApplication::primaryScreen();
    if (!screen) co_return;
    // The available area leaves out space the desktop reserves, such as panels, and need not start
    // at 0,0.
    QRect area = screen->availableGeometry();
    // The size includes the window frame because move() places the frame's corner, not the
    // content's.
    QSize size = impl_->window->frameGeometry().size();
    // QRect's right edge is left + width - 1, hence the + 1. In a 1920x1080 area at 0,0 with an
    // 800x600 frame, the centre is 959,539, which gives 559,239; the top right case gives 1919 -
    // 800 + 1 = 1120 and y = 0.
    QPoint at = alignment == WindowAlignment::center
                    ? area.center() - QPoint(size.width() / 2, size.height() / 2)
                    : QPoint(area.right() - size.width() + 1, area.top());
    impl_->window->move(at);
    co_return;
}

QCoro::Task<> QtWindowManager::set_always_on_top(bool on) {
    impl_->set_flag(Qt::WindowStaysOnTopHint, on);
    co_return;
}

QCoro::Task<> QtWindowManager::set_title(std::string title) {
    // A title is shown as given; Qt would take "[*]" for its modified mark,
    // and shows a doubled one as itself.
    if (impl_->window) impl_->window->setWindowTitle(QString::fromStdString(title).replace("[*]", "[*][*]"));
    co_return;
}

QCoro::Task<> QtWindowManager::set_resizable(bool on) {
    // Remembered apart from the widget's limits, because set_size needs it to decide whether to
    // move them.
    impl_->resizable = on;
    if (impl_->window) {
        if (on) {
            // Both limits must be lifted, as setFixedSize set both. These values are Qt's
            // defaults, so any minimum or maximum set elsewhere on the widget is lost as well.
            impl_->window->setMinimumSize(0, 0);
            impl_->window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else {
            impl_->window->setFixedSize(impl_->window->size());
        }
    }
    co_return;
}

QCoro::Task<> QtWindowManager::set_prevent_close(bool on) {
    // Read again at each close event, so it can be switched at any time, even before a window is
    // attached.
    impl_->prevent_close = on;
    co_return;
}

QCoro::Task<> QtWindowManager::set_movable_by_background(bool) {
    co_return;  // widgets are never moved by dragging their background here
}

QCoro::Task<> QtWindowManager::set_frame(QRect frame) {
    if (impl_->window) impl_->window->setGeometry(frame);
    co_return;
}

QCoro::Task<> QtWindowManager::close() {
    if (impl_->window) {
        // Without this, on_event would swallow the close this call is about to cause. Listeners
        // still get close_requested, and the prevention stays off afterwards.
        impl_->prevent_close = false;
        impl_->window->close();
    }
    co_return;
}

// These answer without a window too: opacity and the two settings from their stored values, the
// frame as a null rectangle, and the window states as false.
double QtWindowManager::opacity() const { return impl_->opacity; }
QRect QtWindowManager::frame() const { return impl_->window ? impl_->window->frameGeometry() : QRect(); }
bool QtWindowManager::is_visible() const { return impl_->window && impl_->window->isVisible(); }
bool QtWindowManager::is_minimized() const { return impl_->window && impl_->window->isMinimized(); }
bool QtWindowManager::is_maximized() const { return impl_->window && impl_->window->isMaximized(); }
bool QtWindowManager::is_full_screen() const { return impl_->window && impl_->window->isFullScreen(); }
bool QtWindowManager::prevent_close() const { return impl_->prevent_close; }
bool QtWindowManager::resizable() const { return impl_->resizable; }

// ---------------------------------------------------------------- fake

QCoro::Task<> FakeWindowManager::ensure_initialized() { calls.push_back("ensure_initialized"); co_return; }
// Like the other fake commands, this adds a line to calls and then updates the plain fields the
// getters and tests read; no window event is emitted. Options that are set add words in a fixed
// order, for example "wait_until_ready_to_show 800x600 center on_top". An absent always_on_top
// adds nothing, while a false one adds "not_on_top". Centring is logged but does not move frame_.
QCoro::Task<> FakeWindowManager::wait_until_ready_to_show(WindowOptions options) {
    std::string line = "wait_until_ready_to_show";
    if (options.size) line += " " + std::to_string(options.size->width()) + "x" + std::to_string(options.size->height());
    if (options.center) line += " center";
    if (options.always_on_top) line += *options.always_on_top ? " on_top" : " not_on_top";
    if (options.transparent_background) line += " transparent";
    calls.push_back(line);
    if (options.size) frame_.setSize(*options.size);
    if (options.always_on_top) always_on_top = *options.always_on_top;
    last_options = options;
    co_return;
}
QCoro::Task<> FakeWindowManager::show() { calls.push_back("show"); visible_ = true; minimized_ = false; co_return; }
QCoro::Task<> FakeWindowManager::hide() { calls.push_back("hide"); visible_ = false; co_return; }
QCoro::Task<> FakeWindowManager::focus() { calls.push_back("focus"); co_return; }
QCoro::Task<> FakeWindowManager::minimize() { calls.push_back("minimize"); minimized_ = true; co_return; }
// Clears both flags, as the Qt form does, and leaves full_screen_ alone.
QCoro::Task<> FakeWindowManager::restore() { calls.push_back("restore"); minimized_ = false; maximized_ = false; co_return; }
QCoro::Task<> FakeWindowManager::maximize() { calls.push_back("maximize"); maximized_ = true; co_return; }
QCoro::Task<> FakeWindowManager::set_full_screen(bool on) {
    calls.push_back(on ? "set_full_screen true" : "set_full_screen false");
    full_screen_ = on;
    co_return;
}
QCoro::Task<> FakeWindowManager::set_opacity(double opacity) {
    // The log holds only the whole part, so 1.0 is logged as 1 and 0.5 as 0, while opacity_ keeps
    // the exact value.
    calls.push_back("set_opacity " + std::to_string(static_cast<int>(opacity)));
    opacity_ = opacity;
    co_return;
}
QCoro::Task<> FakeWindowManager::set_size(QSize size) {
    calls.push_back("set_size " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
    frame_.setSize(size);
    co_return;
}
QCoro::Task<> FakeWindowManager::set_alignment(WindowAlignment alignment) {
    calls.push_back(alignment == WindowAlignment::center ? "set_alignment center" : "set_alignment top_right");
    co_return;
}
QCoro::Task<> FakeWindowManager::set_always_on_top(bool on) {
    calls.push_back(on ? "set_always_on_top true" : "set_always_on_top false");
    always_on_top = on;
    co_return;
}
QCoro::Task<> FakeWindowManager::set_title(std::string value) {
    // Logged before the move below, which leaves value without dependable content.
    calls.push_back("set_title " + value);
    title = std::move(value);
    co_return;
}
QCoro::Task<> FakeWindowManager::set_resizable(bool on) {
    calls.push_back(on ? "set_resizable true" : "set_resizable false");
    resizable = on;
    co_return;
}
QCoro::Task<> FakeWindowManager::set_prevent_close(bool on) {
    calls.push_back(on ? "set_prevent_close true" : "set_prevent_close false");
    prevent_close = on;
    co_return;
}
QCoro::Task<> FakeWindowManager::set_movable_by_background(bool on) {
    calls.push_back(on ? "set_movable_by_background true" : "set_movable_by_background false");
    co_return;
}
QCoro::Task<> FakeWindowManager::set_frame(QRect frame) {
    // The rectangle itself is not in the log; it can be checked through the stored frame.
    calls.push_back("set_frame");
    frame_ = frame;
    co_return;
}
// Only hides the fake window: prevent_close is neither consulted nor cleared, and no
// close_requested is emitted.
QCoro::Task<> FakeWindowManager::close() { calls.push_back("close"); visible_ = false; co_return; }

}  // namespace ui_engine
