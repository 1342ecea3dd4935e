// The tab bar's controls: the glyph buttons (add, window actions, close), and
// the panel at the bar's end with the drop-down of the tabs the strip hides.

#include "desktop/widgets/tabbar/desktop_tab.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/desktop_tab_controller.h"
#include "common/theme_style.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {

ActionIcon::ActionIcon(EngineContext& context, const std::string& message, int glyph, std::function<void()> onTap,
                       bool isClose, int iconSize, int boxSize, QWidget* parent)
    : QWidget(parent), glyph_(glyph), onTap_(std::move(onTap)), isClose_(isClose), iconSize_(iconSize) {
    setFixedSize(boxSize, boxSize);
    setToolTip(common::plainToolTip(message.empty() ? QString() : QString::fromStdString(common::translate(context, message))));
    setToolTipDelay(this, std::chrono::seconds(1));
    setAttribute(Qt::WA_Hover);
    if (onTap_) setCursor(Qt::PointingHandCursor);
}

QColor ActionIcon::glyphColor() const {
    if (!onTap_) return QColor::fromRgba(0xFF9E9E9E);
    if (hovered_ && isClose_) return Qt::white;
    return MyTheme::tabbar(this).unSelectedIconColor;
}

QColor ActionIcon::hoverBackground() const { return isClose_ ? QColor::fromRgba(0xFFC42B1C) : MyTheme::tabbar(this).hoverColor; }

void ActionIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (hovered_) p.fillRect(rect(), hoverBackground());
    QRectF box((width() - iconSize_) / 2.0, (height() - iconSize_) / 2.0, iconSize_, iconSize_);
    paintTabbarGlyph(p, static_cast<TabbarGlyph>(glyph_), box, glyphColor());
}

void ActionIcon::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}
void ActionIcon::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}
void ActionIcon::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (onTapDown) onTapDown(event->globalPosition().toPoint());
}
void ActionIcon::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
}

ActionIcon* makeAddButton(EngineContext& context, QWidget* parent) {
    auto* button = new ActionIcon(
        context, "New Connection", static_cast<int>(TabbarGlyph::add),
        [&context] {
            auto& machinery = WindowMachinery::of(context);
            ui_engine::spawn([](KestrovaMultiWindowManager& manager) -> QCoro::Task<> {
                co_await manager.call(WindowType::Main, "main_window_on_top", "");
            }(machinery.manager()));
        },
        false, 12, 27, parent);
    button->setObjectName("addButton");
    return button;
}

WindowActionPanel::WindowActionPanel(EngineContext& context, DesktopTabController& controller, QWidget* tail,
                                     std::function<std::string(const std::string&)> labelGetter, QWidget* parent)
    : QWidget(parent), context_(context), controller_(controller), labelGetter_(std::move(labelGetter)) {
    setObjectName("windowActionPanel");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    dropDown_ = new ActionIcon(context_, "", static_cast<int>(TabbarGlyph::dropDown), [this] { openDropDown(lastTapDown_); },
                               false, 12, 27, this);
    dropDown_->setObjectName("tabDropDown");
    dropDown_->onTapDown = [this](QPoint at) { lastTapDown_ = at; };
    dropDown_->hide();
    row->addWidget(dropDown_);
    if (tail) {
        tail->setParent(this);
        row->addWidget(tail);
    }
}

std::vector<std::string> WindowActionPanel::existingInvisibleTab(const DesktopTabController& controller,
                                                                 const std::vector<std::string>& invisible) {
    std::vector<std::string> out;
    for (const auto& key : invisible) {
        if (controller.indexOfKey(key) >= 0) out.push_back(key);
    }
    return out;
}

bool WindowActionPanel::showTabDowndown(const DesktopTabController& controller) {
    switch (controller.tabType()) {
        case DesktopTabType::remoteScreen:
        case DesktopTabType::fileTransfer:
        case DesktopTabType::viewCamera:
        case DesktopTabType::portForward:
        case DesktopTabType::cm: return controller.length() >= 2;
        default: return false;
    }
}

