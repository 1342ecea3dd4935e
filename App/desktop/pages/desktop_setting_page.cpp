#include "desktop/pages/desktop_setting_page.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/builder_widgets.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/remote_block.h"
#include "common/bridge_frame_core.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "desktop/pages/desktop_setting_page_about.h"
#include "desktop/pages/desktop_setting_page_core.h"
#include "desktop/pages/desktop_setting_page_general.h"
#include "ui_engine/task_result.h"

namespace app {

ComboBox::ComboBox(std::vector<std::string> keys, std::vector<std::string> values, const std::string& initialKey,
                   std::function<void(const std::string& key)> onChanged, bool enabled, QWidget* parent)
    : QComboBox(parent), keys_(std::move(keys)), values_(std::move(values)), on_changed_(std::move(onChanged)) {
    setObjectName("settingsComboBox");
    // Two lists of one length: an entry without its partner is left out.
    std::size_t n = std::min(keys_.size(), values_.size());
    keys_.resize(n);
    values_.resize(n);
    if (n == 0) {
        keys_.push_back("");
        values_.push_back("");
    }
    for (const auto& v : values_) addItem(QString::fromStdString(v));
    auto at = std::find(keys_.begin(), keys_.end(), initialKey);
    current_ = at == keys_.end() ? 0 : static_cast<int>(at - keys_.begin());
    setCurrentIndex(current_);
    setFixedHeight(42);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setEnabled(enabled && n > 0);
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { picked(index); });
}

void ComboBox::showKey(const std::string& key) {
    auto at = std::find(keys_.begin(), keys_.end(), key);
    current_ = at == keys_.end() ? 0 : static_cast<int>(at - keys_.begin());
    setCurrentIndex(current_);
}

void ComboBox::picked(int index) {
    if (index < 0 || index >= static_cast<int>(values_.size()) || index == current_) return;
    const std::string& value = values_[static_cast<std::size_t>(index)];
    current_ = index;
    auto first = std::find(values_.begin(), values_.end(), value);
    if (on_changed_) on_changed_(keys_[static_cast<std::size_t>(first - values_.begin())]);
}

