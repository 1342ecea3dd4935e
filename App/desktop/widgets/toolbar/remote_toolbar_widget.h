#pragma once

// The floating toolbar and the pieces it is built of (its tiles, the rows of
// its menus, the grip and the drop preview), shared by the bar
// (remote_toolbar.cpp) and its menus (remote_toolbar_menus.cpp); no other
// file includes it.

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QSvgRenderer>
#include <QToolButton>

#include <cmath>
#include <set>

#include "common/common.h"
#include "common/custom_scale.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "common/widgets/keyboard_shortcuts/display.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/toolbar/resolutions.h"
#include "desktop/widgets/toolbar/screen_adjustor.h"
#include "common/widgets/setting_controls.h"
#include "desktop/widgets/toolbar/toolbar_call_items.h"
#include "desktop/widgets/toolbar/toolbar_core.h"
#include "desktop/widgets/toolbar/toolbar_docking.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "models/canvas_model.h"
#include "models/chat_model.h"
#include "models/cm_core.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "ui_engine/task_result.h"

namespace app::toolbar_widget {

using namespace toolbar_tile;

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QString radioMark(bool selected) { return selected ? QString::fromUtf8("\u25C9  ") : QString::fromUtf8("\u25CB  "); }

// The shortcut text shown beside a menu entry with an action id: its first
// binding, while shortcuts are on.
inline QString shortcutTextFor(EngineContext& context, const std::shared_ptr<FFI>& ffi, const std::string& actionId) {
    auto text = ShortcutDisplay::formatFor(context.registry(), ffi->services().core, actionId);
    return text ? QString::fromStdString(*text) : QString();
}

// A coloured tile with a white icon: the toolbar's buttons.
class IconTile : public QWidget {
public:
    IconTile(QString svg, QString tooltip, QColor color, QColor hover, std::function<void(IconTile*)> onPressed,
             QWidget* parent, int width = 32, int height = 32, int hMargin = 2, int vMargin = 6)
        : QWidget(parent), svg_(std::move(svg)), color_(color), hover_(hover), onPressed_(std::move(onPressed)),
          tile_(width, height), margins_(hMargin, vMargin) {
        setToolTip(common::plainToolTip(tooltip));
        setAccessibleName(tooltip);
        setFixedSize(width + 2 * hMargin, height + 2 * vMargin);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void enterEvent(QEnterEvent*) override {
        hovered_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hovered_ = false;
        update();
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onPressed_) onPressed_(this);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(margins_.width(), margins_.height(), tile_.width(), tile_.height());
        const QColor fill = hovered_ ? hover_ : color_;
        if (fill.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(tile, 8, 8);
        }
        // Turned content is laid out in the unturned tile, then rotated about its centre.
        QRectF content = tile;
        if (quarterTurns % 4 != 0) {
            p.translate(tile.center());
            p.rotate(90.0 * quarterTurns);
            const bool odd = quarterTurns % 2 != 0;
            const double w = odd ? tile.height() : tile.width(), h = odd ? tile.width() : tile.height();
            content = QRectF(-w / 2, -h / 2, w, h);
        }
        if (paintIcon) {
            paintIcon(p, content);
        } else {
            QSvgRenderer renderer(svg_);
            const double side = std::min(content.width(), content.height()) * 0.62;
            renderer.render(&p, QRectF(content.center().x() - side / 2, content.center().y() - side / 2, side, side));
        }
        if (overlay) overlay(p, content);
    }

public:
    const QString& svg() const { return svg_; }
    // Quarter turns of the icon clockwise (the monitor items on a side edge).
    int quarterTurns = 0;
    // Draws in place of the SVG icon, and over it.
    std::function<void(QPainter&, const QRectF&)> paintIcon, overlay;

private:
    QString svg_;
    QColor color_, hover_;
    std::function<void(IconTile*)> onPressed_;
    QSize tile_;
    QSize margins_;
    bool hovered_ = false;
};

// A slider whose thumb carries its value.
class RectValueSlider final : public QSlider {
public:
    RectValueSlider(common::RectValueThumbShape shape, QWidget* parent) : QSlider(Qt::Horizontal, parent), shape_(std::move(shape)) {
        setMinimumHeight(static_cast<int>(shape_.height) + 4);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QSlider::paintEvent(event);
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
        QRectF thumb(0, 0, shape_.width, shape_.height);
        thumb.moveCenter(QRectF(handle).center());
        // The thumb stays whole inside the groove's ends.
        if (thumb.left() < 0) thumb.moveLeft(0);
        if (thumb.right() > width()) thumb.moveRight(width());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? palette().highlight() : palette().mid());
        p.drawRoundedRect(thumb, shape_.radius, shape_.radius);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(Qt::white);
        const double range = maximum() - minimum();
        const double position = range > 0 ? (value() - minimum()) / range : 0;
        const QString text = QFontMetrics(f).elidedText(qs(shape_.text(position)), Qt::ElideRight, 48);
        p.drawText(thumb, Qt::AlignCenter, text);
    }

private:
    common::RectValueThumbShape shape_;
};

