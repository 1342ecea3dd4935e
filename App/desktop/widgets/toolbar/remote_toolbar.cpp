#include "desktop/widgets/toolbar/remote_toolbar.h"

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

namespace app {
namespace {

using namespace toolbar_tile;

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString radioMark(bool selected) { return selected ? QString::fromUtf8("\u25C9  ") : QString::fromUtf8("\u25CB  "); }

// The shortcut text shown beside a menu entry with an action id: its first
// binding, while shortcuts are on.
QString shortcutTextFor(EngineContext& context, const std::shared_ptr<FFI>& ffi, const std::string& actionId) {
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
                    auto set = co_await e.core.sessionSetUiOption(sid, "custom_scale_percent", std::to_string(value));
                    if (!set) e.log("[CustomScale] Apply failed: " + set.error());
                    auto current = co_await e.core.sessionGetViewStyle(sid);
                    if (!(current && *current && **current == "custom")) (void)co_await e.core.sessionSetViewStyle(sid, "custom");
                    if (auto f = w.lock(); f && f->canvasModel) co_await f->canvasModel->updateViewStyle();
                    if (owner) owner->controls_->applied(value);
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
void paintMonitorMap(QPainter& p, const toolbar::MonitorMap& map, const QRectF& area, QColor current, QColor others) {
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
void paintMonitorNumber(QPainter& p, const QRectF& tile, const QString& text, QColor color, int pixelSize) {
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
void paintScreenWithNumber(QPainter& p, const QRectF& tile, const QString& number, QColor color) {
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
    DragPreview(QColor primary, QWidget* parent) : QWidget(parent), primary_(primary) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("toolbarDragPreview");
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = primary_;
        fill.setAlphaF(0.10f);
        QColor border = primary_;
        border.setAlphaF(0.55f);
        p.setPen(QPen(border, 1.5));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }

private:
    QColor primary_;
};

// The toolbars alive, by serial. Whatever may outlive a toolbar (its
// coroutines, the entry handlers they build, posted work and timers) carries
// its serial, a plain number, not a weak reference: with this compiler, weak
// references held in coroutine frames were released once too often, which
// freed a shared liveness token while it was in use.
std::set<std::uint64_t>& liveToolbars() {
    static std::set<std::uint64_t> live;
    return live;
}
std::uint64_t enlistToolbar() {
    static std::uint64_t next = 0;
    liveToolbars().insert(++next);
    return next;
}
bool toolbarLive(std::uint64_t serial) { return liveToolbars().count(serial) > 0; }

}  // namespace

// The floating toolbar: the bar of items and the handle, docked on one edge
// of the page it lies over.
class RemoteToolbar final : public QWidget {
public:
    RemoteToolbar(EngineContext& context, ToolbarEnv& env, RemoteToolbarArgs args, QWidget* parent);
    ~RemoteToolbar() override;

    void triggerAutoHide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // What outlives the toolbar (posted work, timers, coroutines, menu
    // handlers) checks this instead of holding a counted reference (see toolbarLive).
    const std::uint64_t serial_ = enlistToolbar();
    std::uint64_t menuRequest_ = 0;
    QPointer<IconTile> menuAnchor_;
    std::vector<std::function<void()>> unlisten_;
    std::shared_ptr<ResolutionFields> customResolution_;
    QPointer<IconTile> displayTile_;
};

RemoteToolbar::RemoteToolbar(EngineContext& context, ToolbarEnv& env, RemoteToolbarArgs args, QWidget* parent)
    : QWidget(parent), context_(context), env_(env), args_(std::move(args)), sessionId_(args_.ffi->sessionId()) {
    setObjectName("remoteToolbar");
    setAttribute(Qt::WA_TranslucentBackground);
    preview_ = new DragPreview(MyTheme::data(MyTheme::currentThemeMode(context_)).primary, parent);
    auto cache = context_.registry().find<ToolbarDockingCache>();
    if (!cache) {
        cache = std::make_shared<ToolbarDockingCache>();
        context_.registry().put<ToolbarDockingCache>(cache, {}, /*permanent=*/true);
    }
    std::weak_ptr<FFI> weak = args_.ffi;
    docking_ = std::make_shared<ToolbarDocking>(
        env_.core, env_.scheduler, *cache, sessionId_,
        [weak] {
            auto f = weak.lock();
            return f && f->ffiModel->pi->isSet.get();
        },
        env_.log);
    docking_->loadDragBounds();
    key_ = static_cast<int>(reinterpret_cast<std::uintptr_t>(this) & 0x7fffffff);
    if (args_.onEnterOrLeaveImageSetter) {
        args_.onEnterOrLeaveImageSetter(key_, [this, serial = serial_](bool entered) {
            // Copies of the callback may outlive the toolbar.
            if (!toolbarLive(serial)) return;
            if (entered) triggerAutoHide();
            cursorOverImage_ = entered;
        });
    }
    const bool force = docking_->restoreCached();
    auto watch = [this](auto& observable) {
        auto id = observable.listen([this] { scheduleRebuild(); });
        unlisten_.push_back([&observable, id] { observable.unlisten(id); });
    };
    watch(args_.state->initialized);
    watch(args_.state->hide);
    watch(args_.state->collapse);
    watch(args_.state->pinValue());
    watch(docking_->dockingReady);
    watch(docking_->edge);
    watch(docking_->fraction);
    watch(args_.ffi->ffiModel->pi->displaysCount);
    watch(context_.stateGlobal().fullscreen);
    if (auto current = shared_state::currentDisplay(context_.registry(), args_.id)) {
        // The monitor buttons and switches show the display in view.
        auto id = current->listen([this] { scheduleRebuild(); });
        unlisten_.push_back([current, id] { current->unlisten(id); });
    }
    unlisten_.push_back(listenToolbarCallItems(args_.ffi, [this] { scheduleRebuild(); }));
    if (args_.ffi->inputModel) {
        // Relative mouse mode holds the pointer in the image: no toolbar then.
        auto relative = args_.ffi->inputModel->relativeMouseMode;
        auto id = relative->listen([this] { scheduleRebuild(); });
        unlisten_.push_back([relative, id] { relative->unlisten(id); });
    }
    if (auto privacy = shared_state::privacyMode(context_.registry(), args_.id)) {
        // The holder outlives the toolbar only while the page lives; keep it for the unlisten.
        auto id = privacy->listen([this] { scheduleRebuild(); });
        unlisten_.push_back([privacy, id] { privacy->unlisten(id); });
    }
    // The peer's information is what a first synchronisation without a
    // remembered docking waits for: it tries again once that arrives.
    {
        auto& isSet = args_.ffi->ffiModel->pi->isSet;
        auto id = isSet.listen([this, force] {
            if (args_.ffi->closed || !args_.ffi->ffiModel->pi->isSet.get() || docking_->dockingReady.get()) return;
            env_.scheduler.post([this, serial = serial_, force] {
                if (toolbarLive(serial)) ui_engine::spawn(docking_->sync(force));
            });
        });
        unlisten_.push_back([&isSet, id] { isSet.unlisten(id); });
    }
    parent->installEventFilter(this);
    // After the first frame: the first synchronisation, then the stored state.
    env_.scheduler.post([this, serial = serial_, force] {
        if (!toolbarLive(serial)) return;
        ui_engine::spawn([](std::shared_ptr<ToolbarDocking> d, std::shared_ptr<ToolbarState> s, std::string sid,
                            ui_engine::Scheduler& scheduler, bool forced) -> QCoro::Task<> {
            co_await d->sync(forced);
            co_await s->init(sid, scheduler);
        }(docking_, args_.state, sessionId_, env_.scheduler, force));
    });
    rebuild();
}

RemoteToolbar::~RemoteToolbar() {
    liveToolbars().erase(serial_);
    // The automatic collapse must not fire into a toolbar that is gone.
    if (hideTimer_) env_.scheduler.cancel(*hideTimer_);
    for (auto& u : unlisten_) u();
    docking_->dispose();
    if (args_.onEnterOrLeaveImageCleaner) args_.onEnterOrLeaveImageCleaner(key_);
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    delete preview_.data();
}

void RemoteToolbar::scheduleRebuild() {
    // A closed session's late answers (the engine ending) build nothing more.
    if (rebuildPosted_ || args_.ffi->closed) return;
    rebuildPosted_ = true;
    env_.scheduler.post([this, serial = serial_] {
        if (!toolbarLive(serial)) return;
        rebuildPosted_ = false;
        rebuild();
    });
}

void RemoteToolbar::triggerAutoHide() {
    if (hideTimer_) env_.scheduler.cancel(*hideTimer_);
    hideTimer_ = env_.scheduler.call_after(std::chrono::seconds(5), [this, serial = serial_] {
        if (!toolbarLive(serial)) return;
        hideTimer_.reset();
        if (args_.state->pin()) return;
        // Only the shown state collapses: the stored option stays, so the next tab shows it again.
        if (!args_.state->collapse.get() && cursorOverImage_ && !docking_->dragging.get()) args_.state->collapse.set(true);
    });
}

bool RemoteToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void RemoteToolbar::rebuild() {
    auto& state = *args_.state;
    const bool relative = args_.ffi->inputModel && args_.ffi->inputModel->relativeMouseMode->get();
    const bool shown = state.initialized.get() && docking_->dockingReady.get() && !state.hide.get() && !relative;
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    delete layout();
    if (!shown) {
        hide();
        return;
    }
    const ToolbarEdge edge = docking_->edge.get();
    const bool horizontal = remote_toolbar::isHorizontal(edge);
    content_ = new QWidget(this);
    // Across the edge: the bar, and the handle on the side facing the page's middle.
    auto* group = new QBoxLayout(horizontal ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, content_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    const bool handleFirst = edge == ToolbarEdge::bottom || edge == ToolbarEdge::right;
    const bool collapsed = state.collapse.get();
    QWidget* handle = buildHandle(horizontal);
    QWidget* bar = collapsed ? nullptr : buildBar(horizontal);
    const Qt::Alignment across = horizontal ? Qt::AlignHCenter : Qt::AlignVCenter;
    if (handleFirst) group->addWidget(handle, 0, across);
    if (bar) group->addWidget(bar, 0, across);
    if (!handleFirst) group->addWidget(handle, 0, across);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);
    // Children made after the toolbar was shown are not shown with it.
    content_->show();
    if (!collapsed && !docking_->dragging.get()) triggerAutoHide();
    show();
    raise();
    const QSizeF size(sizeHint());
    if (!docking_->dragging.get() && docking_->toolbarSize.get() != std::optional<QSizeF>(size)) docking_->toolbarSize.set(size);
    place();
}

void RemoteToolbar::place() {
    if (isHidden() || docking_->dragging.get()) return;
    const QSizeF size = sizeHint();
    resize(size.toSize());
    move(remote_toolbar::toolbarOffsetForEdge(docking_->edge.get(), viewport(), size, docking_->fraction.get()).toPoint());
}

IconTile* RemoteToolbar::tile(const char* svg, const char* tooltip, std::function<void(IconTile*)> onPressed, QWidget* parent) {
    return new IconTile(svg, qs(env_.translate(tooltip)), QColor::fromRgba(kAccent), QColor::fromRgba(kAccentHover),
                        std::move(onPressed), parent, 32, 32, tileXMargin(), tileYMargin());
}

QWidget* RemoteToolbar::buildBar(bool horizontal) {
    barHorizontal_ = horizontal;
    const auto& theme = MyTheme::data(MyTheme::currentThemeMode(context_));
    auto* bar = new QFrame(content_);
    bar->setObjectName("remoteToolbarBar");
    bar->setStyleSheet(QString("#remoteToolbarBar { background: %1; border: 1px solid %2; border-radius: 4px; }")
                           .arg(theme.menuBarBackground.name(QColor::HexArgb), theme.color.border.name(QColor::HexArgb)));
    auto* layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, bar);
    layout->setContentsMargins(horizontal ? 4 : 0, horizontal ? 0 : 4, horizontal ? 4 : 0, horizontal ? 0 : 4);
    layout->setSpacing(0);
    ToolbarItemFacts facts;
    facts.monitorSwitchAllowed = toolbar::monitorSwitchAllowed(env_, *args_.ffi);
    facts.displayCount = args_.ffi->ffiModel->pi->displaysCount.get();
    facts.mainToolbarMonitorSwitch = env_.core.mainGetLocalOption("allow-monitor-switch-main-toolbar") == "Y";
    facts.remoteDesktop = args_.ffi->connType == ConnType::defaultConn;
    for (ToolbarItem item : toolbarItems(facts)) addItem(layout, item);
    return bar;
}

void RemoteToolbar::addItem(QBoxLayout* layout, ToolbarItem item) {
    QWidget* parent = layout->parentWidget();
    switch (item) {
        case ToolbarItem::pin: {
            const bool pinned = args_.state->pin();
            auto* pin = new IconTile(":/assets/pin.svg", qs(env_.translate(pinned ? "Unpin Toolbar" : "Pin Toolbar")),
                                     QColor::fromRgba(pinned ? kAccent : kInactive), QColor::fromRgba(pinned ? kAccentHover : kInactiveHover),
                                     [state = args_.state](IconTile*) { ui_engine::spawn(state->switchPin()); }, parent, 32, 32,
                                     tileXMargin(), tileYMargin());
            pin->setObjectName(pinned ? "toolbarPinned" : "toolbarPin");
            layout->addWidget(pin);
            break;
        }
        case ToolbarItem::mainMonitorSwitch: {
            const auto cycle = toolbar::monitorCycleOf(*args_.ffi->ffiModel->pi);
            if (cycle.total < 2) break;
            auto* t = tile(":/assets/display_switch.svg", "Switch display",
                           [this](IconTile*) { toolbar::monitorCycleNext(env_, args_.ffi); }, parent);
            t->setObjectName("mainMonitorSwitch");
            t->setToolTip(common::plainToolTip(qs(cycle.tooltip(env_.translate))));
            const QString label = qs(cycle.label());
            t->overlay = [label](QPainter& p, const QRectF& r) { paintMonitorNumber(p, r, label, Qt::black, 11); };
            layout->addWidget(t);
            break;
        }
        case ToolbarItem::mobileActions:
        case ToolbarItem::voiceCall:
        case ToolbarItem::recording:
            // Placed, but drawn only for Android peers, a call, or recording allowed or in progress.
            if (auto call = toolbarCallTile(item, env_, cmCore(context_), args_.ffi)) {
                layout->addWidget(new IconTile(qs(call->svg), qs(env_.translate(call->tooltip)), QColor::fromRgba(call->color),
                                               QColor::fromRgba(call->hover),
                                               [this, press = call->press, menu = call->menu](IconTile* at) {
                                                   if (menu) openMenu(at, menu);
                                                   else if (press) press();
                                               },
                                               parent, 32, 32, tileXMargin(), tileYMargin()));
            }
            break;
        case ToolbarItem::monitors:
            addMonitorMenu(layout);
            break;
        case ToolbarItem::controlActions:
            layout->addWidget(tile(":/assets/actions.svg", "Control Actions", [this](IconTile* t) {
                openMenu(t, [this]() -> QCoro::Task<MenuEntries> {
                    co_return textEntries(toolbar::toolbarControls(env_, args_.id, args_.ffi));
                });
            }, parent));
            break;
        case ToolbarItem::displaySettings:
            displayTile_ = tile(":/assets/display.svg", "Display Settings",
                                [this](IconTile* t) { openMenu(t, [this] { return displayMenu(); }); }, parent);
            layout->addWidget(displayTile_);
            break;
        case ToolbarItem::keyboard:
            if (!args_.ffi->ffiModel->keyboard()) break;
            layout->addWidget(tile(":/assets/keyboard.svg", "Keyboard Settings",
                                   [this](IconTile* t) { openMenu(t, [this] { return keyboardMenu(); }); }, parent));
            break;
        case ToolbarItem::chat:
            layout->addWidget(tile(":/assets/chat.svg", "Chat", [this](IconTile* t) {
                QPointer<IconTile> anchor(t);
                openMenu(t, [this, anchor] { return chatMenu(anchor); });
            }, parent));
            break;
        case ToolbarItem::close: {
            auto ffi = args_.ffi;
            layout->addWidget(new IconTile(":/assets/close_session.svg", qs(env_.translate("Close")), QColor::fromRgba(kDanger),
                                           QColor::fromRgba(kDangerHover),
                                           [&env = env_, ffi](IconTile*) { ui_engine::spawn(toolbar::closeSession(env, ffi)); }, parent, 32, 32,
                                           tileXMargin(), tileYMargin()));
            break;
        }
    }
}

QWidget* RemoteToolbar::buildHandle(bool horizontal) {
    const auto& theme = MyTheme::data(MyTheme::currentThemeMode(context_));
    const ToolbarEdge edge = docking_->edge.get();
    auto* handle = new QFrame(content_);
    handle->setObjectName("remoteToolbarHandle");
    // Rounded on the side facing the page.
    const char* corners = edge == ToolbarEdge::top      ? "border-bottom-left-radius: 5px; border-bottom-right-radius: 5px;"
                          : edge == ToolbarEdge::right  ? "border-top-left-radius: 5px; border-bottom-left-radius: 5px;"
                          : edge == ToolbarEdge::bottom ? "border-top-left-radius: 5px; border-top-right-radius: 5px;"
                                                        : "border-top-right-radius: 5px; border-bottom-right-radius: 5px;";
    handle->setStyleSheet(QString("#remoteToolbarHandle { background: %1; border: 1px solid %2; %3 }")
                              .arg(theme.menuBarBackground.name(QColor::HexArgb), theme.color.border.name(QColor::HexArgb), corners));
    auto* layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, handle);
    layout->setContentsMargins(horizontal ? 4 : 0, horizontal ? 0 : 4, horizontal ? 4 : 0, horizontal ? 0 : 4);
    layout->setSpacing(2);
    auto* grip = new Grip(horizontal, theme.color.dragIndicator, handle);
    grip->setObjectName("remoteToolbarGrip");
    grip->onPress = [this](QMouseEvent* e) {
        docking_->pointerDown(QPointF(parentWidget()->mapFromGlobal(e->globalPosition().toPoint())));
    };
    grip->onMove = [this](QMouseEvent* e) {
        if (!(e->buttons() & Qt::LeftButton)) return;
        const QPointF at(parentWidget()->mapFromGlobal(e->globalPosition().toPoint()));
        if (!docking_->dragging.get()) docking_->dragStart(viewport());
        docking_->dragUpdate(at, viewport());
        const auto pe = docking_->previewEdge.get();
        const auto pf = docking_->previewFraction.get();
        if (pe && pf && preview_) {
            const QSizeF box = remote_toolbar::toolbarSizeForEdge(*pe, docking_->toolbarSize.get());
            preview_->setGeometry(QRectF(remote_toolbar::toolbarOffsetForEdge(*pe, viewport(), box, *pf), box).toRect());
            preview_->show();
            preview_->raise();
        }
        // The dragged toolbar follows the pointer; the box shows where it lands.
        QPoint moved = at.toPoint() - QPoint(width() / 2, height() / 2);
        if (!docking_->allowMultiEdge.get()) moved.setY(pos().y());
        move(moved);
        raise();
    };
    grip->onRelease = [this](QMouseEvent*) {
        if (!docking_->dragging.get()) return;
        if (preview_) preview_->hide();
        docking_->dragEnd();
        scheduleRebuild();
    };
    layout->addWidget(grip);
    if (args_.state->collapse.get() && toolbar::showMinimizedMonitorSwitch(env_, *args_.ffi)) {
        // The collapsed toolbar still switches displays.
        const auto cycle = toolbar::monitorCycleOf(*args_.ffi->ffiModel->pi);
        layout->addWidget(new MinimizedMonitorSwitchButton(qs(cycle.tooltip(env_.translate)), qs(cycle.label()),
                                                           [this] { toolbar::monitorCycleNext(env_, args_.ffi); }, handle));
    }
    const bool full = context_.stateGlobal().fullscreen.get();
    QColor hover = QColor::fromRgba(kAccent);
    hover.setAlphaF(0.15f);
    auto* fullscreen = new IconTile(full ? ":/assets/exit_fullscreen.svg" : ":/assets/fullscreen.svg",
                                    qs(env_.translate(full ? "Exit Fullscreen" : "Fullscreen")), Qt::transparent, hover,
                                    [this](IconTile*) { setFullscreen(!context_.stateGlobal().fullscreen.get()); }, handle, 20, 20, 0, 0);
    layout->addWidget(fullscreen);
    const bool collapsed = args_.state->collapse.get();
    // The arrow points towards the edge while expanded and away from it while collapsed.
    ToolbarEdge towards = edge;
    if (collapsed) {
        towards = edge == ToolbarEdge::top      ? ToolbarEdge::bottom
                  : edge == ToolbarEdge::bottom ? ToolbarEdge::top
                  : edge == ToolbarEdge::left   ? ToolbarEdge::right
                                                : ToolbarEdge::left;
    }
    auto* toggle = new IconTile(qs(":/assets/arrow_" + remote_toolbar::edgeText(towards) + ".svg"),
                                qs(env_.translate(collapsed ? "Show Toolbar" : "Hide Toolbar")), Qt::transparent, hover,
                                [this](IconTile*) { args_.state->switchCollapse(sessionId_); }, handle, 20, 20, 0, 0);
    toggle->setObjectName("toolbarCollapseToggle");
    layout->addWidget(toggle);
    handle->setFixedSize(horizontal ? QSize(layout->sizeHint().width(), 20) : QSize(20, layout->sizeHint().height()));
    return handle;
}

std::function<void()> RemoteToolbar::dismissThen(std::function<void()> action) {
    std::weak_ptr<FFI> weak = args_.ffi;
    return [weak, action = std::move(action)] {
        // The peer sees the pointer where it was before the menu took it.
        if (auto f = weak.lock(); f && f->inputModel) f->inputModel->refreshMousePos();
        if (action) action();
    };
}

MenuEntries RemoteToolbar::textEntries(const std::vector<TTextMenu>& list, int indent) {
    MenuEntries entries;
    for (const auto& e : list) {
        if (e.divider) {
            entries.push_back(std::make_shared<MenuEntryDivider>());
            continue;
        }
        QString label = e.child;
        if (e.actionId) {
            const QString shortcut = shortcutTextFor(context_, args_.ffi, *e.actionId);
            if (!shortcut.isEmpty()) label += "    " + shortcut;
        }
        MenuEntryButton::LabelBuilder labelBuilder = MenuEntryButton::textLabel(label.toStdString());
        if (e.trailingIcon) {
            // The label, then the icon at the row's end.
            labelBuilder = [text = labelBuilder, icon = e.trailingIcon](const MenuTextStyle& style) -> QWidget* {
                auto* row = new QWidget;
                auto* layout = new QHBoxLayout(row);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(text(style), 1);
                layout->addWidget(icon(row));
                return row;
            };
        }
        auto entry = std::make_shared<MenuEntryButton>(labelBuilder, e.onPressed ? dismissThen(e.onPressed) : std::function<void()>(),
                                                       QMargins(16 + indent, 0, 16, 0), true);
        if (!e.onPressed) entry->enabled = observableBool(false);
        entries.push_back(entry);
    }
    return entries;
}

MenuEntries RemoteToolbar::toggleEntries(const std::vector<TToggleMenu>& list, int indent) {
    MenuEntries entries;
    for (const auto& e : list) {
        auto value = observableBool(e.value);
        auto handler = e.onChanged;
        auto dismiss = dismissThen({});
        entries.push_back(std::make_shared<MenuEntrySwitchSync>(
            [handler, value, dismiss](bool v) -> QCoro::Task<> {
                dismiss();
                if (handler) handler(v);
                value->set(v);
                co_return;
            },
            value, e.child.toStdString(), true, observableBool(static_cast<bool>(handler)), QMargins(16 + indent, 0, 16, 0)));
    }
    return entries;
}

MenuEntries RemoteToolbar::radioEntries(const std::vector<TRadioMenu>& list, std::function<bool(const TRadioMenu&)> keepOpen) {
    MenuEntries entries;
    for (const auto& e : list) {
        auto handler = e.onChanged;
        const std::string value = e.value;
        const bool open = keepOpen && keepOpen(e);
        std::function<void()> action;
        if (handler) {
            action = [handler, value] { handler(value); };
            if (!open) action = dismissThen(action);
        }
        auto entry = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel((radioMark(e.value == e.groupValue) + e.child).toStdString()),
                                                       action, QMargins(16, 0, 16, 0), !open);
        if (!handler) entry->enabled = observableBool(false);
        entries.push_back(entry);
    }
    return entries;
}

