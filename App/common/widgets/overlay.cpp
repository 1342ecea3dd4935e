#include "common/widgets/overlay.h"

#include <charconv>
#include <cmath>

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "common/engine_context.h"
#include "models/cm_core.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

std::string number(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

std::optional<double> parseNumber(std::string_view t) {
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::string formatPosition(ChatPoint p) { return number(p.x) + "," + number(p.y); }

std::optional<ChatPoint> parsePosition(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return std::nullopt;
    auto x = parseNumber(std::string_view(text).substr(0, comma));
    auto y = parseNumber(std::string_view(text).substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return ChatPoint{*x, *y};
}

void DraggableKeyPosition::load(CmServices& services) {
    services_ = &services;
    pos_ = parsePosition(services.core.getLocalUiOption(key_).value_or("")).value_or(kUnset);
    CmCore* core = &services.core;
    const std::string key = key_;
    // The store reads the position when it runs, so the last move is written.
    store_ = std::make_unique<ui_engine::Debouncer<int>>(services.scheduler, kStoreDelay, 0, [this, core, key](const int&) {
        ui_engine::spawn([](CmCore* c, std::string k, std::string v) -> QCoro::Task<> {
            (void)co_await c->setLocalUiOption(k, v);
        }(core, key, formatPosition(pos_)));
    });
}

void DraggableKeyPosition::update(ChatPoint p) {
    pos_ = p;
    if (store_) store_->setValue(++counter_);
}

void DraggableKeyPosition::tryAdjust(double w, double h, double s, double W, double H) {
    double x = pos_.x, y = pos_.y;
    if (x + w * s > W) x = W - w * s;
    if (y + h * s > H - 28) y = H - 28 - h * s;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x != pos_.x || y != pos_.y) update(ChatPoint{x, y});
}

ChatPoint dragTo(ChatPoint p, double dx, double dy, double w, double h, double W, double H) {
    double x = p.x + dx;
    if (x + w > W) {
        x = W - w;
    } else if (x < 0) {
        x = 0;
    }
    double y = p.y + dy;
    if (y + h > H) {
        y = H - h;
    } else if (y < 0) {
        y = 0;
    }
    return ChatPoint{x, y};
}

DraggablePositions& draggablePositions(EngineContext& context) {
    if (auto found = context.registry().find<DraggablePositions>()) return *found;
    auto made = std::make_shared<DraggablePositions>();
    context.registry().put<DraggablePositions>(made, {}, /*permanent=*/true);
    return *made;
}

namespace {

class MiddleLayer final : public QWidget {
public:
    MiddleLayer(std::shared_ptr<BlockableOverlayState> state, QWidget* view) : QWidget(view), state_(std::move(state)) {
        setObjectName("blockableMiddleLayer");
        setAttribute(Qt::WA_NoSystemBackground);
        view->installEventFilter(this);
        listener_ = state_->middleBlocked.listen([this] { follow(); });
        follow();
    }
    ~MiddleLayer() override { state_->middleBlocked.unlisten(listener_); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (state_->onMiddleBlocked) state_->onMiddleBlocked();
    }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

private:
    void follow() {
        setGeometry(parentWidget()->rect());
        setVisible(state_->middleBlocked.get());
        if (isVisible()) {
            raise();
            // The floating windows stay above the blocking layer.
            for (QObject* child : parentWidget()->children()) {
                if (child->objectName() == "draggableChatWindow") static_cast<QWidget*>(child)->raise();
            }
        }
    }
    std::shared_ptr<BlockableOverlayState> state_;
    ui_engine::ListenerId listener_ = 0;
};

}  // namespace

QWidget* makeBlockableOverlay(std::shared_ptr<BlockableOverlayState> state, QWidget* sessionView) {
    return new MiddleLayer(std::move(state), sessionView);
}

}  // namespace app
