#include "desktop/widgets/tabbar/desktop_tab.h"

#include <algorithm>

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "common/window_titles.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/tabbar/desktop_tab_window_actions.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {

void Debouncer::call(std::function<void()> action) {
    cancel();
    pending_ = scheduler_.call_after(delay_, [this, action = std::move(action)] {
        pending_.reset();
        action();
    });
}

void Debouncer::cancel() {
    if (pending_) scheduler_.cancel(*pending_);
    pending_.reset();
}

bool isMainWindowTab(DesktopTabType type) {
    return type == DesktopTabType::main || type == DesktopTabType::cm || type == DesktopTabType::install;
}

namespace {

bool barHasDivider(DesktopTabType type) { return type == DesktopTabType::main || type == DesktopTabType::install; }
int barHeight(DesktopTabType type) { return barHasDivider(type) ? DesktopTab::kBarHeight - 1 : DesktopTab::kBarHeight; }

bool coreFlag(EngineContext& context, CoreResult<bool> (FrameCore::*call)()) {
    FrameCore* core = context.core();
    return core && (core->*call)().value_or(false);
}

// A tooltip of plain text whose lines never wrap: Qt wraps a rich-text tip
// at a width of its own, and Qt::convertFromPlainText's no-wrap mode adds no
// rule that keeps a line whole. Escaped, so nothing of the text is markup.
QString noWrapToolTip(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre\">") + html + QStringLiteral("</p>");
}

// The time of the last tap on a bar, one per engine: a double tap is two taps
// on the bars of the same window.
struct LastBarTap {
    std::chrono::steady_clock::time_point at{};
    bool any = false;
};

// One tab of the strip; it draws itself from the colour sets of the theme.
class TabWidget final : public QWidget {
public:
    struct Model {
        int index = 0;
        std::string key;
        std::string text;
        bool translated = false;
        TabbarGlyph selectedIcon{};
        TabbarGlyph unselectedIcon{};
        bool hasIcon = false;
        bool closable = false;
        bool selected = false;
        bool dividerShown = true;
        int maxLabelWidth = DesktopTab::kDefaultMaxLabelWidth;
        std::optional<QColor> selectedBorderColor;
        int height = DesktopTab::kBarHeight;
        std::optional<TabDecoration> decoration;
        // Shown after the delay of hovering, through the scheduler (none: the label at once).
        std::optional<std::string> tooltip;
        std::chrono::milliseconds tooltipDelay{0};
        ui_engine::Scheduler* scheduler = nullptr;
    };
    static constexpr int kTrailingGap = 4;