// The row of the custom scale: "−", the slider and "+".
class CustomScaleRow final : public PopupMenuEntry {
public:
    CustomScaleRow(ToolbarEnv& env, std::shared_ptr<FFI> ffi) {
        setObjectName("customScaleRow");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        auto* minus = new QToolButton(this);
        minus->setText(QString::fromUtf8("\u2212"));
        minus->setToolTip(common::plainToolTip(qs(env.translate("Decrease"))));
        minus->setMinimumSize(28, 28);
        auto* plus = new QToolButton(this);
        plus->setText("+");
        plus->setToolTip(common::plainToolTip(qs(env.translate("Increase"))));
        plus->setMinimumSize(28, 28);
        common::RectValueThumbShape thumb;
        thumb.min = common::kMinCustomScalePercent;
        thumb.max = common::kMaxCustomScalePercent;
        thumb.unit = "%";
        thumb.valueDisplay = [this](double) { return std::to_string(controls_ ? controls_->scaleValue() : 100) + "%"; };
        slider_ = new RectValueSlider(thumb, this);
        slider_->setRange(0, 995);
        slider_->setAccessibleName(qs(env.translate("Custom scale slider")));
        slider_->setMinimumWidth(140);
        label_ = common::plainLabel(this);
        label_->setMinimumWidth(48);
        row->addWidget(minus);
        row->addWidget(slider_, 1);
        row->addWidget(plus);
        label_->hide();
        // The row fades in (220 ms, easing out) when "Scale custom" makes it appear.
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0);
        setGraphicsEffect(fade);
        auto* appear = new QPropertyAnimation(fade, "opacity", this);
        appear->setDuration(220);
        appear->setStartValue(0.0);
        appear->setEndValue(1.0);
        appear->setEasingCurve(QEasingCurve::OutCubic);
        appear->start(QAbstractAnimation::DeleteWhenStopped);
        const std::string sessionId = ffi->sessionId();
        std::weak_ptr<FFI> weak = ffi;
        controls_ = std::make_unique<common::CustomScaleControls>(
            env.scheduler,
            [this, &env, sessionId, weak](int percent) {
                QPointer<CustomScaleRow> self(this);
                ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::weak_ptr<FFI> w, int value,
                                    QPointer<CustomScaleRow> owner) -> QCoro::Task<> {
                    // A failed apply is logged there and changes nothing else.
                    const bool done = co_await toolbar::applyCustomScale(e, std::move(sid), std::move(w), value);
                    if (done && owner) owner->controls_->applied(value);
                }(env, sessionId, weak, percent, self));
            },
            [this](int) { showValue(); });
        QObject::connect(minus, &QToolButton::clicked, this, [this] { controls_->nudgeScale(-1); });
        QObject::connect(plus, &QToolButton::clicked, this, [this] { controls_->nudgeScale(1); });
        QObject::connect(slider_, &QSlider::valueChanged, this, [this](int v) {
            if (!updating_) controls_->onSliderChanged(v / 995.0);
        });
        QPointer<CustomScaleRow> self(this);
        ui_engine::spawn([](ToolbarEnv& e, std::string sid, QPointer<CustomScaleRow> owner) -> QCoro::Task<> {
            auto stored = co_await e.core.sessionGetCustomScalePercent(sid);
            if (!stored) e.log("[CustomScale] Failed to get initial value: " + stored.error());
            if (!owner) co_return;
            std::optional<std::string_view> text;
            if (stored && *stored) text = **stored;
            owner->controls_->setStoredPercent(common::parseCustomScalePercent(text));
            owner->showValue();
        }(env, sessionId, self));
        showValue();
    }
    double itemHeight() const override { return 36; }