void RemoteToolbar::openMenu(IconTile* anchor, std::function<QCoro::Task<MenuEntries>()> build) {
    // The frame holds plain numbers only; the anchor is kept by the toolbar.
    menuAnchor_ = anchor;
    ui_engine::spawn([](RemoteToolbar* self, std::uint64_t serial, std::uint64_t request,
                        std::function<QCoro::Task<MenuEntries>()> make) -> QCoro::Task<> {
        MenuEntries entries = co_await make();
        if (!toolbarLive(serial) || request != self->menuRequest_ || entries.empty()) co_return;
        IconTile* button = self->menuAnchor_.data();
        if (!button) co_return;
        QWidget* window = button->window();
        const MenuContext menu = MenuContext::of(self->context_, window);
        MenuConfig config;
        config.accentColor = MyTheme::data(MyTheme::currentThemeMode(self->context_)).primary;
        config.itemHeight = 28;
        ShowMenuOptions options;
        options.elevation = 8;
        showMenu(menu, buildMenuItems(entries, menu, config),
                 RelativeRect::fromGlobalPoint(window, button->mapToGlobal(QPoint(2, button->height()))), options);
    }(this, serial_, ++menuRequest_, std::move(build)));
}

std::vector<QWidget*> RemoteToolbar::monitorButtons(bool menuMode, QWidget* parent, std::function<void()> dismiss) {
    std::vector<QWidget*> out;
    const auto& pi = *args_.ffi->ffiModel->pi;
    const auto map = toolbar::monitorMap(pi);
    for (int index : toolbar::monitorButtonIndexes(pi)) {
        const bool selected = index == pi.currentDisplay;
        std::function<void(IconTile*)> press = [this, index, menuMode, dismiss](IconTile*) {
            if (menuMode) {
                if (auto f = args_.ffi; f->inputModel) f->inputModel->refreshMousePos();
            }
            toolbar::chooseMonitor(env_, args_.ffi, index, menuMode);
            // The menu goes after the press has been handled: the button is part of it.
            if (dismiss) env_.scheduler.post(dismiss);
        };
        int width = index == -1 && map ? static_cast<int>(std::ceil(map->width)) : 32;
        int height = 32;
        const int hMargin = menuMode ? 6 : tileXMargin();
        const int vMargin = menuMode ? 12 : tileYMargin();
        // On a side edge the bar's buttons are turned: a quarter on the left, three on the right.
        const int turns = menuMode ? 0 : sideTurns();
        if (turns % 2 != 0) std::swap(width, height);
        std::string tooltip;
        if (menuMode) {
            tooltip = index == -1 ? env_.translate("All monitors") : "#" + std::to_string(index + 1) + " " + env_.translate("monitor");
        }
        auto* b = new IconTile(":/assets/screen.svg", qs(tooltip), QColor::fromRgba(selected ? kAccent : kInactive),
                               QColor::fromRgba(selected ? kAccentHover : kInactiveHover), press, parent, width, height, hMargin, vMargin);
        b->quarterTurns = turns;
        b->setObjectName(index == -1 ? "allMonitors" : QString("monitor%1").arg(index + 1));
        if (index == -1) {
            if (map) {
                b->paintIcon = [map = *map](QPainter& p, const QRectF& r) {
                    paintMonitorMap(p, map, r, QColor::fromRgba(kAccent), QColor::fromRgba(kInactive));
                };
            }
        } else {
            const QString number = QString::number(index + 1);
            const QColor color = QColor::fromRgba(selected ? kAccent : kInactive);
            b->paintIcon = [number, color](QPainter& p, const QRectF& r) { paintScreenWithNumber(p, r, number, color); };
        }
        out.push_back(b);
    }
    return out;
}