    TabWidget(Model model, bool hovered, std::function<void()> onSelect, std::function<void()> onClose,
              std::function<void(QPoint)> onMenu, std::function<void(bool)> onHover, QWidget* trailing, QWidget* parent)
        : QWidget(parent), m_(std::move(model)), hovered_(hovered), onSelect_(std::move(onSelect)), onClose_(std::move(onClose)),
          onMenu_(std::move(onMenu)), onHover_(std::move(onHover)), trailing_(trailing) {
        setObjectName(QString::fromStdString("tab:" + m_.key));
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        QFont f = font();
        f.setPixelSize(13);
        setFont(f);
        // The widget's own metrics: they follow the screen the strip is on.
        labelWidth_ = std::min(fontMetrics().horizontalAdvance(QString::fromStdString(m_.text)) + 2, m_.maxLabelWidth);
        const int content = contentWidth();
        setFixedSize(10 + content + 10 + 18 + 5 + 1, m_.height);
        if (trailing_) {
            trailing_->setParent(this);
            int x = 10 + (width() - 1 - 10 - 5 - 28 - content) / 2 + content - trailing_->sizeHint().width();
            trailing_->setGeometry(x, (height() - trailing_->sizeHint().height()) / 2, trailing_->sizeHint().width(),
                                   trailing_->sizeHint().height());
            trailing_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        if (!m_.translated && !m_.tooltip) setToolTip(common::plainToolTip(QString::fromStdString(m_.text)));
        setAccessibleName(QString::fromStdString(m_.text));
        if (m_.decoration && !m_.decoration->securityIcon.isEmpty()) security_.load(m_.decoration->securityIcon);
    }

    // The icon, the security picture, the label, the badge and the trailing
    // widget, in that order.
    int contentWidth() const {
        int w = labelWidth_ + (m_.hasIcon ? 18 + 5 : 0);
        if (m_.decoration && !m_.decoration->securityIcon.isEmpty()) w += 18 + 5;
        if (badgeShown()) w += 4 + badgeWidth();
        return w + trailingWidth();
    }
    bool badgeShown() const { return m_.decoration && m_.decoration->unreadCount >= 1; }
    int badgeWidth() const {
        if (!badgeShown()) return 0;
        QFont f = font();
        f.setPixelSize(10);
        return std::max(16, QFontMetrics(f).horizontalAdvance(QString::number(m_.decoration->unreadCount)) + 8);
    }
    ~TabWidget() override { cancelTip(); }

    const Model& model() const { return m_; }
    bool closeVisible() const { return hovered_ && m_.closable; }
    QRect closeBox() const { return QRect(width() - 1 - 5 - 18, (height() - 18) / 2, 18, 18); }
    QString shownText() const {
        return QFontMetrics(font()).elidedText(QString::fromStdString(m_.text), Qt::ElideRight, labelWidth_);
    }
    // Where the security picture is drawn (empty without one).
    QRect securityRect() const {
        if (!security_.isValid()) return {};
        int x = 10 + (width() - 1 - 10 - 5 - 28 - contentWidth()) / 2;
        if (m_.hasIcon) x += 23;
        return QRect(x, (height() - 18) / 2, 18, 18);
    }

protected:
    bool event(QEvent* event) override {
        // The connection's kind and fingerprint are the security picture's tip.
        // The fingerprint comes from the peer: shown as plain text, whatever it holds.
        if (event->type() == QEvent::ToolTip && m_.decoration && !m_.decoration->tooltip.isEmpty()) {
            auto* help = static_cast<QHelpEvent*>(event);
            const QRect picture = securityRect();
            if (picture.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), noWrapToolTip(m_.decoration->tooltip), this, picture);
                return true;
            }
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        auto theme = MyTheme::tabbar(this);
        QRect body = rect().adjusted(0, 0, -1, 0);
        if (m_.selected) {
            p.fillRect(body, theme.selectedTabBackgroundColor);
            if (m_.selectedBorderColor) p.fillRect(QRect(0, height() - 1, body.width(), 1), *m_.selectedBorderColor);
        }
        if (m_.dividerShown) p.fillRect(QRect(width() - 1, 10, 1, height() - 20), theme.dividerColor);
        int x = 10 + (width() - 1 - 10 - 5 - 28 - contentWidth()) / 2;
        if (m_.hasIcon) {
            paintTabbarGlyph(p, m_.selected ? m_.selectedIcon : m_.unselectedIcon, QRectF(x, (height() - 18) / 2.0, 18, 18),
                             m_.selected ? theme.selectedTabIconColor : theme.unSelectedTabIconColor);
            x += 23;
        }
        if (security_.isValid()) {
            security_.render(&p, QRectF(x, (height() - 18) / 2.0, 18, 18));
            x += 23;
        }
        p.setPen(m_.selected ? theme.selectedTextColor : theme.unSelectedTextColor);
        p.drawText(QRect(x, 0, labelWidth_, height()), Qt::AlignVCenter | Qt::AlignHCenter, shownText());
        if (badgeShown()) {
            QFont f = font();
            f.setPixelSize(10);
            f.setBold(true);
            const QRectF badge(x + labelWidth_ + 4, (height() - 16) / 2.0, badgeWidth(), 16);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xE5, 0x39, 0x35));
            p.drawRoundedRect(badge, 8, 8);
            p.setPen(Qt::white);
            p.setFont(f);
            p.drawText(badge, Qt::AlignCenter, QString::number(m_.decoration->unreadCount));
            p.restore();
        }
        if (closeVisible()) {
            QRect box = closeBox();
            if (closeHovered_) {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(theme.closeHoverColor);
                p.drawEllipse(box);
            }
            paintTabbarGlyph(p, TabbarGlyph::close, box, m_.selected ? theme.selectedIconColor : theme.unSelectedIconColor);
        }
    }
    void enterEvent(QEnterEvent*) override {
        setHovered(true);
        startTip();
    }
    void leaveEvent(QEvent*) override {
        closeHovered_ = false;
        setHovered(false);
        cancelTip();
        if (m_.tooltip) QToolTip::hideText();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        bool over = closeVisible() && closeBox().contains(event->position().toPoint());
        if (over != closeHovered_) {
            closeHovered_ = over;
            update();
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press on a tab never drags the window.
        event->accept();
        if (event->buttons() == Qt::RightButton) {
            if (onMenu_) onMenu_(event->globalPosition().toPoint());
            return;
        }
        if (event->button() != Qt::LeftButton) return;
        if (closeVisible() && closeBox().contains(event->position().toPoint())) {
            onClose_();
            return;
        }
        onSelect_();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
    int trailingWidth() const { return trailing_ ? kTrailingGap + trailing_->sizeHint().width() : 0; }
    void startTip() {
        if (!m_.tooltip || !m_.scheduler || tipTimer_) return;
        QPointer<TabWidget> self = this;
        tipTimer_ = m_.scheduler->call_after(m_.tooltipDelay, [self] {
            if (!self) return;
            self->tipTimer_.reset();
            // Not tied to the tab: the strip replaces its tabs on every change,
            // and the tip must not outlive the one it named.
            QToolTip::showText(QCursor::pos(), common::plainToolTip(QString::fromStdString(*self->m_.tooltip)));
        });
    }
    void cancelTip() {
        if (tipTimer_ && m_.scheduler) m_.scheduler->cancel(*tipTimer_);
        tipTimer_.reset();
    }
    void setHovered(bool on) {
        if (hovered_ == on) return;
        hovered_ = on;
        if (onHover_) onHover_(on);
        update();
    }

    Model m_;
    QSvgRenderer security_;
    bool hovered_;
    bool closeHovered_ = false;
    int labelWidth_ = 0;
    std::function<void()> onSelect_;
    std::function<void()> onClose_;
    std::function<void(QPoint)> onMenu_;
    std::function<void(bool)> onHover_;
    QWidget* trailing_ = nullptr;
    std::optional<ui_engine::TimerId> tipTimer_;
};

}  // namespace