void WindowActionPanel::refresh(const std::vector<std::string>& invisible) {
    keys_ = existingInvisibleTab(controller_, invisible);
    dropDown_->setVisible(showTabDowndown(controller_) && !keys_.empty());
}

std::vector<WindowActionPanel::DropDownItem> WindowActionPanel::dropDownItems() const {
    std::vector<DropDownItem> items;
    const auto& tabs = controller_.state().tabs;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (std::find(keys_.begin(), keys_.end(), tabs[i].key) == keys_.end()) continue;
        std::string label = labelGetter_ ? labelGetter_(tabs[i].key) : tabs[i].label;
        items.push_back({tabs[i].key, std::to_string(i + 1) + ". " + label, static_cast<bool>(tabs[i].onTabCloseButton)});
    }
    return items;
}

namespace {

// One row of the drop-down: 32 px, the close glyph while hovered for tabs that close themselves.
class DropDownRow final : public QWidget {
public:
    DropDownRow(const QString& text, bool closable, std::function<void()> onPick, std::function<void()> onClose, QWidget* parent)
        : QWidget(parent), text_(text), closable_(closable), onPick_(std::move(onPick)), onClose_(std::move(onClose)) {
        setFixedHeight(32);
        setMouseTracking(true);
        setMinimumWidth(QFontMetrics(font()).horizontalAdvance(text) + 16 + 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        auto theme = MyTheme::data(MyTheme::modeOf(this));
        if (hovered_) p.fillRect(rect(), theme.hover);
        const QColor text = theme.dark ? theme.textColor : theme.onSurface;
        p.setPen(text);
        p.drawText(rect().adjusted(8, 0, -30, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
        if (hovered_ && closable_) {
            paintTabbarGlyph(p, TabbarGlyph::close, closeBox(), overClose_ ? QColor(Qt::red) : text);
        }
    }
    void enterEvent(QEnterEvent*) override {
        hovered_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hovered_ = overClose_ = false;
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        bool over = closable_ && closeBox().contains(e->position());
        if (over != overClose_) {
            overClose_ = over;
            setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (closable_ && closeBox().contains(e->position())) {
            onClose_();
        } else {
            onPick_();
        }
    }

private:
    QRectF closeBox() const { return QRectF(width() - 26, (height() - 16) / 2.0, 16, 16); }
    QString text_;
    bool closable_;
    bool hovered_ = false;
    bool overClose_ = false;
    std::function<void()> onPick_;
    std::function<void()> onClose_;
};

}  // namespace

QWidget* WindowActionPanel::openDropDown(QPoint at) {
    auto items = dropDownItems();
    if (items.empty()) return nullptr;
    auto* menu = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    menu->setObjectName("tabDropDownMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ThemeMode mode = MyTheme::modeOf(this);
    MyTheme::apply(menu, mode);
    menu->setStyleSheet(menu->styleSheet() + QString("QWidget#tabDropDownMenu{border:1px solid %1;}")
                                                 .arg(MyTheme::data(mode).menuBorder.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(menu);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    QPointer<QWidget> guard(menu);
    for (const auto& item : items) {
        const std::string key = item.key;
        auto close = [this, key, guard] {
            int index = controller_.indexOfKey(key);
            if (index >= 0) {
                if (auto action = controller_.state().tabs[static_cast<std::size_t>(index)].onTabCloseButton) action();
            }
            if (guard) guard->close();
        };
        auto pick = [this, key, guard] {
            controller_.jumpToByKey(key);
            if (guard) guard->close();
        };
        auto* row = new DropDownRow(QString::fromStdString(item.text), item.closable, pick, close, menu);
        row->setObjectName(QString::fromStdString("dropDownItem:" + key));
        column->addWidget(row);
    }
    menu->adjustSize();
    menu->move(at);
    menu->show();
    return menu;
}

}  // namespace app