void RemoteToolbar::addMonitorMenu(QBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    if (env_.core.mainGetUserDefaultOption("show_monitors_toolbar") == "Y") {
        // Toolbar mode: the buttons stand in the bar, along its direction.
        for (QWidget* b : monitorButtons(false, parent)) layout->addWidget(b);
        return;
    }
    const auto map = toolbar::monitorMap(*args_.ffi->ffiModel->pi);
    int width = map ? static_cast<int>(std::ceil(map->width)) : 32;
    int height = 32;
    const int turns = sideTurns();
    if (turns % 2 != 0) std::swap(width, height);
    auto* t = new IconTile(":/assets/screen.svg", qs(env_.translate("Select Monitor")), QColor::fromRgba(kAccent),
                           QColor::fromRgba(kAccentHover), [this](IconTile* at) {
                               openMenu(at, [this]() -> QCoro::Task<MenuEntries> { co_return monitorsMenu(); });
                           },
                           parent, width, height, tileXMargin(), tileYMargin());
    t->quarterTurns = turns;
    t->setObjectName("selectMonitor");
    if (map) {
        QColor others(Qt::black);
        others.setAlphaF(0.38f);
        t->paintIcon = [map = *map, others](QPainter& p, const QRectF& r) {
            paintMonitorMap(p, map, r, others, others);
        };
    }
    layout->addWidget(t);
}