private:
    void showValue() {
        slider_->update();
        updating_ = true;
        slider_->setValue(static_cast<int>(std::lround(controls_->sliderPosition() * 995)));
        updating_ = false;
        label_->setText(QString::number(controls_->scaleValue()) + "%");
        slider_->setAccessibleDescription(label_->text());
    }
    QSlider* slider_ = nullptr;
    QLabel* label_ = nullptr;
    bool updating_ = false;
    std::unique_ptr<common::CustomScaleControls> controls_;
};

class CustomScaleEntry final : public MenuEntryBase {
public:
    CustomScaleEntry(ToolbarEnv& env, std::shared_ptr<FFI> ffi) : env_(env), ffi_(std::move(ffi)) {}
    PopupMenuItems build(const MenuContext&, const MenuConfig&) override { return {new CustomScaleRow(env_, ffi_)}; }

private:
    ToolbarEnv& env_;
    std::shared_ptr<FFI> ffi_;
};

// The other driver's virtual displays: "−", the count and "+" in one row;
// each button is enabled while its flag is true and it has an action.
class VirtualDisplayCountRow final : public PopupMenuEntry {
public:
    VirtualDisplayCountRow(int count, std::function<void()> onMinus, std::function<void()> onPlus, ObservableBool enabled) {
        setObjectName("virtualDisplayCountRow");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        auto button = [this, enabled](const QString& text, const char* name, std::function<void()> action) {
            auto* b = new QToolButton(this);
            b->setObjectName(name);
            b->setText(text);
            b->setMinimumSize(28, 28);
            const bool usable = static_cast<bool>(action);
            b->setEnabled(usable && (!enabled || enabled->get()));
            if (usable) {
                QObject::connect(b, &QToolButton::clicked, this, [action] { action(); });
                if (enabled) {
                    QPointer<QToolButton> guard(b);
                    subscriptions_.push_back(enabled->subscribe([guard, enabled] {
                        if (guard) guard->setEnabled(enabled->get());
                    }));
                }
            }
            return b;
        };
        auto* countLabel = common::plainLabel(this);
        countLabel->setObjectName("virtualDisplayCount");
        countLabel->setText(QString::number(count));
        countLabel->setAlignment(Qt::AlignCenter);
        countLabel->setMinimumWidth(24);
        row->addWidget(button(QString::fromUtf8("\u2212"), "virtualDisplayMinus", std::move(onMinus)));
        row->addWidget(countLabel);
        row->addWidget(button("+", "virtualDisplayPlus", std::move(onPlus)));
        row->addStretch(1);
    }
    double itemHeight() const override { return 36; }

private:
    std::vector<ui_engine::Subscription> subscriptions_;
};

class VirtualDisplayCountEntry final : public MenuEntryBase {
public:
    VirtualDisplayCountEntry(int count, std::function<void()> onMinus, std::function<void()> onPlus)
        : count_(count), onMinus_(std::move(onMinus)), onPlus_(std::move(onPlus)) {}
    PopupMenuItems build(const MenuContext&, const MenuConfig&) override {
        return {new VirtualDisplayCountRow(count_, onMinus_, onPlus_, enabled)};
    }

private:
    int count_;
    std::function<void()> onMinus_;
    std::function<void()> onPlus_;
};

using ResolutionFields = std::pair<std::string, std::string>;

