#include "desktop/widgets/popup_menu.h"

#include <cstdio>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include "common/bridge_frame_core.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "generated_bridge/kestrova_impl.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

// Keeps an observable alive for a widget and redraws the widget on its changes.
template <typename T>
class Watch final : public QObject {
public:
    Watch(QObject* owner, std::shared_ptr<ui_engine::Observable<T>> value, std::function<void()> onChange)
        : QObject(owner), value_(std::move(value)) {
        id_ = value_->listen(std::move(onChange));
    }
    ~Watch() override { value_->unlisten(id_); }

private:
    std::shared_ptr<ui_engine::Observable<T>> value_;
    ui_engine::ListenerId id_ = 0;
};

template <typename T>
void watch(QObject* owner, std::shared_ptr<ui_engine::Observable<T>> value, std::function<void()> onChange) {
    new Watch<T>(owner, std::move(value), std::move(onChange));
}

// A box exactly `height` high holding `child` at the start, inside `padding`.
QWidget* rowBox(QWidget* child, double height, const std::optional<QMargins>& padding) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(padding.value_or(QMargins()));
    layout->setSpacing(0);
    // Content at the start; a row that fills the width (a switch) reaches the end.
    if (child) layout->addWidget(child, 1, Qt::AlignVCenter);
    box->setFixedHeight(static_cast<int>(height));
    return box;
}

constexpr int kSwitchGap = 12;

// The entry's width when the menu fixes one, and its highlight.
QWidget* widthBox(FlatTextButton* child, const MenuConfig& config) {
    if (config.entryWidth) child->setFixedWidth(static_cast<int>(*config.entryWidth));
    if (config.highlightColor) child->setHoverColor(*config.highlightColor);
    return child;
}

// An arrow or other glyph drawn in the colour of an observable state.
class GlyphView final : public QWidget {
public:
    GlyphView(TabbarGlyph glyph, int size, std::function<QColor()> color)
        : glyph_(glyph), color_(std::move(color)) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintTabbarGlyph(p, glyph_, QRectF(rect()), color_());
    }

private:
    TabbarGlyph glyph_;
    std::function<QColor()> color_;
};

void logFailure(const char* what, const std::exception& e) { std::fprintf(stderr, "%s: %s\n", what, e.what()); }

}  // namespace