MenuEntries RemoteToolbar::monitorsMenu() {
    MenuEntries entries;
    entries.push_back(std::make_shared<MonitorRowEntry>([this, serial = serial_] {
        return monitorButtons(true, nullptr, [this, serial] {
            if (!toolbarLive(serial)) return;
            auto& navigator = PopupMenuNavigator::of(context_);
            if (navigator.canPop()) navigator.pop();
        });
    }));
    if (auto individual = toolbar::monitorIndividualWindowsEntry(env_, args_.ffi)) {
        entries.push_back(std::make_shared<MenuEntryDivider>());
        for (auto& e : toggleEntries({*individual})) entries.push_back(e);
    }
    return entries;
}

QCoro::Task<MenuEntries> RemoteToolbar::chatMenu(QPointer<IconTile> anchor) {
    MenuEntries entries;
    auto ffi = args_.ffi;
    const std::string peer = args_.id;
    entries.push_back(std::make_shared<MenuEntryButton>(
        MenuEntryButton::textLabel(env_.translate("Text chat")), dismissThen([ffi, peer, anchor] {
            if (!ffi->chatModel) return;
            std::optional<ChatPoint> at;
            if (anchor) {
                const QPoint g = anchor->mapToGlobal(QPoint(0, 0));
                at = ChatPoint{static_cast<double>(g.x()), static_cast<double>(g.y() + 12)};
            }
            ffi->chatModel->changeCurrentKey(MessageKey{peer, ChatModel::clientModeID});
            ffi->chatModel->toggleChatOverlay(at);
        }),
        QMargins(16, 0, 16, 0), true));
    entries.push_back(std::make_shared<MenuEntryButton>(
        MenuEntryButton::textLabel(env_.translate("Voice call")),
        dismissThen([this] { ui_engine::spawn(env_.core.sessionRequestVoiceCall(sessionId_)); }), QMargins(16, 0, 16, 0), true));
    co_return entries;
}