std::optional<TabbarGlyph> glyphByName(const std::string& name) {
    static const std::pair<const char*, TabbarGlyph> kGlyphs[] = {
        {"home", TabbarGlyph::homeSharp},
        {"home_outlined", TabbarGlyph::homeOutlined},
        {"build", TabbarGlyph::buildSharp},
        {"build_outlined", TabbarGlyph::buildOutlined},
        {"desktop_windows_sharp", TabbarGlyph::desktopSharp},
        {"desktop_windows_outlined", TabbarGlyph::desktopOutlined},
        {"file_copy_sharp", TabbarGlyph::fileCopySharp},
        {"file_copy_outlined", TabbarGlyph::fileCopyOutlined},
        {"forward", TabbarGlyph::forwardSharp},
        {"forward_outlined", TabbarGlyph::forwardOutlined},
        {"terminal", TabbarGlyph::terminalSharp},
        {"terminal_outlined", TabbarGlyph::terminalOutlined},
    };
    for (const auto& [known, glyph] : kGlyphs)
        if (name == known) return glyph;
    return std::nullopt;
}

namespace {

// The hover flags of the tabs, kept by the label like a restorable value, so a
// rebuilt strip keeps the tab under the pointer highlighted.
struct TabHoverFlags {
    std::map<std::string, bool> byLabel;
};

}  // namespace