void MenuTextStyle::applyTo(QWidget* label) const {
    QFont font = label->font();
    font.setPixelSize(size);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

ObservableBool observableBool(bool value) { return std::make_shared<ui_engine::Observable<bool>>(value); }

MenuTextStyle MenuEntryBase::enabledStyle(const QWidget* inTheme) {
    const auto& data = MyTheme::data(inTheme ? MyTheme::modeOf(inTheme) : ThemeMode::light);
    QColor color = data.textColor.isValid() ? data.textColor : (data.dark ? QColor(Qt::white) : QColor(Qt::black));
    return {color, 14, 400};
}

MenuTextStyle MenuEntryBase::disabledStyle() { return {QColor::fromRgba(0xFF9E9E9E), 14, 400}; }

void MenuEntryBase::dismissIfAsked(const MenuContext& context) {
    if (!dismissOnClicked || !context.navigator || !context.navigator->canPop()) return;
    context.navigator->pop();
    if (onDismiss) onDismiss();
}

PopupMenuItems buildMenuItems(const MenuEntries& entries, const MenuContext& context, const MenuConfig& config) {
    PopupMenuItems items;
    for (const auto& entry : entries) {
        auto built = entry->build(context, config);
        items.insert(items.end(), built.begin(), built.end());
    }
    return items;
}

PopupMenuItems MenuEntryDivider::build(const MenuContext&, const MenuConfig& config) {
    return {new PopupMenuDivider(config.dividerHeight)};
}

// ---- button ----

MenuEntryButton::MenuEntryButton(LabelBuilder labelBuilder, std::function<void()> action,
                                 std::optional<QMargins> padding, bool dismiss, std::function<void()> dismissed)
    : labelBuilder_(std::move(labelBuilder)), action_(std::move(action)), padding_(padding) {
    dismissOnClicked = dismiss;
    onDismiss = std::move(dismissed);
}

MenuEntryButton::LabelBuilder MenuEntryButton::textLabel(std::string text) {
    return [text = std::move(text)](const MenuTextStyle& style) {
        auto* label = common::plainLabel(QString::fromStdString(text));
        style.applyTo(label);
        return static_cast<QWidget*>(label);
    };
}

PopupMenuItems MenuEntryButton::build(const MenuContext& context, const MenuConfig& config) {
    if (!enabled) enabled = observableBool(true);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Rebuilt whenever `enabled` changes: the label in its style, and a button
    // that acts only while enabled (otherwise the click reaches the item).
    auto self = std::static_pointer_cast<MenuEntryButton>(shared_from_this());
    auto fill = [self, holder, layout, context, config] {
        // Later: the change may come from inside the old button's own click.
        while (auto* old = layout->takeAt(0)) {
            if (QWidget* w = old->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete old;
        }
        const bool on = self->enabled->get();
        QWidget* label = self->labelBuilder_(on ? enabledStyle(context.window) : disabledStyle());
        QWidget* box = rowBox(label, 20, self->padding_);
        std::function<void()> press;
        if (on) {
            press = [self, context] {
                self->dismissIfAsked(context);
                if (self->action_) self->action_();
            };
        }
        QWidget* fresh = widthBox(new FlatTextButton(box, std::move(press)), config);
        layout->addWidget(fresh);
        if (holder->isVisible()) fresh->show();
    };
    fill();
    watch(holder, enabled, fill);
    PopupMenuItem::Options item;
    item.height = 20;
    item.padding = QMargins();
    return {new PopupMenuItem(context, holder, item)};
}

// ---- sub-menu ----

MenuEntrySubMenu::MenuEntrySubMenu(std::string label, MenuEntries entries, std::optional<QMargins> padding,
                                   double arrowScale)
    : label_(std::move(label)), entries_(std::move(entries)), padding_(padding), arrowScale_(arrowScale) {}

PopupMenuItems MenuEntrySubMenu::build(const MenuContext& context, const MenuConfig& config) {
    if (!enabled) enabled = observableBool(true);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = common::plainLabel(QString::fromStdString(label_));
    layout->addWidget(label);
    layout->addStretch(1);
    auto flag = enabled;
    QPointer<QWidget> theme = context.window;
    auto* arrow = new GlyphView(TabbarGlyph::chevronRight, std::max(1, static_cast<int>(16 * arrowScale_)), [flag, theme] {
        if (!flag->get()) return QColor::fromRgba(0xFF9E9E9E);
        return theme ? MyTheme::tabbar(theme.data()).unSelectedIconColor : QColor(Qt::gray);
    });
    layout->addWidget(arrow, 0, Qt::AlignRight | Qt::AlignVCenter);
    auto restyle = [label, arrow, flag, theme] {
        (flag->get() ? enabledStyle(theme) : disabledStyle()).applyTo(label);
        arrow->update();
    };
    restyle();
    watch(row, enabled, restyle);
    MenuEntries entries = entries_;
    PopupMenuChildrenItem::Options item;
    item.height = 20;
    item.padding = padding_;
    item.enabled = enabled;
    item.itemBuilder = [entries, config](const MenuContext& sub) { return buildMenuItems(entries, sub, config); };
    return {new PopupMenuChildrenItem(context, row, std::move(item))};
}

// ---- switches ----

void MenuEntrySwitchBase::startSetOption(std::optional<bool> value) {
    auto run = [](std::shared_ptr<MenuEntrySwitchBase> self, std::optional<bool> v) -> QCoro::Task<> {
        try {
            co_await self->setOption(v);
        } catch (const std::exception& e) {
            logFailure("Failed to set the menu switch", e);
        }
    };
    ui_engine::spawn(run(std::static_pointer_cast<MenuEntrySwitchBase>(shared_from_this()), value));
}

PopupMenuItems MenuEntrySwitchBase::build(const MenuContext& context, const MenuConfig& config) {
    if (!labelStyle) labelStyle = std::make_shared<ui_engine::Observable<MenuTextStyle>>(enabledStyle(context.window));
    auto value = currentValue();
    auto self = std::static_pointer_cast<MenuEntrySwitchBase>(shared_from_this());
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* text = common::plainLabel(QString::fromStdString(label));
    labelStyle->get().applyTo(text);
    watch(text, labelStyle, [text, style = labelStyle] { style->get().applyTo(text); });
    layout->addWidget(text);
    // The check box's tap area reaches beyond its box: the text never touches it.
    layout->addSpacing(kSwitchGap);
    layout->addStretch(1);
    auto* box = new QCheckBox;
    box->setObjectName("menuSwitchBox");
    box->setChecked(value->get());
    box->setEnabled(isEnabled());
    watch(box, value, [box, value] {
        QSignalBlocker block(box);
        box->setChecked(value->get());
    });
    if (isEnabled()) {
        QObject::connect(box, &QCheckBox::toggled, box, [self, context, box, value](bool next) {
            // The box shows what the store holds, not the click.
            {
                QSignalBlocker block(box);
                box->setChecked(value->get());
            }
            self->tryPop(context);
            self->startSetOption(next);
        });
    }
    layout->addWidget(box, 0, Qt::AlignRight | Qt::AlignVCenter);
    std::function<void()> press;
    if (isEnabled()) {
        press = [self, context, value] {
            const bool next = !value->get();
            self->tryPop(context);
            self->startSetOption(next);
        };
    }
    auto* button = widthBox(new FlatTextButton(rowBox(row, 20, padding), std::move(press)), config);
    PopupMenuItem::Options item;
    item.height = 20;
    item.padding = QMargins();
    return {new PopupMenuItem(context, button, item)};
}

MenuEntrySwitch::MenuEntrySwitch(Read readValue, Write writeValue, std::string text, bool dismiss,
                                 ObservableBool enabledFlag, std::optional<QMargins> rowPadding)
    : read_(std::move(readValue)), write_(std::move(writeValue)) {
    label = std::move(text);
    dismissOnClicked = dismiss;
    enabled = std::move(enabledFlag);
    padding = rowPadding;
    // The first read is not waited for: the box shows false until it is in.
    auto first = [](Read read, ObservableBool current) -> QCoro::Task<> {
        try {
            current->set(co_await read());
        } catch (const std::exception& e) {
            logFailure("Failed to read the menu switch", e);
        }
    };
    ui_engine::spawn(first(read_, current_));
}

QCoro::Task<> MenuEntrySwitch::setOption(std::optional<bool> value) {
    if (!value) co_return;
    auto read = read_;
    auto write = write_;
    auto current = current_;
    co_await write(*value);
    bool stored = co_await read();
    if (stored != current->get()) current->set(stored);
}

MenuEntrySwitchSync::MenuEntrySwitchSync(Write writeValue, ObservableBool value, std::string text, bool dismiss,
                                         ObservableBool enabledFlag, std::optional<QMargins> rowPadding)
    : write_(std::move(writeValue)), current_(std::move(value)) {
    label = std::move(text);
    dismissOnClicked = dismiss;
    enabled = std::move(enabledFlag);
    padding = rowPadding;
}

QCoro::Task<> MenuEntrySwitchSync::setOption(std::optional<bool> value) {
    if (!value) co_return;
    auto write = write_;
    auto current = current_;
    co_await write(*value);
    if (*value != current->get()) current->set(*value);
}

// ---- session entries ----

namespace {

std::shared_ptr<MenuEntryButton> sessionEntry(EngineContext& context, const std::string& sessionId, const char* text,
                                              bool lock, std::function<void()> dismissFunc) {
    auto start = [&context, sessionId, lock] {
        return [](EngineContext& c, std::string session, bool lockScreen) -> QCoro::Task<> {
            auto* impl = bridgeOf(c.core());
            if (!impl) co_return;
            QUuid id = QUuid::fromString(QString::fromStdString(session));
            if (lockScreen) {
                (void)co_await impl->sessionLockScreen(id);
            } else {
                (void)co_await impl->sessionCtrlAltDel(id);
            }
        }(context, sessionId, lock);
    };
    auto label = common::translate(context, text);
    return std::make_shared<MenuEntryButton>(
        MenuEntryButton::textLabel(label),
        [start, dismissFunc = std::move(dismissFunc)] {
            ui_engine::spawn(start());
            if (dismissFunc) dismissFunc();
        },
        QMargins(8, 0, 5, 0), /*dismissOnClicked=*/true);
}

}  // namespace

std::shared_ptr<MenuEntryButton> RemoteMenuEntry::insertCtrlAltDel(EngineContext& context, const std::string& sessionId,
                                                                   std::function<void()> dismissFunc) {
    return sessionEntry(context, sessionId, "Insert Ctrl + Alt + Del", false, std::move(dismissFunc));
}

std::shared_ptr<MenuEntryButton> RemoteMenuEntry::insertLock(EngineContext& context, const std::string& sessionId,
                                                             std::function<void()> dismissFunc) {
    return sessionEntry(context, sessionId, "Insert Lock", true, std::move(dismissFunc));
}

// ---- inline menu ----

PopupMenu::PopupMenu(PopupMenuItems items, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), itemSizes_(items_.size()) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    for (auto* item : items_) column->addWidget(item);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
}

void PopupMenu::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (std::size_t i = 0; i < items_.size(); ++i) itemSizes_[i] = items_[i]->size();
}

void PopupMenu::paintEvent(QPaintEvent*) {
    const auto& theme = MyTheme::data(MyTheme::modeOf(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.menuRadius, theme.menuRadius);
    p.fillPath(path, theme.menuBackground);
    p.setPen(QPen(theme.menuBorder, 1));
    p.drawPath(path);
}

}  // namespace app
