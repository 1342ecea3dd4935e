/*
 * Places floating windows over a session view and remembers where they were left. A position is
 * read from its option by load, changed by dragTo or tryAdjust, and passes through update, which
 * arms a delayed store; before load, moves stay in memory. The mobile action bar is built and
 * removed by a keeper that lives with the overlay and tests one condition again whenever something
 * it listens to changes. The blocking layer follows a shared flag in the same way.
 */
#include "common/widgets/overlay.h"

#include <charconv>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "desktop/widgets/file_list.h"
#include "models/canvas_model.h"
#include "models/cm_core.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

// Without a precision, to_chars gives the shortest text that reads back the same. The search for
// '.', 'e' or 'n' finds numbers that need no suffix: 20 becomes "20.0", while 0.5, "1e+30", "inf"
// and "nan" stay as they are.
std::string number(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// from_chars skips no blanks and stops at the first foreign character, so the end must meet the
// end of the text: "12px" and " 12" are refused. "inf" does parse, and the finite test drops it.
std::optional<double> parseNumber(std::string_view t) {
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::string formatPosition(ChatPoint p) { return number(p.x) + "," + number(p.y); }

// "20.0,80.0" splits at index 4 into 20 and 80. "1,2,3" fails on its second comma, and "5," on its
// empty right half.
std::optional<ChatPoint> parsePosition(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return std::nullopt;
    auto x = parseNumber(std::string_view(text).substr(0, comma));
    auto y = parseNumber(std::string_view(text).substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return ChatPoint{*x, *y};
}

// An absent or malformed option leaves the position at kUnset, which isInvalid reports. The
// store's callback holds this and a bare pointer to the core, so the object must stay at its
// address and the core must outlive the store.
void DraggableKeyPosition::load(CmServices& services) {
    services_ = &services;
    pos_ = parsePosition(services.core.getLocalUiOption(key_).value_or("")).value_or(kUnset);
    CmCore* core = &services.core;
    const std::string key = key_;
    // The store reads the position when it runs, so the last move is written.
    store_ = std::make_unique<ui_engine::Debouncer<int>>(services.scheduler, kStoreDelay, 0, [this, core, key](const int&) {
        // Core, key and text go in as parameters, which the coroutine copies into its own frame.
        // As captures they would be lost with the temporary lambda at the first wait.
        ui_engine::spawn([](CmCore* c, std::string k, std::string v) -> QCoro::Task<> {
            (void)co_await c->setLocalUiOption(k, v);
        }(core, key, formatPosition(pos_)));
    });
}

void DraggableKeyPosition::update(ChatPoint p) {
    pos_ = p;
    // The number handed over differs at each call and is otherwise ignored, as the callback reads
    // pos_ itself.
    if (store_) store_->setValue(++counter_);
}

// The far edges are corrected first and zero last, so a box larger than the window ends at 0,
// unlike in dragTo. With h 45, s 1 and H 600, y can be at most 527.
void DraggableKeyPosition::tryAdjust(double w, double h, double s, double W, double H) {
    double x = pos_.x, y = pos_.y;
    if (x + w * s > W) x = W - w * s;
    if (y + h * s > H - 28) y = H - 28 - h * s;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // A resize that needs no correction causes no write.
    if (x != pos_.x || y != pos_.y) update(ChatPoint{x, y});
}

// With x 90, dx 30, w 50 and W 150 the box would end at 170, so x becomes 100. The else matters: a
// box 200 wide in the same window stops at -50 and is not raised to 0.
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

// The bar keeps a reference to a member of this object, so the entry must stay registered while a
// bar exists. A newly made object is not loaded here: its positions are unset and its moves are
// not stored until load runs.
DraggablePositions& draggablePositions(EngineContext& context) {
    if (auto found = context.registry().find<DraggablePositions>()) return *found;
    auto made = std::make_shared<DraggablePositions>();
    context.registry().put<DraggablePositions>(made, {}, /*permanent=*/true);
    return *made;
}

namespace {

// A child of the session view that covers it while the flag is set. It holds the state by shared
// pointer, so the state still exists when the destructor takes its listener off.
class MiddleLayer final : public QWidget {
public:
    MiddleLayer(std::shared_ptr<BlockableOverlayState> state, QWidget* view) : QWidget(view), state_(std::move(state)) {
        setObjectName("blockableMiddleLayer");
        setAttribute(Qt::WA_NoSystemBackground);
        view->installEventFilter(this);
        listener_ = state_->middleBlocked.listen([this] { follow(); });
        // Applies a flag that was already set before this layer existed.
        follow();
    }
    ~MiddleLayer() override { state_->middleBlocked.unlisten(listener_); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, e);
    }
    // Accepting keeps Qt from offering the press to the parent, which is the session view. With an
    // empty callback the press is still taken, but nothing unblocks.
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (state_->onMiddleBlocked) state_->onMiddleBlocked();
    }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

private:
    void follow() {
        setGeometry(parentWidget()->rect());
        setVisible(state_->middleBlocked.get());
        // isVisible is also false while the view itself is hidden; the restacking is then skipped.
        if (isVisible()) {
            raise();
            // The session's dialogs and floating windows stay above the
            // blocking layer, in the order they were stacked.
            const QObjectList children = parentWidget()->children();
            // raise reorders the parent's children, so the loop walks a copy of the list. Raising
            // in that order keeps the windows' stacking among themselves.
            for (QObject* child : children) {
                if (!child->isWidgetType() || child == this) continue;
                const QString name = child->objectName();
                if (name == "draggableChatWindow" || name == "dialogOverlay" || name == "draggableMobileActions")
                    static_cast<QWidget*>(child)->raise();
            }
        }
    }
    std::shared_ptr<BlockableOverlayState> state_;
    ui_engine::ListenerId listener_ = 0;
};

}  // namespace

// In a 1000 x 800 overlay at scale 1 an unset position becomes (400, 675). It goes through update
// and counts as set from then on, so a later resize only brings the bar back inside and does not
// centre it again.
void placeMobileActions(DraggableKeyPosition& position, double scale, double W, double H) {
    if (position.isInvalid()) {
        position.update(ChatPoint{(W - 200 * scale) / 2, H - 125 * scale});
    } else {
        position.tryAdjust(200, 45, scale, W, H);
    }
}

namespace {

// The bar itself: a rounded translucent accent bar; presses on its buttons
// become a drag once the pointer moves, and then do not click.
class MobileActionsBar final : public QWidget {
public:
    // The position is kept by reference and must outlive the bar. The 200 and 45 are the same as
    // in placeMobileActions and have to change together; at scale 0.85 the bar is 170 x 38.
    MobileActionsBar(double scale, DraggableKeyPosition& position, MobileActions actions, QWidget* overlay)
        : QWidget(overlay), scale_(scale), position_(position), actions_(std::move(actions)) {
        setObjectName("draggableMobileActions");
        setFixedSize(static_cast<int>(200 * scale), static_cast<int>(45 * scale));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The action pointers lead into the member actions_, not into the constructor's parameter,
        // which has been moved from. They stay valid for the clicks because the connections end
        // with the bar.
        auto add = [&](const char* name, const char* asset, std::function<void()>* action) {
            auto* b = new QToolButton(this);
            b->setObjectName(name);
            b->setAutoRaise(true);
            b->setStyleSheet("QToolButton{border:none;background:transparent;}");
            const int icon = static_cast<int>(24 * scale);
            b->setIcon(QIcon(filePicture(asset, Qt::white, icon)));
            b->setIconSize(QSize(icon, icon));
            // A button takes the mouse events over it, so without this filter the bar could not be
            // dragged by its buttons.
            b->installEventFilter(this);
            connect(b, &QToolButton::clicked, this, [action] {
                if (*action) (*action)();
            });
            row->addStretch();
            row->addWidget(b);
        };
        add("mobileBack", "assets/cm/back.svg", &actions_.onBackPressed);
        add("mobileHome", "assets/home.svg", &actions_.onHomePressed);
        add("mobileRecent", "assets/cm/recent.svg", &actions_.onRecentPressed);
        row->addStretch();
        auto* divider = new QWidget(this);
        divider->setObjectName("mobileDivider");
        divider->setFixedSize(2, std::max(0, height() - 20));
        divider->setStyleSheet("background:rgba(255,255,255,0.7);");
        row->addWidget(divider, 0, Qt::AlignVCenter);
        add("mobileHide", "assets/cm/hide.svg", &actions_.onHidePressed);
        row->addStretch();
        overlay->installEventFilter(this);
        place();
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor accent = QColor::fromRgba(0xFF0071FF);
        accent.setAlphaF(0.4f);
        p.setBrush(accent);
        p.drawRoundedRect(rect(), 15 * scale_, 15 * scale_);
    }
    void mousePressEvent(QMouseEvent* e) override { press(e); }
    void mouseMoveEvent(QMouseEvent* e) override { (void)move(e); }
    void mouseReleaseEvent(QMouseEvent*) override { drag_.reset(); }
    // Events of the overlay only re-place the bar on a resize. Events of a button feed the same
    // press and move as the bar's own: the press is passed on so that the button can go down, but
    // the moves of a drag and the release that ends it are withheld.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parentWidget()) {
            if (e->type() == QEvent::Resize) place();
            return false;
        }
        auto* button = qobject_cast<QToolButton*>(watched);
        if (!button) return false;
        if (e->type() == QEvent::MouseButtonPress) press(static_cast<QMouseEvent*>(e));
        if (e->type() == QEvent::MouseMove && move(static_cast<QMouseEvent*>(e))) {
            // The button will not see the release of a drag, so its pressed look has to end here.
            button->setDown(false);
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            const bool dragged = dragged_;
            drag_.reset();
            dragged_ = false;
            if (dragged) {
                button->setDown(false);
                return true;  // a drag is not a click
            }
        }
        return false;
    }

private:
    void press(QMouseEvent* e) {
        // Global coordinates, because the bar moves under the pointer and local ones would shift
        // along with it.
        drag_ = e->globalPosition().toPoint();
        dragStart_ = *drag_;
        dragged_ = false;
    }
    // Returns whether the event belonged to a drag. With a start distance of 10, a way of 6 by 5
    // from the press starts one and 5 by 4 does not. Until then drag_ stays at the press point, so
    // the first step covers the whole way and the bar keeps up with the pointer.
    bool move(QMouseEvent* e) {
        if (!drag_ || !(e->buttons() & Qt::LeftButton)) return false;
        const QPoint now = e->globalPosition().toPoint();
        if (!dragged_ && (now - dragStart_).manhattanLength() < QApplication::startDragDistance()) return false;
        dragged_ = true;
        const QPoint delta = now - *drag_;
        drag_ = now;
        const QSize area = parentWidget()->size();
        position_.update(dragTo(position_.pos(), delta.x(), delta.y(), width(), height(), area.width(), area.height()));
        QWidget::move(static_cast<int>(position_.pos().x), static_cast<int>(position_.pos().y));
        return true;
    }
    void place() {
        const QSize area = parentWidget()->size();
        placeMobileActions(position_, scale_, area.width(), area.height());
        QWidget::move(static_cast<int>(position_.pos().x), static_cast<int>(position_.pos().y));
    }

    double scale_;
    DraggableKeyPosition& position_;
    MobileActions actions_;
    std::optional<QPoint> drag_;
    QPoint dragStart_;
    bool dragged_ = false;
};

}  // namespace