// The width and height fields of the custom resolution entry.
class CustomResolutionRow final : public PopupMenuEntry {
public:
    CustomResolutionRow(const QString& label, std::shared_ptr<ResolutionFields> fields, std::function<void()> onApply) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 8, 0);
        auto field = [this, fields](bool isWidth) {
            auto* edit = new QLineEdit(this);
            edit->setFixedWidth(42);
            edit->setMaxLength(4);
            edit->setText(qs(isWidth ? fields->first : fields->second));
            QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, fields, isWidth](const QString& t) {
                const std::string digits = filterResolutionField(t.toStdString());
                if (digits != t.toStdString()) edit->setText(qs(digits));
                (isWidth ? fields->first : fields->second) = digits;
            });
            return edit;
        };
        auto* apply = new QToolButton(this);
        apply->setText(QString::fromUtf8("\u2713"));
        QObject::connect(apply, &QToolButton::clicked, this, [onApply] { onApply(); });
        row->addWidget(common::plainLabel(label, this));
        row->addWidget(field(true));
        row->addWidget(common::plainLabel(" x ", this));
        row->addWidget(field(false));
        row->addWidget(apply);
        row->addStretch(1);
    }
    double itemHeight() const override { return 32; }
};

class CustomResolutionEntry final : public MenuEntryBase {
public:
    CustomResolutionEntry(QString label, std::shared_ptr<ResolutionFields> fields, std::function<void()> onApply)
        : label_(std::move(label)), fields_(std::move(fields)), onApply_(std::move(onApply)) {}
    PopupMenuItems build(const MenuContext&, const MenuConfig&) override {
        return {new CustomResolutionRow(label_, fields_, onApply_)};
    }

private:
    QString label_;
    std::shared_ptr<ResolutionFields> fields_;
    std::function<void()> onApply_;
};

// The miniature of the peer's displays, the current one filled with `current`.
inline void paintMonitorMap(QPainter& p, const toolbar::MonitorMap& map, const QRectF& area, QColor current, QColor others) {
    p.save();
    p.translate(area.center().x() - map.width / 2, area.center().y() - map.height / 2);
    for (const auto& box : map.boxes) {
        const QRectF r(box.x, box.y, box.width, box.height);
        p.setPen(QPen(QColor(Qt::gray), 1));
        p.setBrush(box.current ? current : QColor(Qt::white));
        p.drawRect(r);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(std::max(1, static_cast<int>(box.fontSize)));
        p.setFont(f);
        p.setPen(box.current ? QColor(Qt::white) : others);
        p.drawText(r, Qt::AlignCenter, QString::number(box.index + 1));
    }
    p.restore();
}

// The display number over the screen icon of a monitor button.
inline void paintMonitorNumber(QPainter& p, const QRectF& tile, const QString& text, QColor color, int pixelSize) {
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(pixelSize);
    p.setFont(f);
    p.setPen(color);
    p.drawText(tile.adjusted(0, 0, 0, -3), Qt::AlignCenter, text);
}

// The collapsed toolbar's display switch: the accent icon with the cycle's label.
class MinimizedMonitorSwitchButton final : public IconTile {
public:
    MinimizedMonitorSwitchButton(QString tooltip, QString label, std::function<void()> next, QWidget* parent)
        : IconTile(":/assets/display_switch_accent.svg", std::move(tooltip), Qt::transparent, hoverColor(),
                   [next = std::move(next)](IconTile*) { next(); }, parent, 20, 20, 0, 0) {
        setObjectName("minimizedMonitorSwitch");
        overlay = [label = std::move(label)](QPainter& p, const QRectF& r) { paintMonitorNumber(p, r, label, Qt::white, 9); };
    }

private:
    static QColor hoverColor() {
        QColor c = QColor::fromRgba(kAccent);
        c.setAlphaF(0.15f);
        return c;
    }
};