QCoro::Task<MenuEntries> RemoteToolbar::keyboardMenu() {
    const std::uint64_t serial = serial_;
    const auto menu = co_await toolbar::toolbarKeyboardMenu(env_, args_.id, args_.ffi);
    if (!toolbarLive(serial)) co_return MenuEntries{};
    MenuEntries entries = radioEntries(menu.modes);
    auto append = [&entries](MenuEntries more) {
        for (auto& e : more) entries.push_back(std::move(e));
    };
    auto divider = [&entries] { entries.push_back(std::make_shared<MenuEntryDivider>()); };
    if (menu.layoutType) {
        divider();
        append(textEntries({*menu.layoutType}));
    }
    if (!menu.inputSources.empty()) {
        divider();
        append(radioEntries(menu.inputSources));
    }
    divider();
    append(toggleEntries({menu.viewMode}));
    if (menu.showMyCursor) append(toggleEntries({*menu.showMyCursor}, 26));
    divider();
    if (!menu.toggles.empty()) {
        append(toggleEntries(menu.toggles));
        divider();
    }
    if (menu.trackpadSpeed) append(textEntries({*menu.trackpadSpeed}, 26));
    if (!menu.androidKeys.empty()) {
        divider();
        append(textEntries(menu.androidKeys));
    }
    // No divider closes the menu.
    while (!entries.empty() && std::dynamic_pointer_cast<MenuEntryDivider>(entries.back())) entries.pop_back();
    co_return entries;
}