QWidget* makeDraggableMobileActions(double scale, DraggableKeyPosition& position, MobileActions actions, QWidget* overlay) {
    return new MobileActionsBar(scale, position, std::move(actions), overlay);
}

QWidget* makeMobileActionsOverlayEntry(EngineContext& context, std::function<void()> onHide, FFI& session,
                                       QWidget* overlay) {
    const double canvas = session.canvasModel ? session.canvasModel->scale() : 1.0;
    // A canvas scale of 0.3 gives 0.6 and is raised to 0.85; 0.5 gives 1.0. Without a canvas model
    // the result is 2.0.
    const double scale = std::max(0.85, canvas * 2);
    std::weak_ptr<FFI> weak = session.weak_from_this();
    // Wraps a call so that each press locks the session anew: once the session is gone, or while
    // it has no input model, the press does nothing.
    auto input = [weak](auto call) {
        return [weak, call] {
            auto s = weak.lock();
            if (s && s->inputModel) call(*s->inputModel);
        };
    };
    MobileActions actions;
    actions.onBackPressed = input([](InputModel& m) { ui_engine::spawn(m.onMobileBack()); });
    actions.onHomePressed = input([](InputModel& m) { ui_engine::spawn(m.onMobileHome()); });
    actions.onRecentPressed = input([](InputModel& m) { m.onMobileApps(); });
    actions.onHidePressed = std::move(onHide);
    return makeDraggableMobileActions(scale, draggablePositions(context).mobileActions, std::move(actions), overlay);
}