// A white screen with the display's number on it.
inline void paintScreenWithNumber(QPainter& p, const QRectF& tile, const QString& number, QColor color) {
    const QRectF screen(tile.center().x() - 11, tile.center().y() - 10, 22, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(screen, 2, 2);
    p.drawRect(QRectF(tile.center().x() - 1, screen.bottom(), 2, 3));
    p.drawRoundedRect(QRectF(tile.center().x() - 5, screen.bottom() + 3, 10, 2), 1, 1);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(color);
    p.drawText(screen, Qt::AlignCenter, number);
}

// The monitor buttons inside the "Select Monitor" menu.
class MonitorRow final : public PopupMenuEntry {
public:
    MonitorRow(std::vector<QWidget*> buttons) {
        setObjectName("monitorRow");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 0, 6, 0);
        row->setSpacing(0);
        for (QWidget* b : buttons) {
            b->setParent(this);
            row->addWidget(b);
        }
        row->addStretch(1);
        height_ = 0;
        for (QWidget* b : buttons) height_ = std::max(height_, b->height());
    }
    double itemHeight() const override { return height_; }

private:
    int height_ = 0;
};

class MonitorRowEntry final : public MenuEntryBase {
public:
    using Make = std::function<std::vector<QWidget*>()>;
    explicit MonitorRowEntry(Make make) : make_(std::move(make)) {}
    PopupMenuItems build(const MenuContext&, const MenuConfig&) override { return {new MonitorRow(make_())}; }

private:
    Make make_;
};

// The edge-scroll thickness in the display menu.
class ThicknessRow final : public PopupMenuEntry {
public:
    ThicknessRow(int value, std::function<void(double)> onChanged) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        auto* control = new EdgeThicknessControl(value, std::move(onChanged), this);
        // The value is written once the thumb is let go.
        control->setTracking(false);
        row->addWidget(control);
    }
    double itemHeight() const override { return 36; }
};

class ThicknessEntry final : public MenuEntryBase {
public:
    ThicknessEntry(int value, std::function<void(double)> onChanged) : value_(value), onChanged_(std::move(onChanged)) {}
    PopupMenuItems build(const MenuContext&, const MenuConfig&) override { return {new ThicknessRow(value_, onChanged_)}; }

private:
    int value_;
    std::function<void(double)> onChanged_;
};

// The handle's grip: dots on a horizontal edge, lines on a vertical one.
class Grip final : public QWidget {
public:
    Grip(bool horizontal, QColor color, QWidget* parent) : QWidget(parent), horizontal_(horizontal), color_(color) {
        setFixedSize(20, 20);
        setCursor(Qt::SizeAllCursor);
    }
    std::function<void(QMouseEvent*)> onPress, onMove, onRelease;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        if (horizontal_) {
            for (int i = 0; i < 3; ++i) {
                p.drawEllipse(QPointF(7, 5 + i * 5), 1.5, 1.5);
                p.drawEllipse(QPointF(13, 5 + i * 5), 1.5, 1.5);
            }
        } else {
            for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(4, 5.5 + i * 4, 12, 1.5), 0.75, 0.75);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (onPress) onPress(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (onMove) onMove(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (onRelease) onRelease(e);
    }

private:
    bool horizontal_;
    QColor color_;
};

// The translucent box that previews where a drag lands.
class DragPreview final : public QWidget {
public:
    explicit DragPreview(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("toolbarDragPreview");
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The window's theme now: a theme change reaches an open session.
        const QColor primary = MyTheme::data(MyTheme::modeOf(this)).primary;
        QColor fill = primary;
        fill.setAlphaF(0.10f);
        QColor border = primary;
        border.setAlphaF(0.55f);
        p.setPen(QPen(border, 1.5));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
};

// The toolbars alive, by serial. Whatever may outlive a toolbar (its
// coroutines, the entry handlers they build, posted work and timers) carries
// its serial, a plain number, not a weak reference: with this compiler, weak
// references held in coroutine frames were released once too often, which
// freed a shared liveness token while it was in use.
inline std::set<std::uint64_t>& liveToolbars() {
    static std::set<std::uint64_t> live;
    return live;
}
inline std::uint64_t enlistToolbar() {
    static std::uint64_t next = 0;
    liveToolbars().insert(++next);
    return next;
}
inline bool toolbarLive(std::uint64_t serial) { return liveToolbars().count(serial) > 0; }

// The floating toolbar: the bar of items and the handle, docked on one edge
// of the page it lies over.
// While a menu of the toolbar is open (and the sub-menus opened from it),
// the pointer over its entries is stored as the session's last pointer
// position, in the session window's coordinates: an entry chosen later
// (also with the keys) puts the peer's pointer back there.
class MenuPointerTracker final : public QObject {
public:
    MenuPointerTracker(std::weak_ptr<FFI> ffi, QWidget* window);
    ~MenuPointerTracker() override;
    void opened(PopupMenuRoute* menu) { menu_ = menu; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::weak_ptr<FFI> ffi_;
    QPointer<QWidget> window_;
    QPointer<PopupMenuRoute> menu_;
};

class RemoteToolbar final : public QWidget {
public:
    RemoteToolbar(EngineContext& context, ToolbarEnv& env, RemoteToolbarArgs args, QWidget* parent);
    ~RemoteToolbar() override;