DesktopTab::DesktopTab(EngineContext& context, DesktopTabController& controller, Options options, QWidget* parent)
    : QWidget(parent), context_(context), controller_(controller), options_(std::move(options)),
      scrollDebounce_(context.scheduler(), kScrollDebounce) {
    setObjectName("desktopTab");
    if (auto registered = context_.registry().find<DesktopTabController>(); registered.get() == &controller_)
        keepController_ = std::move(registered);
    const DesktopTabType type = controller_.tabType();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bar_ = new QWidget(this);
    bar_->setObjectName("tabBar");
    bar_->setFixedHeight(kBarHeight);
    auto* barColumn = new QVBoxLayout(bar_);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    auto* barRow = new QWidget(bar_);
    barRow->setFixedHeight(barHeight(type));
    barColumn->addWidget(barRow);
    if (barHasDivider(type)) {
        auto* divider = new QWidget(bar_);
        divider->setObjectName("tabBarDivider");
        divider->setFixedHeight(1);
        divider->setAttribute(Qt::WA_StyledBackground);
        auto paintDivider = [divider] {
            divider->setStyleSheet(QString("background:%1;").arg(MyTheme::tabbar(divider).dividerColor.name(QColor::HexArgb)));
        };
        paintDivider();
        MyTheme::followTheme(divider, paintDivider);
        barColumn->addWidget(divider);
    }
    auto* row = new QHBoxLayout(barRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The gesture area: the room of the window's own buttons and the strip.
    gestureArea_ = new QWidget(barRow);
    gestureArea_->setObjectName("tabBarGestureArea");
    gestureArea_->installEventFilter(this);
    auto* gestureRow = new QHBoxLayout(gestureArea_);
    gestureRow->setContentsMargins(0, 0, 0, 0);
    gestureRow->setSpacing(0);
    gestureRow->addSpacing(kMacButtonsWidth);
    strip_ = new QScrollArea(gestureArea_);
    strip_->setObjectName("tabStrip");
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(false);
    strip_->viewport()->setAutoFillBackground(false);
    strip_->viewport()->installEventFilter(this);
    stripContent_ = new QWidget;
    stripContent_->setObjectName("tabStripContent");
    stripContent_->installEventFilter(this);
    stripLayout_ = new QHBoxLayout(stripContent_);
    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->setSpacing(0);
    strip_->setWidget(stripContent_);
    // The bar's own background shows through the strip.
    stripContent_->setAutoFillBackground(false);
    strip_->setFixedHeight(barHeight(type));
    connect(strip_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportVisibility(); });
    gestureRow->addWidget(strip_, 1);
    row->addWidget(gestureArea_, 1);
    row->addSpacing(10);

    panel_ = new WindowActionPanel(context_, controller_, options_.tail, options_.labelGetter, barRow);
    row->addWidget(panel_);
    column->addWidget(bar_);

    pageStack_ = new QStackedWidget(this);
    pageStack_->setObjectName("tabPages");
    if (type == DesktopTabType::remoteScreen) {
        // Black under the remote pages; only the background role, so the
        // pages keep the theme's palette.
        QPalette black = pageStack_->palette();
        black.setColor(QPalette::Window, Qt::black);
        pageStack_->setPalette(black);
        pageStack_->setAutoFillBackground(true);
    }
    if (options_.fallbackPage) {
        // A stand-in page draws its own theme background.
        QWidget* fallback = options_.fallbackPage;
        fallback->setPalette(MyTheme::palette(MyTheme::currentThemeMode(context_)));
        MyTheme::followTheme(fallback, [fallback] { fallback->setPalette(MyTheme::palette(MyTheme::modeOf(fallback))); });
        options_.fallbackPage->setAutoFillBackground(true);
        pageStack_->addWidget(options_.fallbackPage);
    }
    column->addWidget(pageStack_, 1);

    auto& state = context_.stateGlobal();
    bar_->setVisible(state.showTabBar.get());
    tabBarListener_ = state.showTabBar.listen([this] { bar_->setVisible(context_.stateGlobal().showTabBar.get()); });
    controllerListener_ = controller_.listen([this] { rebuild(); });
    if (options_.listenToWindow) {
        actions_ = new DesktopTabWindowActions(context_, type, &controller_, options_.onWindowCloseButton);
        actions_->onRebuild = [this] { update(); };
    }
    rebuild();
}

DesktopTab::~DesktopTab() {
    controller_.unlisten(controllerListener_);
    controller_.attachedTabBarScroll = nullptr;
    context_.stateGlobal().showTabBar.unlisten(tabBarListener_);
    delete actions_;
    // The pages belong to their tabs, not to the frame.
    for (const QPointer<QWidget>& page : pages_) {
        if (page && page != options_.fallbackPage && page->parent() == pageStack_) page->setParent(nullptr);
    }
}

std::string DesktopTab::tablabelGetter(EngineContext& context, const std::string& peerId) {
    auto& services = WindowMachinery::of(context).services();
    std::string alias = services.core.mainGetPeerOptionSync(peerId, "alias");
    return common::getDesktopTabLabel(services.core, peerId, alias, services.log);
}