namespace {

// Lives with the overlay; builds the bar when it is due and removes it when not.
class MobileActionsKeeper final : public QObject {
public:
    // Needs a session with an ffiModel, which showMobileActionsInOverlay tests first. Holding the
    // session by shared pointer keeps it alive for as long as the keeper exists.
    MobileActionsKeeper(EngineContext& context, std::shared_ptr<FFI> session, QWidget* overlay)
        : QObject(overlay), context_(context), session_(std::move(session)), overlay_(overlay) {
        auto& model = *session_->ffiModel;
        auto watch = [this](auto& observable) {
            auto id = observable.listen([this] { refresh(); });
            stops_.push_back([&observable, id] { observable.unlisten(id); });
        };
        watch(model.waitForFirstImage);
        watch(model.pi->isSet);
        if (auto* dm = session_->dialogManager.get()) watch(dm->mobileActionsOverlayVisible());
        auto id = model.listeners.add([this] { refresh(); });
        stops_.push_back([&model, id] { model.listeners.remove(id); });
        refresh();
    }
    ~MobileActionsKeeper() override {
        // The listeners go first, so nothing that drop sets off can call refresh and build a new
        // bar during destruction.
        for (auto& stop : stops_) stop();
        drop();
    }

private:
    // closed and platform have no watch of their own here: a change of either takes effect at the
    // next refresh.
    bool due() const {
        const auto& model = *session_->ffiModel;
        auto* dm = session_->dialogManager.get();
        return dm && !session_->closed && model.pi->isSet.get() && !model.waitForFirstImage.get() &&
               model.pi->platform == "Android" && dm->mobileActionsOverlayVisible().get();
    }
    // May run any number of times. A bar that exists is left alone, so it keeps the scale it was
    // built with even if the canvas scale changes.
    void refresh() {
        if (!due()) {
            drop();
            return;
        }
        if (bar_) return;
        std::weak_ptr<FFI> weak = session_;
        // Hiding goes the long way round: the handler clears the flag, the watch on it calls
        // refresh, due turns false and drop removes the bar.
        bar_ = makeMobileActionsOverlayEntry(context_, [weak] {
            if (auto s = weak.lock(); s && s->dialogManager) s->dialogManager->setMobileActionsOverlayVisible(false);
        }, *session_, overlay_);
        bar_->show();
        bar_->raise();
        session_->dialogManager->setMobileActionsOverlayEntry(bar_);
    }
    void drop() {
        if (!bar_) return;
        // The entry is cleared only while it still names this bar; one registered by someone else
        // stays.
        if (auto* dm = session_->dialogManager.get(); dm && dm->mobileActionsOverlayEntry() == bar_) dm->setMobileActionsOverlayEntry(nullptr);
        // The hide button that asked for this is still in its click.
        bar_->hide();
        bar_->deleteLater();
        bar_ = nullptr;
    }

    EngineContext& context_;
    std::shared_ptr<FFI> session_;
    QWidget* overlay_;
    // Bar and keeper are both children of the overlay, which may delete the bar first; the pointer
    // then turns null and drop has nothing to do.
    QPointer<QWidget> bar_;
    std::vector<std::function<void()>> stops_;
};

}  // namespace

void showMobileActionsInOverlay(EngineContext& context, std::shared_ptr<FFI> session, QWidget* overlay) {
    if (!session || !session->ffiModel || !overlay) return;
    // The bar follows the session's dialog manager, made at its first dialog;
    // make it now, so the page's start loads the stored flag into it.
    (void)session->sessionDialogs();
    // The overlay owns the keeper as its parent, so no pointer is kept here.
    new MobileActionsKeeper(context, std::move(session), overlay);
}

QWidget* makeBlockableOverlay(std::shared_ptr<BlockableOverlayState> state, QWidget* sessionView) {
    return new MiddleLayer(std::move(state), sessionView);
}

}  // namespace app