namespace {

using namespace std::chrono_literals;

constexpr const char* kControllerTag = "settingPageController";
constexpr const char* kTabKeyTag = "settingPageTabKey";

// The tab list of one engine, built on first use.
struct SettingsTabKeys {
    std::vector<SettingsTabKey> keys;
};

struct TabInfoRow {
    SettingsTabKey key;
    const char* label;
    const char* unselected;
    const char* selected;
};

// Icon names follow the tab frame's glyph names.
constexpr TabInfoRow kTabInfo[] = {
    {SettingsTabKey::general, "General", "settings_outlined", "settings"},
    {SettingsTabKey::safety, "Security", "enhanced_encryption_outlined", "enhanced_encryption"},
    {SettingsTabKey::network, "Network", "link_outlined", "link"},
    {SettingsTabKey::display, "Display", "desktop_windows_outlined", "desktop_windows"},
    {SettingsTabKey::account, "Account", "person_outline", "person"},
    {SettingsTabKey::about, "About", "info_outline", "info"},
    {SettingsTabKey::printer, "Printer", "print_outlined", "print"},
};

const TabInfoRow& infoOf(SettingsTabKey key) {
    for (const auto& row : kTabInfo)
        if (row.key == key) return row;
    return kTabInfo[0];
}

int indexOf(const std::vector<SettingsTabKey>& keys, SettingsTabKey key) {
    auto at = std::find(keys.begin(), keys.end(), key);
    return at == keys.end() ? -1 : static_cast<int>(at - keys.begin());
}

std::shared_ptr<common::RemoteBlockCore> remoteBlockCore(EngineContext& context) {
    if (auto found = context.registry().find<common::RemoteBlockCore>()) return found;
    std::shared_ptr<common::RemoteBlockCore> made =
        common::makeBridgeRemoteBlockCore([&context] { return bridgeOf(context.core()); });
    context.registry().put<common::RemoteBlockCore>(made, {}, /*permanent=*/true);
    return made;
}

// The icon of a tab row: the outlined drawing, or the filled one in the
// accent colour on the selected tab. Colours are read when it paints.
class SettingsTabIcon final : public QWidget {
public:
    SettingsTabIcon(SettingsTabKey key, QWidget* parent) : QWidget(parent), key_(key) {
        setObjectName("settingsTabIcon");
        setFixedSize(20, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setSelected(bool selected) {
        if (selected_ == selected && property("filled").isValid()) return;
        selected_ = selected;
        setProperty("filled", selected);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(selected_ ? QPalette::Highlight : QPalette::WindowText);
        // The page shows through the holes of a filled drawing.
        const QColor hole = palette().color(QPalette::Window);
        const bool fill = selected_;
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(fill ? QBrush(ink) : Qt::NoBrush);
        const QRectF b(2, 2, 16, 16);
        const QPointF c = b.center();
        switch (key_) {
            case SettingsTabKey::general: {
                QPainterPath gear;
                for (int i = 0; i < 16; ++i) {
                    const double a = i * M_PI / 8;
                    const double r = (i % 2 == 0) ? 8.0 : 6.2;
                    const double a2 = a + M_PI / 8;
                    const QPointF p1 = c + QPointF(std::cos(a) * r, std::sin(a) * r);
                    const QPointF p2 = c + QPointF(std::cos(a2 - 0.12) * r, std::sin(a2 - 0.12) * r);
                    if (i == 0) gear.moveTo(p1); else gear.lineTo(p1);
                    gear.lineTo(p2);
                }
                gear.closeSubpath();
                p.drawPath(gear);
                p.setBrush(fill ? QBrush(hole) : Qt::NoBrush);
                p.drawEllipse(c, 2.6, 2.6);
                break;
            }
            case SettingsTabKey::safety: {
                p.setBrush(Qt::NoBrush);
                p.drawArc(QRectF(c.x() - 4.5, b.top(), 9, 10), 0, 180 * 16);
                p.drawLine(QPointF(c.x() - 4.5, b.top() + 5), QPointF(c.x() - 4.5, b.top() + 7));
                p.drawLine(QPointF(c.x() + 4.5, b.top() + 5), QPointF(c.x() + 4.5, b.top() + 7));
                p.setBrush(fill ? QBrush(ink) : Qt::NoBrush);
                p.drawRoundedRect(QRectF(b.left() + 1, b.top() + 7, 14, 9), 1.5, 1.5);
                // The plus of the encryption padlock.
                p.setPen(QPen(fill ? hole : ink, 1.4, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(c.x(), b.top() + 9.5), QPointF(c.x(), b.top() + 13.5));
                p.drawLine(QPointF(c.x() - 2, b.top() + 11.5), QPointF(c.x() + 2, b.top() + 11.5));
                break;
            }
            case SettingsTabKey::network: {
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(ink, fill ? 2.4 : 1.6, Qt::SolidLine, Qt::RoundCap));
                p.drawRoundedRect(QRectF(b.left(), c.y() - 3.5, 9, 7), 3.5, 3.5);
                p.drawRoundedRect(QRectF(b.right() - 9, c.y() - 3.5, 9, 7), 3.5, 3.5);
                p.drawLine(QPointF(c.x() - 3, c.y()), QPointF(c.x() + 3, c.y()));
                break;
            }
            case SettingsTabKey::display:
                p.drawRoundedRect(QRectF(b.left(), b.top() + 1, 16, 10.5), 1.5, 1.5);
                p.drawLine(QPointF(c.x(), b.top() + 11.5), QPointF(c.x(), b.top() + 14.5));
                p.drawLine(QPointF(c.x() - 4, b.top() + 15), QPointF(c.x() + 4, b.top() + 15));
                break;
            case SettingsTabKey::account: {
                p.drawEllipse(QPointF(c.x(), b.top() + 4.5), 3.5, 3.5);
                QPainterPath body;
                body.moveTo(b.left() + 1.5, b.bottom() - 0.5);
                body.cubicTo(b.left() + 1.5, b.top() + 9.5, b.right() - 1.5, b.top() + 9.5, b.right() - 1.5, b.bottom() - 0.5);
                body.closeSubpath();
                p.drawPath(body);
                break;
            }
            case SettingsTabKey::about:
            case SettingsTabKey::printer:
                p.drawEllipse(c, 7.5, 7.5);
                p.setPen(QPen(fill ? hole : ink, 1.8, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(c.x(), c.y() - 0.5), QPointF(c.x(), c.y() + 4));
                p.drawPoint(QPointF(c.x(), c.y() - 3.5));
                break;
        }
    }

private:
    SettingsTabKey key_;
    bool selected_ = false;
};

// One row of the tab column; a click reports its key.
class SettingsTab final : public QWidget {
public:
    SettingsTab(EngineContext& context, SettingsTabKey key, std::function<void(SettingsTabKey)> onClick, QWidget* parent)
        : QWidget(parent), key_(key), on_click_(std::move(onClick)) {
        const auto& info = infoOf(key);
        setObjectName(QString::fromStdString(std::string("settingsTab:") + info.label));
        setFixedWidth(DesktopSettingPage::kTabWidth);
        setFixedHeight(40);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 8, 0);
        row->setSpacing(0);
        bar_ = new QWidget(this);
        bar_->setFixedWidth(4);
        row->addWidget(bar_);
        row->addSpacing(16);
        icon_ = new SettingsTabIcon(key, this);
        row->addWidget(icon_);
        row->addSpacing(10);
        label_ = common::plainLabel(QString::fromStdString(common::translate(context, info.label)), this);
        row->addWidget(label_, 1);
        setAttribute(Qt::WA_StyledBackground);
    }
    void setSelected(bool selected) {
        selected_ = selected;
        setProperty("selected", selected);
        const QColor accent = palette().color(QPalette::Highlight);
        bar_->setStyleSheet(selected ? QString("background: %1;").arg(accent.name()) : QString());
        label_->setStyleSheet(selected ? QString("color: %1; font-weight: bold;").arg(accent.name()) : QString());
        icon_->setSelected(selected);
    }
    bool selected() const { return selected_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QWidget::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && on_click_) on_click_(key_);
    }

private:
    SettingsTabKey key_;
    std::function<void(SettingsTabKey)> on_click_;
    QWidget* bar_ = nullptr;
    SettingsTabIcon* icon_ = nullptr;
    QLabel* label_ = nullptr;
    bool selected_ = false;
};

QWidget* makePage(EngineContext& context, SettingsTabKey key) {
    switch (key) {
        case SettingsTabKey::general:
            return new GeneralSettingsPage(context);
        case SettingsTabKey::display:
            return new DisplaySettingsPage(context);
        case SettingsTabKey::safety:
            return new SafetySettingsPage(context);
        case SettingsTabKey::network:
            return new NetworkSettingsPage(context);
        case SettingsTabKey::account:
            return new AccountSettingsPage(context);
        case SettingsTabKey::about:
            return new AboutSettingsPage(context);
        case SettingsTabKey::printer:
            break;
    }
    // The printer tab is never offered on this platform (`tabKeys`).
    return new QWidget;
}

}  // namespace

std::string settingsTabKeyText(SettingsTabKey key) {
    static constexpr const char* kNames[] = {"general", "safety", "network", "display", "account", "about", "printer"};
    return std::string("SettingsTabKey.") + kNames[static_cast<int>(key)];
}

const std::vector<SettingsTabKey>& DesktopSettingPage::tabKeys(EngineContext& context) {
    auto& registry = context.registry();
    if (auto found = registry.find<SettingsTabKeys>()) return found->keys;
    auto& core = settingsCore(context);
    auto buildin = [&core](const char* key) { return core.mainGetBuildinOption(key).value_or(std::string()) == "Y"; };
    auto flag = [](CoreResult<bool> r) { return r.value_or(false); };
    auto made = std::make_shared<SettingsTabKeys>();
    auto& keys = made->keys;
    if (!buildin("hide-general-settings")) keys.push_back(SettingsTabKey::general);
    const bool disableSettings = flag(core.isDisableSettings());
    if (!flag(core.isOutgoingOnly()) && !disableSettings && !buildin("hide-security-settings"))
        keys.push_back(SettingsTabKey::safety);
    if (!disableSettings && !buildin("hide-network-settings")) keys.push_back(SettingsTabKey::network);
    if (!flag(core.isIncomingOnly())) keys.push_back(SettingsTabKey::display);
    if (!flag(core.isDisableAccount())) keys.push_back(SettingsTabKey::account);
    keys.push_back(SettingsTabKey::about);
    registry.put<SettingsTabKeys>(made, {}, /*permanent=*/true);
    return made->keys;
}

void DesktopSettingPage::switch2page(EngineContext& context, SettingsTabKey page) {
    try {
        const int index = indexOf(tabKeys(context), page);
        if (index < 0) return;
        auto controller = context.registry().find<PageController>(kControllerTag);
        auto selected = context.registry().find<SelectedTab>(kTabKeyTag);
        DesktopTabPage::onAddSetting(context, page);
        if (controller && selected) {
            selected->set(page);
            controller->page.set(index);
        }
    } catch (const std::exception& e) {
        context.log(std::string("switch2page failed: ") + e.what() + "\n#0 DesktopSettingPage::switch2page");
    }
}

DesktopSettingPage::DesktopSettingPage(EngineContext& context, SettingsTabKey initialPage, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName("desktopSettingPage");
    const auto& keys = tabKeys(context_);
    const int initial = std::max(0, indexOf(keys, initialPage));
    controller_ = std::make_shared<PageController>();
    controller_->page.set(initial);
    selected_ = std::make_shared<SelectedTab>(keys[static_cast<std::size_t>(initial)]);
    block_ = std::make_shared<ui_engine::Observable<bool>>(false);
    can_be_blocked_ = std::make_shared<ui_engine::Observable<bool>>(false);
    context_.registry().put<PageController>(controller_, kControllerTag);
    context_.registry().put<SelectedTab>(selected_, kTabKeyTag);

    // The body: the tab column, a divider, the pages.
    auto* hardHolder = new QWidget;
    auto* holderLayout = new QHBoxLayout(hardHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(hardHolder);
    body_->setObjectName("settingsBody");
    holderLayout->addWidget(body_);
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QWidget(body_);
    column->setObjectName("settingsTabColumn");
    column->setFixedWidth(kTabWidth);
    auto* tabs = new QVBoxLayout(column);
    tabs->setContentsMargins(0, 12, 0, 12);
    tabs->setSpacing(0);
    auto* header = common::plainLabel(QString::fromStdString(common::translate(context_, "Settings")), column);
    header->setObjectName("settingsHeader");
    QFont f = header->font();
    f.setPixelSize(20);
    header->setFont(f);
    header->setContentsMargins(20, 0, 0, 12);
    header->setStyleSheet(QString("color: %1;").arg(palette().color(QPalette::Highlight).name()));
    tabs->addWidget(header);
    auto onTab = [this](SettingsTabKey key) {
        const int index = indexOf(tabKeys(context_), key);
        if (index < 0) return;
        if (index != controller_->page.get()) controller_->page.set(index);
        selected_->set(key);
    };
    stack_ = new QStackedWidget(body_);
    for (SettingsTabKey key : keys) {
        auto* tab = new SettingsTab(context_, key, onTab, column);
        tabs->addWidget(tab);
        tabs_.push_back(tab);
        QWidget* page = makePage(context_, key);
        stack_->addWidget(page);
        pages_.push_back(page);
    }
    tabs->addStretch();
    auto* divider = new QFrame(body_);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet("color: palette(midlight);");
    row->addWidget(column);
    row->addWidget(divider);
    row->addWidget(stack_, 1);
    stack_->setCurrentIndex(initial);

    hard_mask_ = new QWidget(hardHolder);
    hard_mask_->setObjectName("settingsHardBlockMask");
    hard_mask_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hard_mask_->setStyleSheet("background: rgba(0, 0, 0, 128);");
    hard_mask_->hide();
    // The layer covers the body wherever the layout puts it, also after a resize.
    body_->installEventFilter(this);
    auto* soft = new common::RemoteBlock(block_, hardHolder, /*mask=*/false, [this] { checkBlock(); }, this);
    soft->setObjectName("settingsRemoteBlock");
    // The navigator is a layout, not a widget: the pages' stack stays the
    // window's one stacked widget.
    navigator_ = new QStackedLayout(this);
    navigator_->setContentsMargins(0, 0, 0, 0);
    navigator_->addWidget(soft);

    page_listener_ = controller_->page.listen([this] {
        const int page = controller_->page.get();
        const auto& list = tabKeys(context_);
        if (page < 0 || page >= static_cast<int>(list.size())) return;
        stack_->setCurrentIndex(page);
        selected_->set(list[static_cast<std::size_t>(page)]);
    });
    tab_listener_ = selected_->listen([this] { refreshTabs(); });
    can_listener_ = can_be_blocked_->listen([this] { refreshBlock(); });
    video_listener_ = context_.stateGlobal().videoConnCount.listen([this] { refreshBlock(); });
    refreshTabs();
    refreshBlock();

    refreshCanBeBlocked();
    QPointer<DesktopSettingPage> self(this);
    refresh_timer_ = context_.scheduler().call_every(1s, [self] {
        if (self) self->refreshCanBeBlocked();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) checkBlock();
    });
}

DesktopSettingPage::~DesktopSettingPage() {
    *alive_ = false;
    context_.scheduler().cancel(refresh_timer_);
    controller_->page.unlisten(page_listener_);
    selected_->unlisten(tab_listener_);
    can_be_blocked_->unlisten(can_listener_);
    context_.stateGlobal().videoConnCount.unlisten(video_listener_);
    auto& registry = context_.registry();
    if (registry.find<PageController>(kControllerTag) == controller_) registry.remove<PageController>(kControllerTag);
    if (registry.find<SelectedTab>(kTabKeyTag) == selected_) registry.remove<SelectedTab>(kTabKeyTag);
}

bool DesktopSettingPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        hard_mask_->setGeometry(body_->geometry());
    return QWidget::eventFilter(watched, event);
}