std::function<std::string(const std::string&)> DesktopTab::sessionLabelGetter(EngineContext& context) {
    return [&context](const std::string& label) { return tablabelGetter(context, label); };
}

bool DesktopTab::stripShowsTabs() const {
    const DesktopTabType type = controller_.tabType();
    if (type == DesktopTabType::install) return false;
    if (type == DesktopTabType::main && controller_.length() == 1) return false;
    return true;
}

std::string DesktopTab::labelOf(const TabInfo& tab) const {
    if (options_.labelGetter) return options_.labelGetter(tab.label);
    return tab.label;
}

QWidget* DesktopTab::pageWidgetOf(const TabInfo& tab) {
    QWidget* w = tab.page ? tab.page->widget() : nullptr;
    return w ? w : options_.fallbackPage;
}

void DesktopTab::updatePages() {
    const auto& tabs = controller_.state().tabs;
    auto fresh = [&] {
        pages_.clear();
        for (const auto& tab : tabs) pages_.push_back(pageWidgetOf(tab));
        ++pageRebuilds_;
    };
    if (controller_.tabType() == DesktopTabType::cm) {
        fresh();
    } else if (pages_.size() == tabs.size()) {
        // unchanged
    } else if (!pages_.empty() && tabs.size() == pages_.size() + 1) {
        pages_.push_back(pageWidgetOf(tabs.back()));
    } else {
        fresh();
    }
    for (const QPointer<QWidget>& page : pages_) {
        if (page && pageStack_->indexOf(page) < 0) pageStack_->addWidget(page);
    }
    const int selected = controller_.state().selected;
    if (selected >= 0 && selected < static_cast<int>(pages_.size()) && pages_[static_cast<std::size_t>(selected)]) {
        pageStack_->setCurrentWidget(pages_[static_cast<std::size_t>(selected)].data());
    } else if (options_.fallbackPage) {
        pageStack_->setCurrentWidget(options_.fallbackPage);
    }
}

void DesktopTab::rebuild() {
    const auto& state = controller_.state();
    const DesktopTabType type = controller_.tabType();
    while (auto* item = stripLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone from the strip at once, freed on the next turn
            w->deleteLater();
        }
        delete item;
    }
    auto hover = context_.registry().find<TabHoverFlags>();
    if (!hover) {
        hover = std::make_shared<TabHoverFlags>();
        context_.registry().put(hover);
    }
    int contentWidth = 0;
    if (stripShowsTabs()) {
        for (int i = 0; i < static_cast<int>(state.tabs.size()); ++i) {
            const TabInfo& tab = state.tabs[static_cast<std::size_t>(i)];
            TabWidget::Model m;
            m.index = i;
            m.key = tab.key;
            m.translated = type == DesktopTabType::main;
            m.text = m.translated ? common::translate(context_, tab.label) : labelOf(tab);
            auto sel = glyphByName(tab.selectedIcon);
            auto unsel = glyphByName(tab.unselectedIcon);
            m.hasIcon = sel && unsel;
            if (m.hasIcon) m.selectedIcon = *sel, m.unselectedIcon = *unsel;
            m.closable = tab.closable;
            m.selected = i == state.selected;
            m.dividerShown = !(m.selected || i + 1 == state.selected);
            m.maxLabelWidth = options_.maxLabelWidth.value_or(kDefaultMaxLabelWidth);
            m.selectedBorderColor = options_.selectedBorderColor;
            m.height = barHeight(type);
            if (options_.tabDecoration) m.decoration = options_.tabDecoration(tab.key);
            if (options_.tabTooltip) {
                m.tooltip = options_.tabTooltip(tab.key);
                m.tooltipDelay = options_.tabTooltipDelay;
                m.scheduler = &context_.scheduler();
            }
            QWidget* trailing = options_.tabTrailingBuilder ? options_.tabTrailingBuilder(tab.key, nullptr) : nullptr;
            const std::string hoverKey = "_Tab" + m.text;
            std::function<void(QPoint)> menu;
            if (options_.tabMenuBuilder) {
                menu = [this, key = tab.key](QPoint at) {
                    if (options_.tabMenuEnabled && !options_.tabMenuEnabled(key)) return;
                    auto builder = options_.tabMenuBuilder;
                    showRightMenu(
                        context_,
                        [builder, key](std::function<void()> cancel, QWidget* parent) {
                            return builder(key, std::move(cancel), parent);
                        },
                        at);
                };
            }
            auto* w = new TabWidget(
                m, hover->byLabel[hoverKey], [this, i] { selectTab(i); }, [this, i] { closeTab(i); }, std::move(menu),
                [hover, hoverKey](bool on) { hover->byLabel[hoverKey] = on; }, trailing, stripContent_);
            stripLayout_->addWidget(w);
            contentWidth += w->width();
        }
    }
    stripContent_->setFixedSize(std::max(contentWidth, 0), barHeight(type));
    updatePages();
    panel_->refresh(invisibleTabKeys_);
    // The strip scrolls the selected tab into view (the controller asks for it).
    controller_.attachedTabBarScroll = [this](int index) {
        auto* item = stripLayout_->itemAt(index);
        if (!item || !item->widget()) return;
        strip_->ensureWidgetVisible(item->widget(), 0, 0);
    };
    context_.scheduler().post([self = QPointer<DesktopTab>(this)] {
        if (self) self->reportVisibility();
    });
}

