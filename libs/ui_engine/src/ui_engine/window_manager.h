#pragma once

#include <QRect>
#include <QSize>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ui_engine/observable.h"

class QWidget;

namespace ui_engine {

// What the window does; delivered to the listeners of its window manager.
enum class WindowEvent { focus, blur, minimize, restore, maximize, unmaximize, move, resize, enter_full_screen, leave_full_screen, close_requested };

const char* window_event_name(WindowEvent event);

enum class WindowAlignment { center, top_right };

// How a window is first shown.
struct WindowOptions {
    std::optional<QSize> size;
    bool center = false;
    std::optional<bool> always_on_top;
    bool title_bar_hidden = true;
    bool transparent_background = false;
    bool skip_taskbar = false;
};

// The window manager of one window engine: frame, title, visibility, full
// screen, opacity, always on top. Methods that the real facility answers
// later are tasks.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    // The top-level widget this manager drives, once the window's root view
    // exists (managers without a real window ignore it).
    virtual void attach(QWidget* window) { (void)window; }

    virtual QCoro::Task<> ensure_initialized() = 0;
    // Applies the options and completes when the window can be shown.
    virtual QCoro::Task<> wait_until_ready_to_show(WindowOptions options) = 0;

    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> hide() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<> minimize() = 0;
    virtual QCoro::Task<> restore() = 0;
    virtual QCoro::Task<> maximize() = 0;
    virtual QCoro::Task<> set_full_screen(bool on) = 0;
    virtual QCoro::Task<> set_opacity(double opacity) = 0;
    virtual QCoro::Task<> set_size(QSize size) = 0;
    virtual QCoro::Task<> set_alignment(WindowAlignment alignment) = 0;
    virtual QCoro::Task<> set_always_on_top(bool on) = 0;
    virtual QCoro::Task<> set_title(std::string title) = 0;
    virtual QCoro::Task<> set_resizable(bool on) = 0;
    // Every close request is reported (close_requested); with prevent close
    // on, the window stays open and the listener decides.
    virtual QCoro::Task<> set_prevent_close(bool on) = 0;
    virtual QCoro::Task<> set_movable_by_background(bool on) = 0;
    virtual QCoro::Task<> set_frame(QRect frame) = 0;
    virtual QCoro::Task<> close() = 0;

    virtual double opacity() const = 0;
    virtual QRect frame() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_full_screen() const = 0;

    ListenerId add_listener(std::function<void(WindowEvent)> fn);
    void remove_listener(ListenerId id);

protected:
    void emit_event(WindowEvent event);

private:
    ListenerId next_ = 1;
    std::vector<std::pair<ListenerId, std::function<void(WindowEvent)>>> listeners_;
};

// The manager of a real top-level QWidget. The widget is attached once the
// window's root view exists; until then the calls only record the settings,
// which are applied when it is attached.
class QtWindowManager final : public WindowManager {
public:
    QtWindowManager();
    ~QtWindowManager() override;

    void attach(QWidget* window) override;
    QWidget* window() const;

    QCoro::Task<> ensure_initialized() override;
    QCoro::Task<> wait_until_ready_to_show(WindowOptions options) override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> focus() override;
    QCoro::Task<> minimize() override;
    QCoro::Task<> restore() override;
    QCoro::Task<> maximize() override;
    QCoro::Task<> set_full_screen(bool on) override;
    QCoro::Task<> set_opacity(double opacity) override;
    QCoro::Task<> set_size(QSize size) override;
    QCoro::Task<> set_alignment(WindowAlignment alignment) override;
    QCoro::Task<> set_always_on_top(bool on) override;
    QCoro::Task<> set_title(std::string title) override;
    QCoro::Task<> set_resizable(bool on) override;
    QCoro::Task<> set_prevent_close(bool on) override;
    QCoro::Task<> set_movable_by_background(bool on) override;
    QCoro::Task<> set_frame(QRect frame) override;
    QCoro::Task<> close() override;

    double opacity() const override;
    QRect frame() const override;
    bool is_visible() const override;
    bool is_minimized() const override;
    bool is_maximized() const override;
    bool is_full_screen() const override;

    bool prevent_close() const;
    bool resizable() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct Impl;
    void emit_from_filter(WindowEvent event) { emit_event(event); }
};

// Records every call as a line ("show", "set_size 300x490", ...) and keeps
// the state the calls imply, for tests of start-up sequences.
class FakeWindowManager final : public WindowManager {
public:
    void attach(QWidget* window) override { attached = window; }
    QCoro::Task<> ensure_initialized() override;
    QCoro::Task<> wait_until_ready_to_show(WindowOptions options) override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> focus() override;
    QCoro::Task<> minimize() override;
    QCoro::Task<> restore() override;
    QCoro::Task<> maximize() override;
    QCoro::Task<> set_full_screen(bool on) override;
    QCoro::Task<> set_opacity(double opacity) override;
    QCoro::Task<> set_size(QSize size) override;
    QCoro::Task<> set_alignment(WindowAlignment alignment) override;
    QCoro::Task<> set_always_on_top(bool on) override;
    QCoro::Task<> set_title(std::string title) override;
    QCoro::Task<> set_resizable(bool on) override;
    QCoro::Task<> set_prevent_close(bool on) override;
    QCoro::Task<> set_movable_by_background(bool on) override;
    QCoro::Task<> set_frame(QRect frame) override;
    QCoro::Task<> close() override;

    double opacity() const override { return opacity_; }
    QRect frame() const override { return frame_; }
    bool is_visible() const override { return visible_; }
    bool is_minimized() const override { return minimized_; }
    bool is_maximized() const override { return maximized_; }
    bool is_full_screen() const override { return full_screen_; }

    // Lets a test play what the user or the system did to the window.
    void simulate(WindowEvent event) { emit_event(event); }

    std::vector<std::string> calls;
    QWidget* attached = nullptr;
    std::optional<WindowOptions> last_options;
    bool always_on_top = false;
    bool resizable = true;
    bool prevent_close = false;
    std::string title;

private:
    double opacity_ = 1.0;
    QRect frame_{0, 0, 800, 600};
    bool visible_ = false;
    bool minimized_ = false;
    bool maximized_ = false;
    bool full_screen_ = false;
};

}  // namespace ui_engine