QWidget* DesktopSettingPage::pageOf(SettingsTabKey key) const {
    const int index = indexOf(tabKeys(context_), key);
    return index < 0 ? nullptr : pages_[static_cast<std::size_t>(index)];
}

QWidget* DesktopSettingPage::tabOf(SettingsTabKey key) const {
    const int index = indexOf(tabKeys(context_), key);
    return index < 0 ? nullptr : tabs_[static_cast<std::size_t>(index)];
}

void DesktopSettingPage::refreshTabs() {
    const auto& keys = tabKeys(context_);
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        static_cast<SettingsTab*>(tabs_[i])->setSelected(keys[i] == selected_->get());
}

bool DesktopSettingPage::hardBlocked() const {
    return can_be_blocked_->get() && context_.stateGlobal().videoConnCount.get() > 0;
}

void DesktopSettingPage::refreshBlock() {
    const bool hard = hardBlocked();
    common::preventMouseKeyBuilder(hard, body_);
    hard_mask_->setGeometry(body_->geometry());
    hard_mask_->setVisible(hard);
    hard_mask_->raise();
}

void DesktopSettingPage::refreshCanBeBlocked() {
    auto alive = alive_;
    auto core = remoteBlockCore(context_);
    auto flag = can_be_blocked_;
    ui_engine::spawn([](std::shared_ptr<common::RemoteBlockCore> c, std::shared_ptr<bool> a,
                        std::shared_ptr<ui_engine::Observable<bool>> f) -> QCoro::Task<> {
        auto answer = co_await common::canBeBlocked(*c);
        // The window may have gone meanwhile: then nothing is stored.
        if (*a && answer) f->set(*answer);
    }(core, alive, flag));
}