void DesktopTab::reportVisibility() {
    const int left = strip_->horizontalScrollBar()->value();
    const int right = left + strip_->viewport()->width();
    for (int i = 0; i < stripLayout_->count(); ++i) {
        auto* tab = dynamic_cast<TabWidget*>(stripLayout_->itemAt(i)->widget());
        if (!tab || tab->width() <= 0) continue;
        const int x0 = tab->x();
        const int x1 = tab->x() + tab->width();
        const int visible = std::max(0, std::min(x1, right) - std::max(x0, left));
        onVisibilityChanged(tab->model().key, static_cast<double>(visible) / tab->width());
    }
}

void DesktopTab::onVisibilityChanged(const std::string& key, double visibleFraction) {
    auto& keys = invisibleTabKeys_;
    if (visibleFraction < kVisibleEnough) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        std::erase_if(keys, [this](const std::string& k) { return controller_.indexOfKey(k) < 0; });
    } else {
        std::erase(keys, key);
    }
    panel_->refresh(keys);
}

void DesktopTab::onStripWheel(double dy) {
    auto* bar = strip_->horizontalScrollBar();
    if (bar->maximum() <= 0) return;
    scrollDebounce_.call([this, dy] {
        auto* scroll = strip_->horizontalScrollBar();
        auto* animation = new QPropertyAnimation(scroll, "value", this);
        animation->setDuration(200);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(scroll->value());
        animation->setEndValue(std::clamp(static_cast<int>(scroll->value() + kWheelStep * dy), 0, scroll->maximum()));
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void DesktopTab::onBarPanEnd() {
    panning_ = false;
    pressed_ = false;
    if (trackedForPan_) trackedForPan_->setMouseTracking(false);
    trackedForPan_ = nullptr;
    ui_engine::spawn(context_.windowManager().set_movable_by_background(false));
}

void DesktopTab::onBarTap() {
    if (coreFlag(context_, &FrameCore::isIncomingOnly) && controller_.state().selected == 0) return;
    if (!options_.showMaximize) return;
    auto last = context_.registry().find<LastBarTap>();
    if (!last) {
        last = std::make_shared<LastBarTap>();
        context_.registry().put(last);
    }
    const auto now = context_.scheduler().now();
    int interval = 500;
    if (FrameCore* core = context_.core()) interval = core->getDoubleClickTime().value_or(500);
    const bool isDouble = last->any && now - last->at < std::chrono::milliseconds(interval);
    last->at = now;
    last->any = true;
    if (isDouble) ui_engine::spawn(toggleMaximize());
}

QCoro::Task<> DesktopTab::toggleMaximize() {
    auto& wm = context_.windowManager();
    const bool wasMaximized = wm.is_maximized();
    if (wasMaximized) {
        co_await wm.restore();
    } else {
        co_await wm.maximize();
    }
    context_.stateGlobal().setMaximized(!wasMaximized);
}

void DesktopTab::selectTab(int index) {
    const auto& tabs = controller_.state().tabs;
    if (index < 0 || index >= static_cast<int>(tabs.size())) return;
    auto onTap = tabs[static_cast<std::size_t>(index)].onTap;
    controller_.jumpTo(index);
    if (onTap) onTap();
}

void DesktopTab::closeTab(int index) {
    const auto& tabs = controller_.state().tabs;
    if (index < 0 || index >= static_cast<int>(tabs.size())) return;
    if (auto action = tabs[static_cast<std::size_t>(index)].onTabCloseButton) {
        action();
        return;
    }
    controller_.remove(index);
}

void DesktopTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    context_.scheduler().post([self = QPointer<DesktopTab>(this)] {
        if (self) self->reportVisibility();
    });
}

bool DesktopTab::eventFilter(QObject* watched, QEvent* event) {
    const bool inGestureArea = watched == gestureArea_ || watched == strip_->viewport() || watched == stripContent_;
    if (!inGestureArea) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            double dy = wheel->pixelDelta().isNull() ? -wheel->angleDelta().y() / 6.0 : -wheel->pixelDelta().y();
            onStripWheel(dy);
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            if (panning_) onBarPanEnd();  // the last pan's end never came here
            pressed_ = true;
            pressPos_ = mouse->globalPosition().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (pressed_ && (mouse->globalPosition().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
                pressed_ = false;
                panning_ = true;
                // Where the system's move takes the release, the next move
                // without a button tells that the pan ended: the part of the
                // bar must see moves without a button meanwhile.
                if (auto* part = qobject_cast<QWidget*>(watched); part && !part->hasMouseTracking()) {
                    part->setMouseTracking(true);
                    trackedForPan_ = part;
                }
                // A pan on the empty bar drags the window.
                if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
            } else if (panning_ && mouse->buttons() == Qt::NoButton) {
                onBarPanEnd();  // the system's move took the release
            }
            return true;
        }
        case QEvent::UngrabMouse:
            if (panning_) onBarPanEnd();
            return false;
        case QEvent::MouseButtonRelease:
            if (panning_) {
                onBarPanEnd();
            } else if (pressed_) {
                pressed_ = false;
                onBarTap();
            }
            return true;
        case QEvent::MouseButtonDblClick: {
            // Qt folds the second press into a double click: it is a tap too.
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                pressed_ = true;
                pressPos_ = mouse->globalPosition().toPoint();
            }
            return true;
        }
        default: return false;
    }
}

