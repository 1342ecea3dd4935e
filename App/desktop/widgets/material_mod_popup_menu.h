#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "ui_engine/observable.h"

namespace app {

class EngineContext;

// Where a menu opens against the button that opens it.
enum class PopupMenuPosition { over, under, overSide, underSide };
std::string enumText(PopupMenuPosition value);

// An anchor as its distances from the overlay's left, top, right and bottom edges.
struct RelativeRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    static RelativeRect fromRect(const QRectF& anchor, const QSizeF& overlay);
    // A point on the screen (a pointer position) as an anchor in `window`.
    static RelativeRect fromGlobalPoint(const QWidget* window, QPoint global);
    bool operator==(const RelativeRect&) const = default;
};

// The top-left corner of a menu of `menu` size in an overlay of `overlay`
// size: at the anchor's start corner, moved only as far as needed to stay
// inside the insets; a sub-menu that would cross the right edge opens left of
// the row that opened it.
QPointF popupMenuPlacement(const QSizeF& menu, const QSizeF& overlay, const RelativeRect& position,
                           Qt::LayoutDirection direction, const QMarginsF& padding,
                           const std::optional<QRectF>& submenuAnchor);

// The corner of a button a menu opens at, plus the button's offset.
QPointF popupMenuAnchorOffset(PopupMenuPosition position, const QSizeF& button, const QPointF& offset = {});

class PopupMenuRoute;

// Gives a pop-up the theme of the window it belongs to.
void themeLikeWindow(QWidget* popup, const QWidget* window);
// Cuts a pop-up to its rounded shape: without a compositor a translucent
// corner shows black.
void roundPopupCorners(QWidget* popup, int radius);

// The open menus of one window, topmost last. Menu items close "the top
// route" through it; with no menu open there is nothing to pop (an inline
// menu closes itself through its entries' own actions).
class PopupMenuNavigator {
public:
    static PopupMenuNavigator& of(EngineContext& context);
    bool canPop() const;
    // Closes the topmost menu with the value (nothing when none is open).
    void pop(std::optional<std::string> value = std::nullopt);
    PopupMenuRoute* top() const;
    std::size_t depth() const;

private:
    friend class PopupMenuRoute;
    void push(PopupMenuRoute* route);
    void forget(PopupMenuRoute* route);
    std::vector<QPointer<PopupMenuRoute>> routes_;
};

// What a menu item is built in: the window's engine, its menu stack and a
// widget of the window the menu belongs to.
struct MenuContext {
    EngineContext* engine = nullptr;
    PopupMenuNavigator* navigator = nullptr;
    QPointer<QWidget> window;
    static MenuContext of(EngineContext& engine, QWidget* inWindow);
};

// A flat text button: a row that runs its press handler on a click. Without a
// handler it is disabled and lets the click through to what holds it.
class FlatTextButton : public QWidget {
    Q_OBJECT

public:
    explicit FlatTextButton(QWidget* child, std::function<void()> onPressed, QWidget* parent = nullptr);
    void setOnPressed(std::function<void()> onPressed);
    bool enabledButton() const { return static_cast<bool>(onPressed_); }
    void setHoverColor(QColor color) { hoverColor_ = color; }
    QColor hoverColor() const { return hoverColor_; }
    // A click, as by the pointer (tests and keyboard).
    bool click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> onPressed_;
    QColor hoverColor_;
    bool hovered_ = false;
    bool pressed_ = false;
};

// One item of a menu (the base of item, divider and sub-menu row).
class PopupMenuEntry : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    virtual double itemHeight() const = 0;
};

using PopupMenuItems = std::vector<PopupMenuEntry*>;  // parentless widgets, taken over by the menu

// An item: a flat button around the entry's content, at least `height` high.
// A click the content does not take closes the menu without a value.
class PopupMenuItem final : public PopupMenuEntry {
    Q_OBJECT

public:
    struct Options {
        std::optional<std::string> value;
        std::function<void()> onTap;
        bool enabled = true;
        double height = 20;
        std::optional<QMargins> padding;  // 16 left and right when absent
    };
    PopupMenuItem(MenuContext context, QWidget* child, Options options);
    double itemHeight() const override { return options_.height; }
    void handleTap();
    FlatTextButton* button() const { return button_; }

private:
    MenuContext context_;
    Options options_;
    FlatTextButton* button_ = nullptr;
};