void RemoteToolbar::changeResolution(int width, int height) {
    const int display = args_.ffi->ffiModel->pi->currentDisplay;
    if (display == -1) return;
    ui_engine::spawn([](RemoteToolbar* self, std::uint64_t serial, int d, int w, int h) -> QCoro::Task<> {
        ToolbarEnv& env = self->env_;
        (void)co_await env.core.sessionChangeResolution(self->sessionId_, d, w, h);
        if (!toolbarLive(serial)) co_return;
        // Once the peer has switched, the window is fitted to the new size.
        co_await ui_engine::sleep_for(env.scheduler, std::chrono::seconds(3));
        if (!toolbarLive(serial) || !self->adjustor_) co_return;
        const auto& rect = self->args_.ffi->ffiModel->rect;
        if (!rect || static_cast<int>(rect->width()) != w || static_cast<int>(rect->height()) != h) co_return;
        const bool adjustable = co_await self->adjustor_->isWindowCanBeAdjusted();
        if (!toolbarLive(serial) || !adjustable || self->context_.stateGlobal().fullscreen.get()) co_return;
        const auto maximized = co_await self->adjustor_->isWindowMaximized();
        if (!toolbarLive(serial) || maximized == std::optional<bool>(true)) co_return;
        co_await self->adjustor_->doAdjustWindow();
    }(this, serial_, display, width, height));
}

