/*
 * Carries out the UI's named requests to the host through Qt. invoke_method picks a branch by
 * method name, and most branches finish on the spot; relative mouse mode instead creates a
 * PointerCapture that lives until it is disabled or the channel goes. While it lives, it filters
 * the application's events and sends movement back through call_ui. It refers to the channel that
 * owns it, so it must not outlive that channel. The fake records calls and answers from a map.
 */
#include "ui_engine/host_channel.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace ui_engine {

// Keeps the pointer at the window's centre and turns every move away from
// it into a delta for the UI. The centre follows the window when it moves or
// changes size, as a platform's pointer lock stays inside its window.
class QtHostChannel::PointerCapture final : public QObject {
public:
    PointerCapture(QtHostChannel& channel, QWidget* window) : channel_(channel), window_(window) {
        centre_ = window->mapToGlobal(window->rect().center());
        window->grabMouse();
        // Qt keeps override cursors on a stack, so this needs exactly one matching restore, which
        // the destructor makes.
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        QCursor::setPos(centre_);
        // Installed on the application, so the filter sees mouse moves for every widget and not
        // just the captured window.
        qApp->installEventFilter(this);
    }
    ~PointerCapture() override {
        qApp->removeEventFilter(this);
        // The QPointer turns null if the widget was destroyed during the capture.
        if (window_) window_->releaseMouse();
        QGuiApplication::restoreOverrideCursor();
    }
    PointerCapture(const PointerCapture&) = delete;
    PointerCapture& operator=(const PointerCapture&) = delete;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            centre_ = window_->mapToGlobal(window_->rect().center());
            QCursor::setPos(centre_);
            // A move still queued from the old place is no movement of the user's.
            skipNext_ = true;
            return QObject::eventFilter(object, event);
        }
        if (event->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // The first move after a recentring is swallowed without a delta, whether it is stale
            // or comes from setPos. If it lies off the centre, the pointer is put back once more.
            if (std::exchange(skipNext_, false)) {
                if (at != centre_) QCursor::setPos(centre_);
                return true;
            }
            // With the centre at (400, 300), a move to (405, 298) reports dx 5 and dy -2. The move
            // that setPos then causes lies at the centre, gives zero and is dropped, so recentring
            // does not feed itself.
            const QPoint d = at - centre_;
            if (d.x() != 0 || d.y() != 0) {
                QCursor::setPos(centre_);
                channel_.call_ui("onMouseDelta", {{"dx", d.x()}, {"dy", d.y()}});
            }
            // Consumed even without a delta, so widgets get no mouse moves during a capture.
            return true;
        }
        return QObject::eventFilter(object, event);
    }

private:
    QtHostChannel& channel_;
    QPointer<QWidget> window_;
    QPoint centre_;
    bool skipNext_ = false;
};

QtHostChannel::QtHostChannel(std::function<void()> terminate) : terminate_(std::move(terminate)) {}

QtHostChannel::~QtHostChannel() = default;

bool QtHostChannel::capture_pointer() {
    // Tested before the existing capture: once refusal is set, a request is answered false even
    // while a capture is running, and that capture goes on.
    if (refuse_capture_) return false;
    if (capture_) return true;
    QWidget* window = QApplication::activeWindow();
    if (!window) return false;
    // Construction starts the capture and destruction ends it, so capture_ being non-null is the
    // whole state.
    capture_ = std::make_unique<PointerCapture>(*this, window);
    return true;
}

void QtHostChannel::release_pointer() { capture_.reset(); }

QCoro::Task<nlohmann::json> QtHostChannel::invoke_method(std::string method, nlohmann::json arguments) {
    if (method == "setWindowTheme") {
        if (arguments.is_object() && arguments.contains("themeName") && arguments["themeName"].is_string()) {
            theme_ = arguments["themeName"].get<std::string>();
        }
        // Null either way; a missing or non-string name leaves the old theme in place.
        co_return nlohmann::json();
    }
    if (method == "bumpMouse") {
        auto offset = [&](const char* key) {
            // A missing or non-integer value counts as 0, so dx 5 alone moves the pointer sideways
            // only.
            return arguments.is_object() && arguments.contains(key) && arguments[key].is_number_integer() ? arguments[key].get<int>() : 0;
        };
        QPoint at = QCursor::pos();
        QCursor::setPos(at.x() + offset("dx"), at.y() + offset("dy"));
        co_return nlohmann::json(true);
    }
    if (method == "terminate") {
        if (terminate_) terminate_();
        co_return nlohmann::json();
    }
    if (method == "getMacOSWorkAreaSize") {
        // The work area of the screen under the active window once full screen has ended.
        QWidget* window = QApplication::activeWindow();
        // Without an active window the primary screen is used; null is answered only if there is
        // no screen either.
        QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen) co_return nlohmann::json();
        const QRect area = screen->availableGeometry();
        co_return nlohmann::json::array({area.width(), area.height()});
    }
    if (method == "enableNativeRelativeMouseMode") co_return nlohmann::json(capture_pointer());
    if (method == "disableNativeRelativeMouseMode") {
        release_pointer();
        co_return nlohmann::json();
    }
    // Unknown methods get the same null as known ones with nothing to report.
    co_return nlohmann::json();
}

QCoro::Task<nlohmann::json> FakeHostChannel::invoke_method(std::string method, nlohmann::json arguments) {
    // Recorded before the lookup, so calls without a scripted answer are counted too.
    calls.push_back(Call{method, arguments});
    auto it = answers.find(method);
    co_return it == answers.end() ? nlohmann::json(nullptr) : it->second;
}

std::size_t FakeHostChannel::count(const std::string& method) const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.method == method; }));
}

}  // namespace ui_engine