class PopupMenuDivider final : public PopupMenuEntry {
    Q_OBJECT

public:
    explicit PopupMenuDivider(double height);
    double itemHeight() const override { return height_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double height_;
};

using PopupMenuItemBuilder = std::function<PopupMenuItems(const MenuContext& context)>;

struct ShowMenuOptions {
    std::optional<QColor> color;
    std::optional<double> elevation;
    std::optional<QRectF> submenuAnchor;  // overlay coordinates
};

// A shown menu: a pop-up over its window, as wide as its widest item, items
// stacked with 8 above and below. Opens and closes at once.
class PopupMenuRoute final : public QWidget {
    Q_OBJECT

public:
    using OnClosed = std::function<void(std::optional<std::string>)>;
    PopupMenuRoute(MenuContext context, PopupMenuItems items, RelativeRect position, ShowMenuOptions options,
                   OnClosed onClosed);
    ~PopupMenuRoute() override;
    void closeWith(std::optional<std::string> value);
    const std::vector<QSizeF>& itemSizes() const { return itemSizes_; }
    // The menu's rectangle in its overlay's coordinates.
    QRectF overlayGeometry() const;
    QWidget* overlay() const { return overlay_; }
    const std::vector<PopupMenuEntry*>& items() const { return items_; }
    void relayout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MenuContext context_;
    QPointer<QWidget> overlay_;
    std::vector<PopupMenuEntry*> items_;
    std::vector<QSizeF> itemSizes_;
    RelativeRect position_;
    ShowMenuOptions options_;
    OnClosed onClosed_;
    bool closed_ = false;
};

// Shows `items` at `position` (relative to the window of the context). No
// items, no menu: answers nullptr and `onClosed` is never called.
PopupMenuRoute* showMenu(const MenuContext& context, PopupMenuItems items, RelativeRect position,
                         ShowMenuOptions options = {}, PopupMenuRoute::OnClosed onClosed = {});

// A button that opens a menu at one of its corners; the menu's close reports a
// picked value or a cancel, unless the button went meanwhile.
class PopupMenuButton final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        PopupMenuItemBuilder itemBuilder;
        std::function<void(std::optional<std::string>)> onSelected;
        std::function<void()> onCanceled;
        QPointF offset;
        bool enabled = true;
        PopupMenuPosition position = PopupMenuPosition::overSide;
    };
    PopupMenuButton(MenuContext context, QWidget* child, Options options, QWidget* parent = nullptr);
    void setEnabledButton(bool enabled) { options_.enabled = enabled; }
    PopupMenuRoute* showButtonMenu();

private:
    MenuContext context_;
    Options options_;
};

// A sub-menu row: clicking it (never hovering) opens the sub-menu beside it.
// A pick in the sub-menu closes the sub-menu and then this item's menu.
class PopupMenuChildrenItem final : public PopupMenuEntry {
    Q_OBJECT

public:
    struct Options {
        PopupMenuPosition position = PopupMenuPosition::overSide;
        QPointF offset;
        double height = 20;
        std::optional<QMargins> padding;
        std::shared_ptr<ui_engine::Observable<bool>> enabled;  // read once, when the item is made
        PopupMenuItemBuilder itemBuilder;
    };
    PopupMenuChildrenItem(MenuContext context, QWidget* child, Options options);
    double itemHeight() const override { return options_.height; }
    bool enabledFlag() const { return enabled_; }
    PopupMenuButton* menuButton() const { return menuButton_; }
    FlatTextButton* row() const { return row_; }

private:
    MenuContext context_;
    Options options_;
    bool enabled_ = true;
    PopupMenuButton* menuButton_ = nullptr;
    FlatTextButton* row_ = nullptr;
};

}  // namespace app