void DesktopSettingPage::checkBlock() {
    auto core = remoteBlockCore(context_);
    auto block = block_;
    auto& scheduler = context_.scheduler();
    ui_engine::spawn([](std::shared_ptr<common::RemoteBlockCore> c, ui_engine::Scheduler& s,
                        std::shared_ptr<ui_engine::Observable<bool>> b) -> QCoro::Task<> {
        auto* raw = c.get();
        common::BlockChecker checker = [raw] { return common::canBeBlocked(*raw); };
        (void)co_await common::shouldBeBlocked(*raw, s, *b, std::move(checker));
    }(core, scheduler, block));
}

void DesktopSettingPage::pushPage(QWidget* page) {
    auto* holder = new QWidget;
    holder->setObjectName("settingsPushedPage");
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* back = new QPushButton(QString::fromUtf8("\u2190 ") + QString::fromStdString(common::translate(context_, "Back")),
                                 holder);
    back->setObjectName("settingsBack");
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(back, &QPushButton::clicked, this, [this] { popPage(); });
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 4);
    bar->addWidget(back);
    bar->addStretch();
    column->addLayout(bar);
    page->setParent(holder);
    column->addWidget(page, 1);
    navigator_->addWidget(holder);
    navigator_->setCurrentWidget(holder);
    context_.log("[Settings] page pushed: " + page->objectName().toStdString());
}

void DesktopSettingPage::popPage() {
    if (navigator_->count() <= 1) return;
    QWidget* top = navigator_->widget(navigator_->count() - 1);
    navigator_->removeWidget(top);
    top->deleteLater();
    navigator_->setCurrentIndex(navigator_->count() - 1);
}

QWidget* DesktopSettingPage::pushedPage() const {
    return navigator_->count() <= 1 ? nullptr : navigator_->widget(navigator_->count() - 1);
}

}  // namespace app
