#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QMargins>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "desktop/widgets/material_mod_popup_menu.h"
#include "ui_engine/observable.h"

class QLabel;

namespace app {

class EngineContext;

// What the menu tells every entry it builds.
struct MenuConfig {
    QColor accentColor = QColor::fromRgba(0xFF0071FF);
    double itemHeight = 20;
    double dividerHeight = 3;
    std::optional<double> entryWidth;
    // The colour of the entry under the pointer; none: the theme's hover colour.
    std::optional<QColor> highlightColor;
};

struct MenuTextStyle {
    QColor color;
    int size = 14;
    int weight = 400;
    bool operator==(const MenuTextStyle&) const = default;
    void applyTo(QWidget* label) const;
};

using ObservableBool = std::shared_ptr<ui_engine::Observable<bool>>;
ObservableBool observableBool(bool value);

// One entry of a menu: it knows its label, whether it is enabled, what a click
// does and whether a click closes the menu, and turns into menu items when the
// menu is shown.
class MenuEntryBase : public std::enable_shared_from_this<MenuEntryBase> {
public:
    virtual ~MenuEntryBase() = default;
    bool dismissOnClicked = false;
    std::function<void()> onDismiss;
    ObservableBool enabled;  // absent: enabled

    virtual PopupMenuItems build(const MenuContext& context, const MenuConfig& config) = 0;
    static MenuTextStyle enabledStyle(const QWidget* inTheme);
    static MenuTextStyle disabledStyle();

protected:
    // Closes the menu when the entry asks for it and a menu is open, then onDismiss.
    void dismissIfAsked(const MenuContext& context);
};

using MenuEntries = std::vector<std::shared_ptr<MenuEntryBase>>;
// Builds every entry in order and joins their items.
PopupMenuItems buildMenuItems(const MenuEntries& entries, const MenuContext& context, const MenuConfig& config);

class MenuEntryDivider final : public MenuEntryBase {
public:
    PopupMenuItems build(const MenuContext& context, const MenuConfig& config) override;
};

class MenuEntryButton final : public MenuEntryBase {
public:
    using LabelBuilder = std::function<QWidget*(const MenuTextStyle& style)>;
    MenuEntryButton(LabelBuilder labelBuilder, std::function<void()> action, std::optional<QMargins> padding = {},
                    bool dismissOnClicked = false, std::function<void()> onDismiss = {});
    PopupMenuItems build(const MenuContext& context, const MenuConfig& config) override;
    // A text label in the style given.
    static LabelBuilder textLabel(std::string text);
    // What a copy of the entry needs (a sub-menu that closes its parent too).
    const LabelBuilder& labelBuilder() const { return labelBuilder_; }
    const std::function<void()>& action() const { return action_; }
    const std::optional<QMargins>& padding() const { return padding_; }

private:
    LabelBuilder labelBuilder_;
    std::function<void()> action_;
    std::optional<QMargins> padding_;
};

class MenuEntrySubMenu final : public MenuEntryBase {
public:
    MenuEntrySubMenu(std::string label, MenuEntries entries, std::optional<QMargins> padding = {}, double arrowScale = 1.0);
    PopupMenuItems build(const MenuContext& context, const MenuConfig& config) override;

private:
    std::string label_;
    MenuEntries entries_;
    std::optional<QMargins> padding_;
    double arrowScale_;
};

enum class SwitchType { scheckbox };

class MenuEntrySwitchBase : public MenuEntryBase {
public:
    SwitchType switchType = SwitchType::scheckbox;
    std::string label;
    std::optional<QMargins> padding;
    // Fixed at the first build: the label keeps the theme it was first shown in.
    std::shared_ptr<ui_engine::Observable<MenuTextStyle>> labelStyle;

    virtual ObservableBool currentValue() const = 0;
    virtual QCoro::Task<> setOption(std::optional<bool> value) = 0;
    bool isEnabled() const { return !enabled || enabled->get(); }
    void tryPop(const MenuContext& context) { dismissIfAsked(context); }
    PopupMenuItems build(const MenuContext& context, const MenuConfig& config) override;

protected:
    // Runs setOption without waiting; a failure is logged and the value shown stays.
    void startSetOption(std::optional<bool> value);
};

// A check-box row over a stored value: read at construction, written and
// read back on every change, so the box shows what the store holds.
class MenuEntrySwitch final : public MenuEntrySwitchBase {
public:
    using Read = std::function<QCoro::Task<bool>()>;
    using Write = std::function<QCoro::Task<>(bool)>;
    MenuEntrySwitch(Read readValue, Write writeValue, std::string label, bool dismissOnClicked = false,
                    ObservableBool enabled = {}, std::optional<QMargins> padding = {});
    ObservableBool currentValue() const override { return current_; }
    QCoro::Task<> setOption(std::optional<bool> value) override;

private:
    Read read_;
    Write write_;
    ObservableBool current_ = observableBool(false);
};

// A check-box row over a value the caller keeps current.
class MenuEntrySwitchSync final : public MenuEntrySwitchBase {
public:
    using Write = std::function<QCoro::Task<>(bool)>;
    MenuEntrySwitchSync(Write writeValue, ObservableBool currentValue, std::string label, bool dismissOnClicked = false,
                        ObservableBool enabled = {}, std::optional<QMargins> padding = {});
    ObservableBool currentValue() const override { return current_; }
    QCoro::Task<> setOption(std::optional<bool> value) override;

private:
    Write write_;
    ObservableBool current_;
};

// The two ready-made entries of session menus.
struct RemoteMenuEntry {
    static std::shared_ptr<MenuEntryButton> insertCtrlAltDel(EngineContext& context, const std::string& sessionId,
                                                             std::function<void()> dismissFunc);
    static std::shared_ptr<MenuEntryButton> insertLock(EngineContext& context, const std::string& sessionId,
                                                       std::function<void()> dismissFunc);
};

// A menu shown in place (no menu of its own on the window's stack): the
// caller places and closes it, so its entries close it through their actions.
class PopupMenu final : public QWidget {
    Q_OBJECT

public:
    PopupMenu(PopupMenuItems items, QWidget* parent = nullptr);
    const std::vector<QSizeF>& itemSizes() const { return itemSizes_; }
    const PopupMenuItems& items() const { return items_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PopupMenuItems items_;
    std::vector<QSizeF> itemSizes_;
};

}  // namespace app
