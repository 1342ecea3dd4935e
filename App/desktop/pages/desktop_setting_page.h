#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/frame_core.h"
#include "desktop/pages/desktop_tab_page.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

class QCheckBox;
class QRadioButton;
class QScrollArea;
class QStackedLayout;
class QStackedWidget;
class QVBoxLayout;

namespace app {

class EngineContext;
class OverlayDialogManager;
class SettingsCore;

// The drop-down of the settings pages: shows `values`, reports `keys`. It
// starts on the entry of initialKey (the first entry when that is not a
// key); picking a different entry reports the key at the first index of the
// picked value. Disabled, it cannot be opened. It needs at least one entry.
class ComboBox final : public QComboBox {
public:
    ComboBox(std::vector<std::string> keys, std::vector<std::string> values, const std::string& initialKey,
             std::function<void(const std::string& key)> onChanged, bool enabled = true, QWidget* parent = nullptr);

    const std::string& currentKey() const { return keys_[static_cast<std::size_t>(current_)]; }
    // Shows the entry of `key` (the first one when it is not a key) without reporting it.
    void showKey(const std::string& key);

private:
    void picked(int index);

    std::vector<std::string> keys_;
    std::vector<std::string> values_;
    std::function<void(const std::string&)> on_changed_;
    int current_ = 0;
};

// "SettingsTabKey." and the member's name.
std::string settingsTabKeyText(SettingsTabKey key);

// The shared controls every settings page is built from. A page builds its
// controls once; a rebuild brings each one to the stored state in place
// (refresh), so scroll position and focus survive it.
namespace settings {

// A small question mark in the hint colour whose tooltip shows the
// translated tip after 250 ms of hovering (at once on a tap) for 6 s.
class InfoTooltipIcon final : public QLabel {
public:
    InfoTooltipIcon(EngineContext& context, std::string tipKey, QWidget* parent = nullptr);
    const std::string& tipKey() const { return tip_key_; }
    void showTip();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    EngineContext& context_;
    std::string tip_key_;
    std::optional<ui_engine::TimerId> hover_;
};

struct OptionCheckBoxArgs {
    std::function<void(bool)> update;  // the value read back after each change
    bool reverse = false;
    bool enabled = true;
    std::optional<bool> fakeValue;  // forces the shown value and disables the box
    bool isServer = true;           // main store; false: the local store
    std::function<bool()> optGetter;
    std::function<QCoro::Task<CoreResult<bool>>(std::string key, bool value)> optSetter;
    std::string trailingTip;  // an InfoTooltipIcon after the label when not empty
};

// A check box bound to one boolean option. The box and a tap on the row
// toggle it only while enabled and not fixed; the value shown afterwards is
// always the one read back from the store, so a write that failed (said in
// a toast) shows the stored value again.
class OptionCheckBox final : public QWidget {
public:
    OptionCheckBox(EngineContext& context, std::string label, std::string key, OptionCheckBoxArgs args = {},
                   QWidget* parent = nullptr);
    ~OptionCheckBox() override;

