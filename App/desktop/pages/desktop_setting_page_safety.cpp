/*
 * Builds the security page of the desktop settings and keeps its widgets in step with the stored
 * options, the server model and the page lock. The constructor makes the cards from top to bottom
 * and ends with one rebuild(), which reads that state again and hands it on to a refresh method
 * per card. User actions go the other way: they write an option or open a dialog, and a later
 * rebuild or row refresh shows what was really stored. Coroutines that touch the page after an
 * await check the shared alive_ flag first, and callbacks that may outlive the page or a row hold
 * a QPointer instead.
 */
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QPushButton>

#include <algorithm>
#include <QVBoxLayout>

#include "common/builder_widgets.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/option_helpers.h"
#include "common/plain_text.h"
#include "common/widgets/security_dialogs.h"
#include "common/widgets/trusted_devices_dialog.h"
#include "common/theme_style.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_home_page_password.h"
#include "desktop/pages/desktop_setting_page_core.h"
#include "models/model.h"
#include "models/server_model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

// One permission box: label is the text key handed to the check box, key is the option it stands
// for.
struct Permission {
    const char* label;
    const char* key;
};

// The boxes appear in this order. rebuild() finds the privacy mode box by comparing its key, so
// that string has to stay the same in both places.
constexpr Permission kPermissions[] = {
    {"Enable keyboard/mouse", "enable-keyboard"},
    {"Enable clipboard", "enable-clipboard"},
    {"Enable file transfer", "enable-file-transfer"},
    {"Enable audio", "enable-audio"},
    {"Enable camera", "enable-camera"},
    {"Enable terminal", "enable-terminal"},
    {"Enable TCP tunneling", "enable-tunnel"},
    {"Enable remote restart", "enable-remote-restart"},
    {"Enable recording session", "enable-record-session"},
    {"Enable privacy mode", "enable-privacy-mode"},
    {"Enable remote configuration modification", "allow-remote-config-modification"},
};

// With custom the permission boxes keep their own values; full and view make rebuild() force one
// value onto all of them.
enum class AccessMode { custom, full, view };

// Anything but the two exact words counts as custom, so an option that was never stored (an empty
// string) leaves the permissions to their own boxes.
AccessMode accessModeOf(const std::string& stored) {
    if (stored == "full") return AccessMode::full;
    if (stored == "view") return AccessMode::view;
    return AccessMode::custom;
}

// The result is borrowed, not owned, and is null while no FFI or no server model is registered.
// Callers ask again at each use instead of keeping the pointer, and each of them tests it for
// null.
ServerModel* serverModelOf(EngineContext& context) {
    auto ffi = context.registry().find<FFI>();
    return ffi && ffi->serverModel ? ffi->serverModel.get() : nullptr;
}

// Accepts 0 to 65535 without leading zeros. The upper end is split by digits: 655[0-2]\d takes
// 65500 to 65529 and 6553[0-5] takes 65530 to 65535, so 65536 fits no branch.
constexpr const char* kPortPattern =
    "^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$";

using settings::dialogsOf;

}  // namespace