    void triggerAutoHide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A theme change (the window's palette) builds the bar and the handle
    // again in the new colours.
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void place();
    QSizeF viewport() const { return parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF(); }
    QWidget* buildBar(bool horizontal);
    QWidget* buildHandle(bool horizontal);
    IconTile* tile(const char* svg, const char* tooltip, std::function<void(IconTile*)> onPressed, QWidget* parent);
    void addItem(QBoxLayout* layout, ToolbarItem item);
    void openMenu(IconTile* anchor, std::function<QCoro::Task<MenuEntries>()> build);
    MenuEntries textEntries(const std::vector<TTextMenu>& list, int indent = 0);
    MenuEntries toggleEntries(const std::vector<TToggleMenu>& list, int indent = 0);
    MenuEntries radioEntries(const std::vector<TRadioMenu>& list, std::function<bool(const TRadioMenu&)> keepOpen = {});
    std::function<void()> dismissThen(std::function<void()> action);
    QCoro::Task<MenuEntries> displayMenu();
    void reopenDisplayMenu();
    QCoro::Task<MenuEntries> keyboardMenu();
    QCoro::Task<MenuEntries> chatMenu(QPointer<IconTile> anchor);
    MenuEntries resolutionsMenu();
    MenuEntries virtualDisplayMenu();
    MenuEntries monitorsMenu();
    std::vector<QWidget*> monitorButtons(bool menuMode, QWidget* parent, std::function<void()> dismiss = {});
    void addMonitorMenu(QBoxLayout* layout);
    void changeResolution(int width, int height);
    void setFullscreen(bool on) { context_.stateGlobal().setFullscreen(on); }
    // The tiles' outer margins: 2 along the bar and 6 across it, on either kind of edge.
    int tileXMargin() const { return barHorizontal_ ? 2 : 6; }
    int tileYMargin() const { return barHorizontal_ ? 6 : 2; }
    bool barHorizontal_ = true;
    int sideTurns() const {
        const ToolbarEdge edge = docking_->edge.get();
        return edge == ToolbarEdge::right ? 3 : edge == ToolbarEdge::left ? 1 : 0;
    }

    EngineContext& context_;
    ToolbarEnv& env_;
    RemoteToolbarArgs args_;
    std::string sessionId_;
    std::shared_ptr<ToolbarDocking> docking_;
    std::unique_ptr<ScreenAdjustor> adjustor_;
    QPointer<DragPreview> preview_;
    QWidget* content_ = nullptr;
    int key_ = 0;
    std::optional<ui_engine::TimerId> hideTimer_;
    bool cursorOverImage_ = false;
    bool rebuildPosted_ = false;
    bool built_ = false;
    // What outlives the toolbar (posted work, timers, coroutines, menu
    // handlers) checks this instead of holding a counted reference (see toolbarLive).
    const std::uint64_t serial_ = enlistToolbar();
    std::uint64_t menuRequest_ = 0;
    QPointer<IconTile> menuAnchor_;
    std::vector<std::function<void()>> unlisten_;
    std::shared_ptr<ResolutionFields> customResolution_;
    QPointer<IconTile> displayTile_;
    std::unique_ptr<MenuPointerTracker> menuTracker_;
};

}  // namespace app::toolbar_widget