MenuEntries RemoteToolbar::resolutionsMenu() {
    MenuEntries entries;
    auto ffi = args_.ffi;
    const auto& pi = *ffi->ffiModel->pi;
    ResolutionFacts facts;
    facts.keyboard = ffi->ffiModel->keyboard();
    facts.currentDisplay = pi.currentDisplay;
    facts.supported = pi.resolutions;
    facts.display = pi.tryGetDisplayIfNotAllDisplay();
    facts.isOriginalResolutionSet = ffi->ffiModel->isOriginalResolutionSet();
    facts.isOriginalResolution = ffi->ffiModel->isOriginalResolution();
    facts.isVirtualDisplay = ffi->ffiModel->isVirtualDisplayResolution();
    facts.rect = ffi->ffiModel->rect;
    facts.displayScale = pi.scaleOfDisplay(pi.currentDisplay);
    std::string error;
    const std::string mainDisplay = env_.core.mainGetMainDisplay();
    facts.local = parseMainDisplay(mainDisplay, &error);
    if (!error.empty()) env_.log("Failed to decode " + mainDisplay + ", " + error);
    facts.lastGroupValue = context_.stateGlobal().getLastResolutionGroupValue(args_.id, pi.currentDisplay);
    const ResolutionMenuModel model = buildResolutionMenu(facts);
    if (!model.shown) return entries;
    if (!customResolution_) {
        customResolution_ = std::make_shared<ResolutionFields>();
        if (facts.rect) *customResolution_ = {std::to_string(model.scaled.width), std::to_string(model.scaled.height)};
    }
    const std::string peer = args_.id;
    const int display = pi.currentDisplay;
    auto fields = customResolution_;
    auto onChanged = [this, facts, peer, display, fields](const std::string& value) {
        context_.stateGlobal().setLastResolutionGroupValue(peer, display, value);
        if (auto r = resolutionForChoice(value, fields->first, fields->second, facts)) changeResolution(r->width, r->height);
    };
    MenuEntries children;
    auto action = [&](const std::string& label, std::function<void()> run) {
        children.push_back(std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(label), dismissThen(std::move(run)),
                                                             QMargins(16, 0, 16, 0), true));
    };
    if (model.original) {
        const Resolution r = *model.original;
        action(env_.translate("resolution_original_tip") + " " + resolutionValue(r), [this, r] { changeResolution(r.width, r.height); });
    }
    if (model.fitLocal) {
        action(env_.translate("resolution_fit_local_tip") + " " + resolutionValue(*model.fitLocal), [this, facts] {
            if (auto best = bestFitResolution(facts)) changeResolution(best->width, best->height);
        });
    }
    if (model.custom) {
        children.push_back(std::make_shared<CustomResolutionEntry>(radioMark(model.groupValue == "custom") +
                                                                       qs(env_.translate("resolution_custom_tip")),
                                                                   fields, [onChanged] { onChanged("custom"); }));
    }
    if (model.original || model.fitLocal || model.custom) children.push_back(std::make_shared<MenuEntryDivider>());
    std::vector<TRadioMenu> radios;
    for (const auto& r : model.list) {
        radios.push_back(TRadioMenu{qs(resolutionValue(r)), resolutionValue(r), model.groupValue,
                                    [onChanged](std::optional<std::string> v) {
                                        if (v) onChanged(*v);
                                    },
                                    std::nullopt});
    }
    for (auto& e : radioEntries(radios)) children.push_back(e);
    entries.push_back(std::make_shared<MenuEntrySubMenu>(env_.translate("Resolution"), std::move(children), QMargins(16, 0, 8, 0)));
    return entries;
}

MenuEntries RemoteToolbar::virtualDisplayMenu() {
    MenuEntries entries;
    const auto vd = toolbar::getVirtualDisplayMenuChildren(env_, args_.ffi);
    if (vd.kind == toolbar::VirtualDisplayMenu::Kind::none) return entries;
    MenuEntries children;
    auto button = [&](const std::string& label, std::function<void()> run, bool dismiss) {
        auto e = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(label), run ? dismissThen(run) : std::function<void()>(),
                                                   QMargins(16, 0, 16, 0), dismiss);
        if (!run) e->enabled = observableBool(false);
        children.push_back(e);
    };
    if (vd.kind == toolbar::VirtualDisplayMenu::Kind::own) {
        children = toggleEntries(vd.displays);
    } else {
        button("\u2212", vd.onMinus, true);
        button(std::to_string(vd.count), {}, false);
        button("+", vd.onPlus, true);
    }
    children.push_back(std::make_shared<MenuEntryDivider>());
    button(vd.plugOutAllLabel.toStdString(), vd.plugOutAll, true);
    entries.push_back(std::make_shared<MenuEntrySubMenu>(env_.translate("Virtual display"), std::move(children), QMargins(16, 0, 8, 0)));
    return entries;
}