namespace {
// The window's one right-click menu.
struct RightMenuSlot {
    QPointer<QWidget> shown;
};

// The pop-up keeps the size of its menu and its rounded shape at that size:
// the menu settles its width once shown, and a wider window showed the part
// beyond it as a black band (translucency needs a compositor).
class RightMenuPopup final : public QWidget {
public:
    RightMenuPopup() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        roundPopupCorners(this, MyTheme::data(MyTheme::modeOf(this)).menuRadius);
    }
};
}  // namespace

QWidget* DesktopTab::showRightMenu(EngineContext& context, const RightMenuBuilder& builder, QPoint at) {
    auto slot = context.registry().find<RightMenuSlot>();
    if (!slot) {
        slot = std::make_shared<RightMenuSlot>();
        context.registry().put(slot, {}, true);
    }
    if (slot->shown) slot->shown->close();
    auto* popup = new RightMenuPopup;
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    popup->setObjectName("rightMenu");
    if (context.rootWidget) themeLikeWindow(popup, context.rootWidget->window());
    slot->shown = popup;
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QPointer<QWidget> self(popup);
    QWidget* content = builder([self] { if (self) self->close(); }, popup);
    if (content) layout->addWidget(content);
    popup->adjustSize();
    roundPopupCorners(popup, MyTheme::data(MyTheme::modeOf(popup)).menuRadius);
    QPoint pos = at;
    if (QScreen* screen = QGuiApplication::screenAt(at)) {
        QRect area = screen->availableGeometry();
        if (pos.x() + popup->width() > area.right()) pos.setX(std::max(area.left(), at.x() - popup->width()));
        if (pos.y() + popup->height() > area.bottom()) pos.setY(std::max(area.top(), area.bottom() - popup->height()));
    }
    popup->move(pos);
    popup->show();
    QPointer<QWidget> guard(popup);
    context.scheduler().call_after(std::chrono::seconds(300), [guard] {
        if (guard) guard->close();
    });
    return popup;
}

}  // namespace app