// A row whose value is edited in a dialog: a check box showing whether the
// value exists, an optional warning mark while it does, and the label. The
// box and a tap on the row open the dialog; the flag is read again after it
// stored.
class DialogRow final : public QWidget {
public:
    // The row keeps no value of its own: flag is called whenever the state is needed, and open
    // receives an update callback that it should run once the dialog has stored something. A
    // caller that redraws the whole page itself may ignore that callback.
    DialogRow(EngineContext& context, const std::string& label, std::function<bool()> flag, bool warnWhenOn,
              std::function<void(std::function<void()> update)> open)
        : context_(context), flag_(std::move(flag)), open_(std::move(open)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        box_ = new QCheckBox(this);
        row->addWidget(box_);
        if (warnWhenOn) {
            warning_ = common::plainLabel(QString::fromUtf8("\u26a0"), this);
            warning_->setStyleSheet("color: #ffa000;");
            row->addWidget(warning_);
        }
        label_ = common::plainLabel(QString::fromStdString(common::translate(context_, label)), this);
        row->addWidget(label_, 1);
        // clicked is sent for user clicks only, not for setChecked(), so refresh() can set the
        // tick without opening the dialog.
        connect(box_, &QCheckBox::clicked, this, [this] { openDialog(); });
    }
    QCheckBox* box() const { return box_; }
    // The two switches are kept apart because a fixed option blocks the box but leaves the label
    // looking normal, while the page lock greys out both. Both are remembered for the refresh that
    // follows a dialog.
    void refresh(bool rowEnabled, bool boxEnabled) {
        row_enabled_ = rowEnabled;
        box_enabled_ = boxEnabled;
        const bool on = flag_();
        box_->setChecked(on);
        box_->setEnabled(rowEnabled && boxEnabled);
        label_->setEnabled(rowEnabled);
        if (warning_) warning_->setVisible(on);
    }

protected:
    // Presses on the label reach the row because a plain label does not take them. An enabled
    // check box handles its own presses, so one click does not open the dialog twice. The test
    // uses row_enabled_ alone, so a fixed option does not stop a tap on the row.
    void mousePressEvent(QMouseEvent* event) override {
        QWidget::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && row_enabled_) openDialog();
    }

private:
    void openDialog() {
        // Qt has already flipped the box when clicked arrives. Without this line a cancelled
        // dialog would leave a tick that does not match the stored value.
        box_->setChecked(flag_());  // the dialog decides, not Qt's own tick
        // The dialog can stay open while the row is destroyed, so the update callback must find
        // out whether the row still exists.
        QPointer<DialogRow> self(this);
        if (open_) open_([self] {
            if (self) self->refresh(self->row_enabled_, self->box_enabled_);
        });
    }
    EngineContext& context_;
    // Must stay callable as long as the row lives. The page's flags capture the page, which is an
    // ancestor of its rows.
    std::function<bool()> flag_;
    std::function<void(std::function<void()>)> open_;
    QCheckBox* box_ = nullptr;
    // Stays null unless the row was made with warnWhenOn, hence the test in refresh().
    QLabel* warning_ = nullptr;
    QLabel* label_ = nullptr;
    // The last arguments of refresh(), kept so that the dialog's callback can repeat it without
    // knowing about the lock or fixed options.
    bool row_enabled_ = true;
    bool box_enabled_ = true;
};