    QCheckBox* box() const { return box_; }
    QLabel* label() const { return label_; }
    const std::string& key() const { return key_; }
    bool fixed() const { return fixed_; }
    bool interactive() const;
    // The rebuild: the stored value, the enabled flag and the forced value.
    void refresh();
    void setEnabledFlag(bool enabled);
    void setFakeValue(std::optional<bool> fakeValue);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool read();
    void change(bool shown);
    QCoro::Task<> write(bool value);
    EngineContext& context_;
    std::string key_;
    OptionCheckBoxArgs args_;
    bool fixed_ = false;
    QCheckBox* box_ = nullptr;
    QLabel* label_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A radio button for `value` with a translated label; selected while the
// group's value equals it. Without a handler it is disabled and greyed.
class Radio final : public QWidget {
public:
    Radio(EngineContext& context, std::string value, std::string groupValue, std::string labelKey,
          std::function<void(const std::string&)> onChanged = {}, QWidget* parent = nullptr);
    QRadioButton* button() const { return button_; }
    void setGroupValue(const std::string& groupValue);
    void setHandler(std::function<void(const std::string&)> onChanged);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refreshEnabled();
    std::string value_;
    std::function<void(const std::string&)> on_changed_;
    QRadioButton* button_ = nullptr;
    QLabel* label_ = nullptr;
};

// A raised button with a translated label and, with `tip`, a translated
// tooltip. Disabled, its handler is not called.
class Button final : public QPushButton {
public:
    Button(EngineContext& context, std::string labelKey, std::function<void()> onPressed, bool enabled = true,
           std::string tip = {}, QWidget* parent = nullptr);
    void setEnabledFlag(bool enabled) { setEnabled(enabled); }
    void setLabelKey(const std::string& labelKey);

private:
    EngineContext& context_;
    std::function<void()> on_pressed_;
};

// A raised button indented under the setting above it.
class SubButton final : public QWidget {
public:
    SubButton(EngineContext& context, std::string labelKey, std::function<void()> onPressed, bool enabled,
              QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }
    void setEnabledFlag(bool enabled);

private:
    QPushButton* button_ = nullptr;
};

// An indented row: the translated label, ": ", then the control.
class SubLabeledWidget final : public QWidget {
public:
    SubLabeledWidget(EngineContext& context, std::string labelKey, QWidget* control, bool enabled,
                     QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    void setEnabledFlag(bool enabled);

private:
    QLabel* label_ = nullptr;
};

// The frame of a settings card: a rounded hairline in the border colour of
// the theme in effect when it paints.
class CardFrame : public QWidget {
public:
    static constexpr int kMaxWidth = 540;
    static constexpr int kRadius = 8;
    explicit CardFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A card: the translated title, then its controls one under another; at
// most 540 wide, at the left of the page.
class Card final : public CardFrame {
public:
    Card(EngineContext& context, std::string titleKey, std::vector<QWidget*> children = {}, QWidget* parent = nullptr);
    void add(QWidget* child);
    QLabel* title() const { return title_; }

private:
    QLabel* title_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

// The unlock row of a page that starts locked: hidden while unlocked, else a
// button with a shield, in a card of its own as wide as the others, that runs the unlock check (the unlock PIN
// when one is set and PIN unlocking is not disabled, else the operating
// system's administrator prompt) and calls onUnlocked when it passes.
class Lock final : public CardFrame {
public:
    Lock(EngineContext& context, bool locked, std::string labelKey, std::function<void()> onUnlocked,
         QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }
    void setLocked(bool locked) { setVisible(locked); }
    static QCoro::Task<> check(EngineContext& context, std::function<void()> onUnlocked);

private:
    EngineContext& context_;
    std::function<void()> on_unlocked_;
    QPushButton* button_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The translation of a key, as the pages show it.
QString trText(EngineContext& context, const std::string& key);
// The window's dialog manager, when its engine has one.
OverlayDialogManager* dialogsOf(EngineContext& context);

// A row that reacts to a left press on it while it is enabled.
class TapRow final : public QWidget {
public:
    explicit TapRow(std::function<void()> onTap, QWidget* parent = nullptr);
    void setTap(std::function<void()> onTap) { on_tap_ = std::move(onTap); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> on_tap_;
};

// A page of the settings window: a scroll view whose content the page
// builds once; rebuild() reads every store again and updates it in place.
class SettingsPage : public QWidget {
public:
    SettingsPage(EngineContext& context, const char* objectName, QWidget* parent = nullptr);
    virtual void rebuild() = 0;
    QScrollArea* scroll() const { return scroll_; }
    bool locked() const { return locked_; }
    void unlock();

protected:
    // The column the page puts its rows and cards into.
    QVBoxLayout* content() const { return content_; }
    // For a page locked while the application is installed: its unlock row,
    // first in the column; passing its check unlocks the page.
    void addLock(const std::string& labelKey);
    EngineContext& context_;
    bool locked_ = false;
    Lock* lock_ = nullptr;

private:
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* content_ = nullptr;
};

// A write whose failure is not silent: the toast gives the error.
QCoro::Task<bool> writeOption(EngineContext& context, std::string key, std::string value, bool local = false);

}  // namespace settings

// The settings window: a column of tabs at the left, the selected tab's page
// at the right. It refuses local input while a controlling peer that may not
// change this machine's configuration is connected (hard block, under a
// dark layer) or has just moved the mouse (soft block).
class DesktopSettingPage final : public QWidget {
public:
    static constexpr int kTabWidth = 200;
    // The page controller published under "settingPageController": the
    // index of the page shown; setting it jumps there.
    struct PageController {
        ui_engine::Observable<int> page{0};
    };
    using SelectedTab = ui_engine::Observable<SettingsTabKey>;

    DesktopSettingPage(EngineContext& context, SettingsTabKey initialPage, QWidget* parent = nullptr);
    ~DesktopSettingPage() override;

    // The tabs of this build, computed once per engine.
    static const std::vector<SettingsTabKey>& tabKeys(EngineContext& context);
    // Shows the settings window on `page`; a key that is not listed does nothing.
    static void switch2page(EngineContext& context, SettingsTabKey page);