QCoro::Task<MenuEntries> RemoteToolbar::displayMenu() {
    const std::uint64_t serial = serial_;
    auto ffi = args_.ffi;
    const bool desktop = ffi->connType == ConnType::defaultConn;
    if (!adjustor_) adjustor_ = std::make_unique<ScreenAdjustor>(context_, env_.core, ffi, this, [this] { setFullscreen(false); });
    MenuEntries entries;
    auto append = [&entries](MenuEntries more) {
        for (auto& e : more) entries.push_back(std::move(e));
    };
    const bool adjustable = co_await adjustor_->isWindowCanBeAdjusted();
    if (!toolbarLive(serial)) co_return MenuEntries{};
    if (adjustable) {
        entries.push_back(std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(env_.translate("Adjust Window")),
                                                            dismissThen([this] { ui_engine::spawn(adjustor_->doAdjustWindow()); }),
                                                            QMargins(16, 0, 16, 0), true));
        entries.push_back(std::make_shared<MenuEntryDivider>());
    }
    auto styles = co_await toolbar::toolbarViewStyle(env_, ffi);
    if (!toolbarLive(serial)) co_return MenuEntries{};
    const std::string style = styles.empty() ? std::string() : styles.front().groupValue;
    // Choosing "custom" from another style keeps the menu open and builds it
    // again, so the custom scale row shows at once.
    for (auto& e : styles) {
        if (e.value != "custom" || style == "custom" || !e.onChanged) continue;
        e.onChanged = [this, serial, chosen = e.onChanged](std::optional<std::string> value) {
            chosen(value);
            if (toolbarLive(serial)) reopenDisplayMenu();
        };
    }
    append(radioEntries(styles, [style](const TRadioMenu& e) { return e.value == "custom" && style != "custom"; }));
    entries.push_back(std::make_shared<MenuEntryDivider>());
    if (style == "custom") {
        entries.push_back(std::make_shared<CustomScaleEntry>(env_, ffi));
        entries.push_back(std::make_shared<MenuEntryDivider>());
    }
    // The menu shows the new scroll choice: it is built again under its button.
    const auto scroll = co_await toolbar::toolbarScrollStyle(env_, ffi, [this, serial] {
        if (toolbarLive(serial)) reopenDisplayMenu();
    });
    if (!toolbarLive(serial)) co_return MenuEntries{};
    if (scroll.visible) {
        std::vector<std::string> staysOpen;
        for (std::size_t i = 0; i < scroll.styles.size(); ++i) {
            if (!scroll.closesMenu[i]) staysOpen.push_back(scroll.styles[i].value);
        }
        append(radioEntries(scroll.styles, [staysOpen](const TRadioMenu& e) {
            return std::find(staysOpen.begin(), staysOpen.end(), e.value) != staysOpen.end();
        }));
        if (scroll.edgeThickness) entries.push_back(std::make_shared<ThicknessEntry>(*scroll.edgeThickness, scroll.onThickness));
        entries.push_back(std::make_shared<MenuEntryDivider>());
    }
    auto quality = co_await toolbar::toolbarImageQuality(env_, args_.id, ffi);
    if (!toolbarLive(serial)) co_return MenuEntries{};
    entries.push_back(std::make_shared<MenuEntrySubMenu>(env_.translate("Image Quality"), radioEntries(quality), QMargins(16, 0, 8, 0)));
    auto codecs = co_await toolbar::toolbarCodec(env_, ffi);
    if (!toolbarLive(serial)) co_return MenuEntries{};
    if (!codecs.empty())
        entries.push_back(std::make_shared<MenuEntrySubMenu>(env_.translate("Codec"), radioEntries(codecs), QMargins(16, 0, 8, 0)));
    if (desktop) {
        append(resolutionsMenu());
        append(virtualDisplayMenu());
        auto cursor = co_await toolbar::toolbarCursor(env_, args_.id, ffi);
        if (!toolbarLive(serial)) co_return MenuEntries{};
        if (!cursor.empty()) {
            entries.push_back(std::make_shared<MenuEntryDivider>());
            append(toggleEntries(cursor));
        }
    }
    entries.push_back(std::make_shared<MenuEntryDivider>());
    auto toggles = co_await toolbar::toolbarDisplayToggle(env_, args_.id, ffi);
    if (!toolbarLive(serial)) co_return MenuEntries{};
    append(toggleEntries(toggles));
    const auto privacy = shared_state::privacyMode(context_.registry(), args_.id);
    const bool privacyOn = privacy && !privacy->get().empty();
    if (desktop && (privacyOn || (ffi->ffiModel->pi->privacyModeFeature && ffi->ffiModel->keyboard()))) {
        auto list = toolbar::toolbarPrivacyMode(env_, ffi);
        if (list.size() == 1) {
            append(toggleEntries(list));
        } else if (list.size() > 1) {
            entries.push_back(std::make_shared<MenuEntryDivider>());
            entries.push_back(std::make_shared<MenuEntrySubMenu>(env_.translate("Privacy mode"), toggleEntries(list), QMargins(16, 0, 8, 0)));
        }
    }
    co_return entries;
}

// The open menu is replaced on a later loop turn: the entry whose handler
// asks for it belongs to that menu and is still running.
void RemoteToolbar::reopenDisplayMenu() {
    env_.scheduler.post([this, serial = serial_] {
        if (!toolbarLive(serial)) return;
        auto& navigator = PopupMenuNavigator::of(context_);
        if (navigator.canPop()) navigator.pop();
        if (displayTile_) openMenu(displayTile_, [this] { return displayMenu(); });
    });
}

QWidget* createRemoteToolbar(EngineContext& context, RemoteToolbarArgs args, QWidget* parent) {
    if (!args.ffi || !args.state || !parent || !args.ffi->ffiModel) return nullptr;
    ToolbarEnv* env = toolbarEnvOf(context);
    if (!env) return nullptr;
    return new RemoteToolbar(context, *env, std::move(args), parent);
}

}  // namespace app