// The closing rebuild() uses the widgets of all the cards without null checks, so every build step
// has to come before it, and a new card has to be built before it as well.
SafetySettingsPage::SafetySettingsPage(EngineContext& context, QWidget* parent)
    : settings::SettingsPage(context, "safetySettingsPage", parent) {
    auto& core = settingsCore(context_);
    addLock("Unlock Security Settings");

    // The cards share one widget apart from the lock, so that rebuild() can block input to all of
    // them in one call while the lock itself stays usable.
    cards_ = new QWidget(this);
    cards_->setObjectName("safetyCards");
    auto* column = new QVBoxLayout(cards_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    content()->addWidget(cards_);

    // Permissions.
    const std::string customKey = DefaultOptions::accessMode(core.isCustomClient().value_or(false));
    auto tr = [this](const char* key) { return common::translate(context_, key); };
    auto alive = alive_;
    // The first key depends on whether this is a custom client, so it is taken from DefaultOptions
    // and used both as the entry and as the default.
    access_mode_ = new ComboBox({customKey, "full", "view"}, {tr("Custom"), tr("Full Access"), tr("Screen Share")},
                                customKey, [this, alive](const std::string& key) {
                                    // The lambda captures nothing and takes all it needs as
                                    // parameters: those live in the coroutine frame, while
                                    // captures would be gone with the temporary lambda at the
                                    // first suspension.
                                    ui_engine::spawn([](SafetySettingsPage* self, std::shared_ptr<bool> a,
                                                        EngineContext& ctx, std::string k) -> QCoro::Task<> {
                                        co_await settings::writeOption(ctx, "access-mode", k);
                                        // The write may finish after the page was closed, so the
                                        // flag is read before self is used. The rebuild then
                                        // applies the new mode to the permission boxes.
                                        if (*a) self->rebuild();
                                    }(this, alive, context_, key));
                                });
    access_mode_->setObjectName("accessMode");
    auto* permissions = new settings::Card(context_, "Permissions", {access_mode_});
    for (const auto& p : kPermissions) {
        auto* box = new settings::OptionCheckBox(context_, p.label, p.key);
        permissions->add(box);
        permissions_.push_back(box);
    }
    column->addWidget(permissions);

    buildPasswordCard(column);
    buildTfaCard(column);

    // ID.
    change_id_ = new settings::Button(context_, "Change ID", [this] {
        if (auto ffi = context_.registry().find<FFI>(); ffi && ffi->dialogManager) dialog::changeIdDialog(*ffi->dialogManager);
    });
    auto* idCard = new settings::Card(context_, "ID", {change_id_});
    id_card_ = idCard;
    column->addWidget(idCard);
    buildSecurityCard(column);
    if (auto* model = serverModelOf(context_)) {
        QPointer<SafetySettingsPage> self(this);
        // Approve mode, password method and connection status live in the server model and can
        // change without this page, so each notification reloads the whole page.
        server_listener_ = model->listeners.add([self] {
            if (self) self->rebuild();
        });
    }
    rebuild();
}

SafetySettingsPage::~SafetySettingsPage() {
    *alive_ = false;
    // The model is looked up again because it may no longer be registered by now. Removing the
    // listener keeps it from gathering entries of closed pages.
    if (auto* model = serverModelOf(context_)) model->listeners.remove(server_listener_);
}

QPushButton* SafetySettingsPage::changeIdButton() const { return change_id_; }

// Safe to call repeatedly: it creates no cards and only sets the state of existing widgets, except
// for the trusted device chooser, which is replaced. It is the common end of lock changes, option
// writes and model notifications, and it throws away text that was typed but not applied.
void SafetySettingsPage::rebuild() {
    auto& core = settingsCore(context_);
    // A field with its own Apply starts again from the store.
    for (auto& row : value_rows_) {
        // setText() does not send textEdited, so loading the stored value does not mark the row as
        // edited.
        row->field->setText(QString::fromStdString(core.mainGetOptionSync(row->valueKey).value_or(std::string())));
        row->edited = false;
    }
    lock_->setLocked(locked_);
    common::preventMouseKeyBuilder(locked_, cards_);

    const std::string stored = core.mainGetOptionSync("access-mode").value_or(std::string());
    const AccessMode mode = accessModeOf(stored);
    access_mode_->showKey(mode == AccessMode::full ? "full" : mode == AccessMode::view ? "view" : std::string());
    access_mode_->setEnabled(!locked_ && !core.mainIsOptionFixed("access-mode").value_or(false));
    // Three states: full gives true, view gives false, and custom leaves it empty so that no value
    // is forced on the boxes.
    std::optional<bool> forced;
    if (mode == AccessMode::full) forced = true;
    if (mode == AccessMode::view) forced = false;
    // The core answers with a JSON list as text, so "[]" means that no privacy mode is supported
    // here. A missing answer is read the same way and hides the box.
    const bool privacy = core.mainSupportedPrivacyModeImpls().value_or(std::string("[]")) != "[]";
    for (auto* box : permissions_) {
        if (box->key() == "enable-privacy-mode") box->setVisible(privacy);
        box->setEnabledFlag(!locked_);
        box->setFakeValue(forced);
    }

    refreshPasswordCard();
    refreshTfaCard();

    const bool changeIdDisabled = core.mainGetBuildinOption("disable-change-id").value_or(std::string()) == "Y";
    id_card_->setVisible(!changeIdDisabled);
    auto* model = serverModelOf(context_);
    // Changing the ID needs an unlocked page and a model whose connection status is above zero;
    // without a model the button stays disabled.
    change_id_->setEnabled(!locked_ && model && model->connectStatus > 0);
    refreshSecurityCard();
}

// The bot, the trusted devices and their expiry all depend on a valid 2FA set-up. They are built
// here in any case and shown or hidden by refreshTfaCard().
void SafetySettingsPage::buildTfaCard(QVBoxLayout* column) {
    auto* card = new settings::Card(context_, "2FA");
    tfa_card_ = card;
    QPointer<SafetySettingsPage> self(this);
    auto rebuildPage = [self] {
        if (self) self->rebuild();
    };
    // Turning one off asks first; turning it on runs its set-up at once.
    auto toggler = [this, rebuildPage](std::function<bool()> flag, const char* confirmKey, bool bot) {
        // The row's own update callback is left unnamed and unused: a change of 2FA also shows or
        // hides the rows below it, so the full page rebuild takes its place.
        return [this, flag, confirmKey, bot, rebuildPage](std::function<void()>) {
            auto* dm = dialogsOf(context_);
            if (!dm) return;
            auto run = [dm, bot, rebuildPage] {
                ui_engine::spawn(bot ? dialog::changeBot(*dm, rebuildPage) : dialog::change2fa(*dm, rebuildPage));
            };
            // The flag is asked at the moment of the click, not when the row is built, so the
            // choice between confirming and setting up follows the current state.
            if (flag()) dialog::CommonConfirmDialog(*dm, common::translate(context_, confirmKey), run);
            else run();
        };
    };
    auto has2fa = [this] { return settingsCore(context_).mainHasValid2faSync().value_or(false); };
    auto hasBot = [this] { return settingsCore(context_).mainHasValidBotSync().value_or(false); };
    tfa_row_ = new DialogRow(context_, "enable-2fa-title", has2fa, false, toggler(has2fa, "cancel-2fa-confirm-tip", false));
    tfa_row_->setObjectName("row:2fa");
    card->add(tfa_row_);
    bot_row_ = new DialogRow(context_, "Telegram bot", hasBot, false, toggler(hasBot, "cancel-bot-confirm-tip", true));
    bot_row_->setObjectName("row:bot");
    bot_row_->setToolTip(common::plainToolTip(QString::fromStdString(common::translate(context_, "enable-bot-tip"))));
    setToolTipDelay(bot_row_, std::chrono::milliseconds(300));
    // The left indent of 30 marks the bot as subordinate to the 2FA row above it.
    bot_row_->layout()->setContentsMargins(30, 2, 0, 2);
    card->add(bot_row_);

    auto* trustedLine = new QWidget;
    trustedLine->setObjectName("trustedDevicesRow");
    auto* line = new QHBoxLayout(trustedLine);
    line->setContentsMargins(0, 0, 0, 0);
    settings::OptionCheckBoxArgs args;
    // The manage button and the expiry chooser appear and vanish with this option, so the box has
    // to trigger a rebuild of the page.
    args.update = [rebuildPage](bool) { rebuildPage(); };
    trusted_ = new settings::OptionCheckBox(context_, "Enable trusted devices", "enable-trusted-devices", std::move(args));
    trusted_->setToolTip(common::plainToolTip(QString::fromStdString(common::translate(context_, "enable-trusted-devices-tip"))));
    setToolTipDelay(trusted_, std::chrono::milliseconds(300));
    line->addWidget(trusted_, 1);
    manage_trusted_ = new settings::Button(context_, "Manage trusted devices", [this] {
        if (auto* dm = dialogsOf(context_)) ui_engine::spawn(dialog::manageTrustedDeviceDialog(*dm));
    });
    line->addWidget(manage_trusted_);
    card->add(trustedLine);
    trust_duration_holder_ = new QWidget;
    auto* holder = new QVBoxLayout(trust_duration_holder_);
    holder->setContentsMargins(0, 0, 0, 0);
    card->add(trust_duration_holder_);
    column->addWidget(card);
}

void SafetySettingsPage::refreshTfaCard() {
    auto& core = settingsCore(context_);
    const bool has2fa = core.mainHasValid2faSync().value_or(false);
    tfa_row_->refresh(!locked_, true);
    bot_row_->setVisible(has2fa);
    bot_row_->refresh(!locked_, true);
    // The parent is the line that holds both the box and the manage button, so one call hides the
    // two together.
    trusted_->parentWidget()->setVisible(has2fa);
    trusted_->setEnabledFlag(!locked_);
    // Read through option2bool instead of a plain comparison with "Y", so that the option's own
    // rule for an unset value applies.
    const bool trustedOn =
        option2bool("enable-trusted-devices", core.mainGetOptionSync("enable-trusted-devices").value_or(std::string()));
    manage_trusted_->setVisible(trustedOn);
    manage_trusted_->setEnabled(!locked_);
    trust_duration_holder_->setVisible(has2fa && trustedOn);
    // The chooser reads its option when made: a rebuild makes it anew.
    if (trust_duration_) trust_duration_->deleteLater();
    // The old chooser is released with deleteLater() because this rebuild may have been started by
    // its own callback, which still has to return. Clearing the pointer keeps a later refresh from
    // releasing it a second time when no new one is made.
    trust_duration_ = nullptr;
    if (has2fa && trustedOn) {
        QPointer<SafetySettingsPage> self(this);
        trust_duration_ = dialog::trustedDeviceExpiration(context_, !locked_, [self] {
            if (self) self->rebuild();
        });
        trust_duration_->setObjectName("trustDuration");
        trust_duration_holder_->layout()->addWidget(trust_duration_);
    }
}

// Makes a switch and, below it, a text field with its own Apply button. The switch stores at once,
// while the field is written only by Apply; the edited flag in ValueRow links the two steps and
// decides whether Apply can be pressed.
void SafetySettingsPage::buildValueRow(settings::Card* card, const char* label, const char* switchKey,
                                       const char* rowLabel, const char* valueKey, const char* hint) {
    auto row = std::make_unique<ValueRow>();
    row->switchKey = switchKey;
    row->valueKey = valueKey;
    settings::OptionCheckBoxArgs args;
    QPointer<SafetySettingsPage> self(this);
    args.update = [self](bool) {
        if (self) self->rebuild();  // shows or hides the value row, and drops an unapplied edit
    };
    row->toggle = new settings::OptionCheckBox(context_, label, switchKey, std::move(args));
    card->add(row->toggle);
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    row->field = new QLineEdit(holder);
    row->field->setObjectName(QString::fromStdString(std::string("value:") + valueKey));
    row->field->setFixedWidth(95);
    row->field->setPlaceholderText(hint);
    // The port and the timeout row both come through here, so both take 0 to 65535. The validator
    // belongs to the field and is deleted with it.
    row->field->setValidator(new QRegularExpressionValidator(QRegularExpression(kPortPattern), row->field));
    row->apply = new settings::Button(context_, "Apply", {});
    row->apply->setObjectName(QString::fromStdString(std::string("apply:") + valueKey));
    line->addWidget(row->field);
    line->addWidget(row->apply);
    row->row = new settings::SubLabeledWidget(context_, rowLabel, holder, true);
    card->add(row->row);
    // The handlers keep this raw pointer. It stays valid when value_rows_ grows, because the
    // vector moves the unique_ptr and not the ValueRow it points to.
    ValueRow* raw = row.get();
    // textEdited reports typing only, so Apply wakes up for user input and not when rebuild()
    // loads the stored text.
    connect(row->field, &QLineEdit::textEdited, this, [this, raw] {
        raw->edited = true;
        refreshSecurityCard();
    });
    connect(row->apply, &QPushButton::clicked, this, [this, raw] {
        // Cleared before the refresh so that Apply is disabled at once and stays so until the next
        // keystroke.
        raw->edited = false;
        refreshSecurityCard();
        ui_engine::spawn(settings::writeOption(context_, raw->valueKey, raw->field->text().toStdString()));
    });
    value_rows_.push_back(std::move(row));
}

// Which rows exist is decided once, here; refreshSecurityCard() only changes the state of those
// that were added to plain_rows_, value_rows_ or dialog_rows_. A row left out of these lists would
// not follow the page lock.
void SafetySettingsPage::buildSecurityCard(QVBoxLayout* column) {
    auto& core = settingsCore(context_);
    auto* card = new settings::Card(context_, "Security");
    security_card_ = card;
    auto plain = [this, card](const char* label, const char* key, bool reverse) {
        settings::OptionCheckBoxArgs args;
        args.reverse = reverse;
        auto* box = new settings::OptionCheckBox(context_, label, key, std::move(args));
        card->add(box);
        plain_rows_.push_back(box);
    };
    // Reversed because the label says the opposite of the option: a ticked "Deny" means that
    // enable-lan-discovery is off.
    plain("Deny LAN discovery", "enable-lan-discovery", true);
    buildValueRow(card, "Enable direct IP access", "direct-server", "Port", "direct-access-port", "21118");
    auto whitelistRow = [this, card](const char* label, const char* key, bool id) {
        // A lone "," also stands for an empty list, so it shows neither the tick nor the warning
        // mark.
        auto flag = [this, key] {
            const std::string v = settingsCore(context_).mainGetOptionSync(key).value_or(std::string());
            return !v.empty() && v != ",";
        };
        auto* row = new DialogRow(context_, label, flag, true, [this, id](std::function<void()> update) {
            auto* dm = dialogsOf(context_);
            if (!dm) return;
            ui_engine::spawn(id ? dialog::changeIdWhiteList(*dm, std::move(update))
                                : dialog::changeWhiteList(*dm, std::move(update)));
        });
        // The name is more than a label for look-ups: refreshSecurityCard() cuts the option key
        // out of it, so the four characters "row:" must stay in front.
        row->setObjectName(QString::fromStdString(std::string("row:") + key));
        row->setToolTip(common::plainToolTip(QString::fromStdString(common::translate(context_, id ? "id_whitelist_tip" : "whitelist_tip"))));
        card->add(row);
        dialog_rows_.push_back(row);
    };
    whitelistRow("Use IP Whitelisting", "whitelist", false);
    whitelistRow("Use ID whitelisting", "id-whitelist", true);
    buildValueRow(card, "auto_disconnect_option_tip", "allow-auto-disconnect", "Timeout in minutes",
                  "auto-disconnect-timeout", "10");
    plain("keep-awake-during-incoming-sessions-label", "keep-awake-during-incoming-sessions", false);
    const bool installed = core.mainIsInstalled().value_or(false);
    if (installed) plain("allow-only-conn-window-open-tip", "allow-only-conn-window-open", false);
    // The PIN row is left out altogether when the program is not installed or the built-in option
    // turns it off.
    if (installed && core.mainGetBuildinOption("disable-unlock-pin").value_or(std::string()) != "Y") {
        auto flag = [this] { return !settingsCore(context_).mainGetUnlockPin().value_or(std::string()).empty(); };
        auto* row = new DialogRow(context_, "Unlock with PIN", flag, false, [this](std::function<void()> update) {
            auto* dm = dialogsOf(context_);
            if (!dm) return;
            // Read when the dialog opens, so that it starts from the PIN in force at that time,
            // even if it was changed since the page was built.
            const std::string pin = settingsCore(context_).mainGetUnlockPin().value_or(std::string());
            dialog::changeUnlockPinDialog(*dm, pin, std::move(update));
        });
        row->setObjectName("row:unlock-pin");
        card->add(row);
        dialog_rows_.push_back(row);
    }
    column->addWidget(card);
}

// Also runs on each keystroke in a value field, so it must not reload the text; that is left to
// rebuild().
void SafetySettingsPage::refreshSecurityCard() {
    auto& core = settingsCore(context_);
    for (auto* box : plain_rows_) box->setEnabledFlag(!locked_);
    for (auto& row : value_rows_) {
        row->toggle->setEnabledFlag(!locked_);
        // Only a stored "Y" counts as on. An unset switch gives an empty string and hides the
        // value row.
        const bool on = core.mainGetOptionSync(row->switchKey).value_or(std::string()) == "Y";
        const bool editable = on && !locked_ && !core.mainIsOptionFixed(row->valueKey).value_or(false);
        row->row->setVisible(on);
        row->row->setEnabledFlag(editable);
        row->field->setEnabled(editable);
        // Two conditions meet here: the value may be changed at all, and there is typed text that
        // was not applied yet.
        row->apply->setEnabled(editable && row->edited);
    }
    for (auto* row : dialog_rows_) {
        // For "row:id-whitelist", substr(4) leaves "id-whitelist", the key asked for below.
        const std::string name = row->objectName().toStdString();
        // The PIN has no fixed key of its own: it follows the page lock alone.
        const bool fixed = name != "row:unlock-pin" && core.mainIsOptionFixed(name.substr(4)).value_or(false);
        row->refresh(!locked_, !fixed);
    }
}

// Creates the radios and boxes without their current state. refreshPasswordCard() supplies the
// group values and handlers, since both depend on the server model and the lock.
void SafetySettingsPage::buildPasswordCard(QVBoxLayout* column) {
    auto& core = settingsCore(context_);
    const bool custom = core.isCustomClient().value_or(false);
    auto tr = [this](const char* key) { return common::translate(context_, key); };
    approve_mode_ = new ComboBox(
        {"password", "click", DefaultOptions::approveMode(custom)},
        {tr("Accept sessions via password"), tr("Accept sessions via click"), tr("Accept sessions via both")},
        DefaultOptions::approveMode(custom), [this](const std::string& key) {
            // The card follows when the server model's next poll reads the mode back.
            if (auto* m = serverModelOf(context_)) ui_engine::spawn(m->setApproveMode(key));
        });
    approve_mode_->setObjectName("approveMode");
    auto* card = new settings::Card(context_, "Password", {approve_mode_});
    password_rows_ = new QWidget;
    password_rows_->setObjectName("passwordRows");
    auto* rows = new QVBoxLayout(password_rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto radio = [this, rows](const char* key, const char* label) {
        auto* r = new settings::Radio(context_, key, {}, label);
        verification_.push_back(r);
        rows->addWidget(r);
    };
    radio("use-temporary-password", "Use one-time password");
    auto* lengths = new QWidget;
    auto* lengthRow = new QHBoxLayout(lengths);
    lengthRow->setContentsMargins(0, 0, 0, 0);
    for (const char* n : {"6", "8", "10"}) {
        auto* r = new settings::Radio(context_, n, {}, n);
        lengths_.push_back(r);
        lengthRow->addWidget(r);
    }
    length_row_ = new settings::SubLabeledWidget(context_, "One-time password length", lengths, true);
    rows->addWidget(length_row_);
    settings::OptionCheckBoxArgs numeric;
    // The value comes from the server model and not from the option store, so the box agrees with
    // what the model works with. Without a model it reads as off.
    numeric.optGetter = [this] {
        auto* m = serverModelOf(context_);
        return m && m->allowNumericOneTimePassword;
    };
    // The requested value is ignored, because the model offers a switch-over and not a set. This
    // gives the right result as long as the box shows the model's current value.
    numeric.optSetter = [this](std::string, bool) {
        return [](EngineContext& c) -> QCoro::Task<CoreResult<bool>> {
            if (auto* m = serverModelOf(c)) co_await m->switchAllowNumericOneTimePassword();
            co_return true;
        }(context_);
    };
    numeric_ = new settings::OptionCheckBox(context_, "Numeric one-time password", "allow-numeric-one-time-password",
                                            std::move(numeric));
    numeric_->layout()->setContentsMargins(30, 2, 0, 2);
    rows->addWidget(numeric_);
    radio("use-permanent-password", "Use permanent password");
    // When the built-in option forbids changing the password, set_password_ stays null, which is
    // why the refresh tests it.
    if (core.mainGetBuildinOption("disable-change-permanent-password").value_or("") != "Y") {
        set_password_ = new settings::SubButton(context_, "Set permanent password", [this] {
            ui_engine::spawn(setPasswordDialog(context_));
        }, true);
        rows->addWidget(set_password_);
    }
    radio("use-both-passwords", "Use both passwords");
    card->add(password_rows_);
    column->addWidget(card);
}

// Works without a server model too: approval falls back to the default, the method to both
// passwords and the length to 6, so the card still shows a consistent state.
void SafetySettingsPage::refreshPasswordCard() {
    auto& core = settingsCore(context_);
    auto* model = serverModelOf(context_);
    const std::string approve = model ? model->approveMode : std::string();
    const bool custom = core.isCustomClient().value_or(false);
    const std::vector<std::string> approveKeys{"password", "click", DefaultOptions::approveMode(custom)};
    // A mode that is not among the three entries, such as the empty one without a model, is shown
    // as the default entry.
    approve_mode_->showKey(std::find(approveKeys.begin(), approveKeys.end(), approve) != approveKeys.end()
                               ? approve
                               : DefaultOptions::approveMode(custom));
    approve_mode_->setEnabled(!locked_ && !core.mainIsOptionFixed("approve-mode").value_or(false));
    // With approval by click alone no password is asked for, so the whole block goes.
    password_rows_->setVisible(approve != "click");

    const std::string method = model ? model->verificationMethod() : std::string("use-both-passwords");
    // Both tests are negative so that "use-both-passwords" passes each of them. With
    // "use-temporary-password", oneTime is true and permanent is false, which disables the button
    // for setting a password.
    const bool oneTime = method != "use-permanent-password";
    const bool permanent = method != "use-temporary-password";
    for (auto* r : verification_) {
        r->setGroupValue(method);
        // An empty handler takes the choice away while the page is locked. It is set again on each
        // refresh because the lock can change between two of them.
        if (locked_) r->setHandler({});
        else r->setHandler([this](const std::string& key) { chooseVerification(key); });
    }
    const std::string length = model ? model->temporaryPasswordLength() : std::string("6");
    for (auto* r : lengths_) {
        r->setGroupValue(length);
        if (oneTime && !locked_) {
            r->setHandler([this](const std::string& n) {
                if (auto* m = serverModelOf(context_))
                    ui_engine::spawn([](ServerModel* sm, std::string v) -> QCoro::Task<> {
                        // The length is stored first and the password model updated after it, so
                        // that the update already sees the new length.
                        co_await sm->setTemporaryPasswordLength(v);
                        co_await sm->updatePasswordModel();
                    }(m, n));
            });
        } else {
            r->setHandler({});
        }
    }
    length_row_->setEnabledFlag(oneTime && !locked_);
    numeric_->setEnabledFlag(oneTime && !locked_);
    if (set_password_) set_password_->setEnabledFlag(permanent && !locked_);
}

// Switches the verification method, but asks for a password first when the permanent one is chosen
// and none is set. "use-both-passwords" takes the direct way without that question.
void SafetySettingsPage::chooseVerification(const std::string& method) {
    auto alive = alive_;
    ui_engine::spawn([](SafetySettingsPage* self, std::shared_ptr<bool> a, EngineContext& ctx,
                        std::string key) -> QCoro::Task<> {
        auto& core = settingsCore(ctx);
        // If the password may not be changed, the dialog would be of no use, so the method is then
        // switched without checking for one.
        const bool changeDisabled =
            core.mainGetBuildinOption("disable-change-permanent-password").value_or("") == "Y";
        if (key == "use-permanent-password" && !changeDisabled) {
            const bool set = (co_await core.mainGetCommon("permanent-password-set")).value_or("") == "true";
            // If the page was closed during the query, the choice is dropped before any dialog
            // appears.
            if (!*a) co_return;
            if (!set) {
                // The method changes only once a non-empty password is stored.
                // Named first: a temporary in the await's arguments would be destroyed twice by this compiler.
                std::function<void()> applyLater = [&ctx, key] {
                    // The callback holds the context and not the page, so it still works if the
                    // page closes while the dialog is open. The model is looked up only when the
                    // password has been stored.
                    if (auto* m = serverModelOf(ctx))
                        ui_engine::spawn([](ServerModel* sm, std::string k) -> QCoro::Task<> {
                            co_await sm->setVerificationMethod(k);
                            co_await sm->updatePasswordModel();
                        }(m, key));
                };
                co_await setPasswordDialog(ctx, std::move(applyLater));
                co_return;
            }
        }
        // This part does not need the page: once it is reached, the choice is stored even if the
        // page closes meanwhile.
        if (auto* m = serverModelOf(ctx)) {
            co_await m->setVerificationMethod(key);
            co_await m->updatePasswordModel();
        }
        // self may be used only after this test, as the page can go away during either of the
        // awaits above.
        if (*a) self->rebuild();
    }(this, alive, context_, method));
}

}  // namespace app