    SettingsTabKey selectedTab() const { return selected_->get(); }
    QWidget* body() const { return body_; }
    QWidget* pageOf(SettingsTabKey key) const;
    QWidget* tabOf(SettingsTabKey key) const;
    bool hardBlocked() const;
    bool softBlocked() const { return block_->get(); }
    bool canBeBlockedFlag() const { return can_be_blocked_->get(); }
    // Runs the soft-block check (pointer entered the body, or the app resumed).
    void checkBlock();
    // The window's page navigator: a pushed page covers the tabs and pages
    // under a back control, which pops it again.
    void pushPage(QWidget* page);
    void popPage();
    QWidget* pushedPage() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshTabs();
    void refreshBlock();
    void refreshCanBeBlocked();
    EngineContext& context_;
    std::shared_ptr<PageController> controller_;
    std::shared_ptr<SelectedTab> selected_;
    std::shared_ptr<ui_engine::Observable<bool>> block_;
    std::shared_ptr<ui_engine::Observable<bool>> can_be_blocked_;
    std::vector<QWidget*> tabs_;
    std::vector<QWidget*> pages_;
    QStackedWidget* stack_ = nullptr;
    QStackedLayout* navigator_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* hard_mask_ = nullptr;
    ui_engine::TimerId refresh_timer_ = 0;
    ui_engine::ListenerId page_listener_ = 0, tab_listener_ = 0, block_listener_ = 0, can_listener_ = 0,
                          video_listener_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The Security page: access mode and permissions, the ID card. Locked while
// the application is installed until unlocked.
class SafetySettingsPage final : public settings::SettingsPage {
public:
    explicit SafetySettingsPage(EngineContext& context, QWidget* parent = nullptr);
    ~SafetySettingsPage() override;
    void rebuild() override;
    ComboBox* accessMode() const { return access_mode_; }
    QWidget* cards() const { return cards_; }
    QWidget* idCard() const { return id_card_; }
    QPushButton* changeIdButton() const;
    ComboBox* approveMode() const { return approve_mode_; }
    QWidget* passwordRows() const { return password_rows_; }

    // A switch with its value field and "Apply" (direct IP port, disconnect timeout).
    struct ValueRow {
        settings::OptionCheckBox* toggle = nullptr;
        settings::SubLabeledWidget* row = nullptr;
        class QLineEdit* field = nullptr;
        QPushButton* apply = nullptr;
        std::string switchKey, valueKey;
        bool edited = false;
    };
    const std::vector<std::unique_ptr<ValueRow>>& valueRows() const { return value_rows_; }
    QWidget* securityCard() const { return security_card_; }
    QWidget* tfaCard() const { return tfa_card_; }

private:
    void buildTfaCard(QVBoxLayout* column);
    void refreshTfaCard();
    void buildSecurityCard(QVBoxLayout* column);
    void refreshSecurityCard();
    void buildValueRow(settings::Card* card, const char* label, const char* switchKey, const char* rowLabel,
                       const char* valueKey, const char* hint);
    void buildPasswordCard(QVBoxLayout* column);
    void refreshPasswordCard();
    void chooseVerification(const std::string& method);
    ComboBox* approve_mode_ = nullptr;
    QWidget* password_rows_ = nullptr;
    std::vector<settings::Radio*> verification_;
    std::vector<settings::Radio*> lengths_;
    settings::SubLabeledWidget* length_row_ = nullptr;
    settings::OptionCheckBox* numeric_ = nullptr;
    settings::SubButton* set_password_ = nullptr;
    QWidget* security_card_ = nullptr;
    QWidget* tfa_card_ = nullptr;
    class DialogRow* tfa_row_ = nullptr;
    class DialogRow* bot_row_ = nullptr;
    settings::OptionCheckBox* trusted_ = nullptr;
    QPushButton* manage_trusted_ = nullptr;
    QWidget* trust_duration_holder_ = nullptr;
    QWidget* trust_duration_ = nullptr;
    std::vector<std::unique_ptr<ValueRow>> value_rows_;
    std::vector<settings::OptionCheckBox*> plain_rows_;
    std::vector<class DialogRow*> dialog_rows_;
    QWidget* cards_ = nullptr;
    ComboBox* access_mode_ = nullptr;
    std::vector<settings::OptionCheckBox*> permissions_;
    QWidget* id_card_ = nullptr;
    settings::Button* change_id_ = nullptr;
    ui_engine::ListenerId server_listener_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The Network page: server settings, the proxy and the transport switches.
// Locked while the application is installed until unlocked.
class NetworkSettingsPage final : public settings::SettingsPage {
public:
    explicit NetworkSettingsPage(EngineContext& context, QWidget* parent = nullptr);
    ~NetworkSettingsPage() override;
    void rebuild() override;
    QWidget* card() const { return card_; }

private:
    QWidget* listTile(const char* name, const char* title, const std::string& tip, std::function<void()> onTap);
    QWidget* switchRow(const char* key, const char* title, const std::string& tip);
    QWidget* divider(const char* name);
    void refreshRows();
    QCoro::Task<> changeSwitch(std::string key, bool on);
    std::optional<bool> public_server_;
    QWidget* card_ = nullptr;
    std::vector<QWidget*> tiles_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The proxy dialog on the window's dialog manager; returns once it is shown.
QCoro::Task<> changeSocks5Proxy(EngineContext& context);
// The part of a proxy address the core checks: host and port.
std::string proxyAddressToValidate(const std::string& address);

}  // namespace app
