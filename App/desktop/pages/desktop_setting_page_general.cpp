/*
 * Builds the general settings page once as a column of cards, then keeps it current by refreshing
 * the same widgets in place. The constructor creates the cards, attaches the two service listeners
 * and ends with rebuild(), which reads options from the core and starts four asynchronous
 * questions: languages, audio devices, wallpaper support and Wayland token. Their answers arrive
 * later and adjust single cards or rows. Work that can outlast the page holds a copy of alive_ or
 * a QPointer and tests it after each wait, before the page is touched.
 */
#include "desktop/pages/desktop_setting_page_general.h"

#include <QDir>
#include <QEasingCurve>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/login.h"
#include "common/widgets/setting_controls.h"
#include "desktop/pages/desktop_setting_page_core.h"
#include "models/cm_core.h"
#include "models/model.h"
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"
#include "models/shortcut_model.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"

namespace app {

using namespace std::chrono_literals;

namespace relay_delay {

// Decides whether a text may stand in the delay field while it is being typed. It allows 0 to 99
// without a leading zero, then a point and at most one digit, so "2.", "2.5" and "99.9" pass while
// "05", "100" and "2.55" do not. The unfinished "2." has to pass, or "2.5" could never be typed.
bool keeps(const std::string& text) {
    static const QRegularExpression pattern(R"(^([0-9]|[1-9][0-9])(\.[0-9]?)?$)");
    // The empty text leaves the delay to the core.
    return text.empty() || pattern.match(QString::fromStdString(text)).hasMatch();
}

// Compares the texts, not the numbers: spaces at the ends are ignored, but "2" against a saved
// "2.0" still counts as a change and shows the button.
bool applyVisible(const std::string& edited, const std::string& saved) {
    return QString::fromStdString(edited).trimmed() != QString::fromStdString(saved).trimmed();
}

// Refuses unfinished and zero delays: "2." stops at the point test, while "0" and "0.0" parse to
// zero. An empty text fails to parse, so ok stays false and the button is enabled, which is how a
// user clears the delay.
bool applyEnabled(const std::string& edited, bool webrtcOn, bool fixed) {
    if (!webrtcOn || fixed) return false;
    const QString text = QString::fromStdString(edited).trimmed();
    if (text.endsWith('.')) return false;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return !(ok && value == 0);
}

}  // namespace relay_delay

namespace {

using settings::dialogsOf;
using settings::trText;
using settings::TapRow;

// Gives the strings the theme radios carry as their values. buildTheme() and the radio handler in
// rebuild() use the same three words, so a change here must be made there too.
std::string themeValue(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light:
            return "light";
        case ThemeMode::dark:
            return "dark";
        default:
            return "system";
    }
}

// The note switch's write, a free coroutine with its values in its frame: it
// may wait for a sign-in while the settings page goes.
QCoro::Task<CoreResult<bool>> setNoteOption(EngineContext& context, std::string key, bool on) {
    // Only switching on asks for a sign-in. Switching off, or switching on while signed in, goes
    // straight to the write. The early returns report true although nothing was written, so the
    // result does not tell whether the option changed.
    auto ffi = context.registry().find<FFI>();
    if (on && ffi && ffi->userModel && !ffi->userModel->isLogin()) {
        if (!ffi->dialogManager) co_return true;
        auto signedIn = co_await loginDialog(*ffi->userModel, *ffi->dialogManager);
        // Closed without signing in: nothing is stored.
        if (signedIn != std::optional<bool>(true)) co_return true;
    }
    const bool custom = settingsCore(context).isCustomClient().value_or(false);
    co_return co_await settingsCore(context).mainSetLocalOption(key, bool2option(key, on, custom));
}

}  // namespace

// Every flag this page reads, once per build.
struct GeneralSettingsPage::RowRule {
    // refreshRows() fills these by position, so a new or moved flag must take the same place in
    // the initialiser there. All are bool, and the compiler would not notice a swap.
    bool incoming, outgoing, custom, disableAccount, installed, daemon;
};

GeneralSettingsPage::GeneralSettingsPage(EngineContext& context, QWidget* parent)
    : settings::SettingsPage(context, "generalSettingsPage", parent) {
    // The home page owns the service-stopped flag; alone (tests), the page
    // keeps one read from the option.
    service_stopped_ = context_.registry().find<ui_engine::Observable<bool>>("stop-service");
    // Only the exact text "Y" counts as stopped; a failed read becomes an empty text and so means
    // running.
    if (!service_stopped_)
        service_stopped_ = std::make_shared<ui_engine::Observable<bool>>(
            settingsCore(context_).mainGetOptionSync("stop-service").value_or(std::string()) == "Y");
    // The order of these calls is the order of the cards on the page. All of them must run before
    // the listeners and rebuild() below, which use the widgets, the card names and the option list
    // without checking that they exist.
    buildService();
    buildTheme();
    auto* lang = new settings::Card(context_, "Language");
    lang_holder_ = new QWidget;
    lang_holder_->setObjectName("languageHolder");
    auto* langRow = new QHBoxLayout(lang_holder_);
    langRow->setContentsMargins(0, 0, 0, 0);
    lang->add(lang_holder_);
    cards_.push_back(lang);
    content()->addWidget(lang);
    auto* hw = new settings::Card(context_, "Hardware Codec");
    cards_.push_back(hw);
    content()->addWidget(hw);
    QPointer<GeneralSettingsPage> self(this);
    settings::OptionCheckBoxArgs hwArgs;
    // The check runs only when the box is switched on. The inner coroutine takes the context as a
    // parameter and captures nothing, because a lambda's captures die with the temporary lambda
    // object while its parameters live on in the coroutine frame.
    hwArgs.update = [this, self](bool on) {
        if (self && on) ui_engine::spawn([](EngineContext& ctx) -> QCoro::Task<> {
            (void)co_await settingsCore(ctx).mainCheckHwcodec();
        }(context_));
    };
    addOption(hw, "Enable hardware codec", "enable-hwcodec", hwArgs);
    audio_card_ = new settings::Card(context_, "Audio Input Device");
    cards_.push_back(audio_card_);
    content()->addWidget(audio_card_);
    buildRecording();
    buildWayland();
    buildOther();
    buildShortcuts();
    // Both listeners hold a bare this, so their handles are kept for the destructor to remove
    // them.
    stopped_listener_ = service_stopped_->listen([this] { refreshService(); });
    button_listener_ = service_button_flag_.listen([this] { refreshService(); });
    rebuild();
}

// Clearing the shared flag tells every coroutine holding a copy of alive_ to stop at its next
// test. The stopped flag may come from the registry and outlive this page, so a listener left on
// it would call into a destroyed object.
GeneralSettingsPage::~GeneralSettingsPage() {
    *alive_ = false;
    service_stopped_->unlisten(stopped_listener_);
    service_button_flag_.unlisten(button_listener_);
}

// Looks a card up by its untranslated title. rebuild() and refreshShortcuts() use the result
// without a null test, so the titles "Hardware Codec" and "Keyboard shortcuts" must stay the same
// in the builders and in those lookups.
QWidget* GeneralSettingsPage::card(const std::string& titleKey) const {
    for (auto* c : cards_)
        if (c->objectName().toStdString() == "card:" + titleKey) return c;
    return nullptr;
}

// Returns the first box with the key. Two boxes share "keyboard-shortcuts"; the enabling one was
// added first and is the one found.
settings::OptionCheckBox* GeneralSettingsPage::option(const std::string& key) const {
    for (auto* o : options_)
        if (o->key() == key) return o;
    return nullptr;
}

// Registering the box in options_ is what makes refreshRows() refresh it and decide its
// visibility. A key without a case of its own there is hidden on incoming-only clients.
settings::OptionCheckBox* GeneralSettingsPage::addOption(settings::Card* card, const char* label, const char* key,
                                                         settings::OptionCheckBoxArgs args) {
    auto* box = new settings::OptionCheckBox(context_, label, key, std::move(args));
    card->add(box);
    options_.push_back(box);
    return box;
}

void GeneralSettingsPage::buildService() {
    service_card_ = new settings::Card(context_, "Service");
    cards_.push_back(service_card_);
    service_button_ = new settings::Button(context_, "Stop", [this] { ui_engine::spawn(pressService()); });
    service_card_->add(service_button_);
    content()->addWidget(service_card_);
}

// The button is disabled at once, because setting the flag runs refreshService() through its
// listener, and it comes back one second after the service call has returned. The stopped state is
// read before the wait and passed on as the wanted action: true starts the service, false stops
// it.
QCoro::Task<> GeneralSettingsPage::pressService() {
    auto alive = alive_;
    service_button_flag_.set(false);
    const bool stopped = service_stopped_->get();
    co_await common::start_service(context_, stopped);
    // The page may have gone during the wait, so the flag copied into the frame is tested before
    // any member is used. The timer needs its own QPointer, as the page can also go within the
    // second that follows.
    if (!*alive) co_return;
    QPointer<GeneralSettingsPage> self(this);
    context_.scheduler().call_after(1s, [self] {
        if (self) self->service_button_flag_.set(true);
    });
}

void GeneralSettingsPage::refreshService() {
    auto& core = settingsCore(context_);
    const bool outgoing = core.isOutgoingOnly().value_or(false);
    const bool hideWhileRunning = core.mainGetBuildinOption("hide-stop-service").value_or(std::string()) == "Y";
    const bool stopped = service_stopped_->get();
    // With "hide-stop-service" set to "Y" the card shows only while the service is stopped: the
    // user can start it but gets no button to stop it. Outgoing-only clients do not see the card
    // at all.
    service_card_->setVisible(!outgoing && (!hideWhileRunning || stopped));
    service_button_->setLabelKey(stopped ? "Start" : "Stop");
    service_button_->setEnabled(service_button_flag_.get());
}

void GeneralSettingsPage::buildTheme() {
    auto* card = new settings::Card(context_, "Theme");
    cards_.push_back(card);
    const std::string current = themeValue(MyTheme::getThemeModePreference(context_));
    // The radios start without a handler; rebuild() gives them one, or an empty one when the theme
    // is fixed.
    for (auto [value, label] : {std::pair{"light", "Light"}, {"dark", "Dark"}, {"system", "Follow System"}}) {
        auto* radio = new settings::Radio(context_, value, current, label);
        card->add(radio);
        themes_.push_back(radio);
    }
    content()->addWidget(card);
}

void GeneralSettingsPage::buildRecording() {
    auto* card = new settings::Card(context_, "Recording");
    cards_.push_back(card);
    addOption(card, "Automatically record incoming sessions", "allow-auto-record-incoming");
    settings::OptionCheckBoxArgs local;
    // This keeps the outgoing switch in the local options; the incoming row above leaves the
    // argument at its default.
    local.isServer = false;
    addOption(card, "Automatically record outgoing sessions", "allow-auto-record-outgoing", local);
    auto* row = new QWidget;
    row->setObjectName("directoryRow");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->addWidget(common::plainLabel(trText(context_, "Directory") + ":", row));
    video_dir_ = common::plainLabel(row);
    video_dir_->setObjectName("videoDirectory");
    video_dir_->setTextInteractionFlags(Qt::NoTextInteraction);
    video_dir_->setWordWrap(true);
    line->addWidget(video_dir_, 1);
    // A plain label has no click signal, so eventFilter() of this page watches its mouse presses
    // and opens the folder.
    video_dir_->installEventFilter(this);
    QPointer<GeneralSettingsPage> self(this);
    video_change_ = new settings::Button(context_, "Change", [this, self] {
        // The picker starts in the current folder only if refreshRows() found it on disk;
        // otherwise it gets an empty path and the dialog chooses its own start.
        const QString start = video_dir_exists_ ? video_dir_->property("path").toString() : QString();
        const QString picked = QFileDialog::getExistingDirectory(this, trText(context_, "Directory"), start);
        // The dialog runs its own event loop, during which the page can be destroyed, so self is
        // tested before alive_ or any other member is read. A cancelled dialog returns an empty
        // path and changes nothing.
        if (!self || picked.isEmpty()) return;
        ui_engine::spawn([](GeneralSettingsPage* page, std::shared_ptr<bool> a, std::string dir) -> QCoro::Task<> {
            co_await settings::writeOption(page->context_, "video-save-directory", dir, /*local=*/true);
            if (*a) page->rebuild();
        }(this, alive_, picked.toStdString()));
    });
    line->addWidget(video_change_);
    card->add(row);
    content()->addWidget(card);
}

void GeneralSettingsPage::buildWayland() {
    wayland_card_ = new settings::Card(context_, "Wayland");
    cards_.push_back(wayland_card_);
    QPointer<GeneralSettingsPage> self(this);
    // Asks for confirmation first. On OK the core clears the token, the dialogs close, and then
    // either an error box appears or askWayland() asks again, which hides the card once no token
    // is left.
    auto* clear = new settings::Button(context_, "Clear Wayland screen selection", [this, self] {
        auto* dm = dialogsOf(context_);
        if (!dm) return;
        auto* text = common::plainLabel(trText(context_, "confirm_clear_Wayland_screen_selection_tip"));
        text->setWordWrap(true);
        auto* cancel = common::dialogButton(context_, "Cancel", [dm] { dm->dismissAll(); });
        auto* ok = common::dialogButton(context_, "OK", [this, self, dm] {
            ui_engine::spawn([](QPointer<GeneralSettingsPage> page, EngineContext& ctx,
                                OverlayDialogManager& dialogs) -> QCoro::Task<> {
                auto answer = co_await settingsCore(ctx).mainHandleWaylandScreencastRestoreToken("clear");
                dialogs.dismissAll();
                // Failure comes in two forms: the call itself fails and has an error, or it
                // succeeds and returns a non-empty message. Both end in one text, and an empty
                // text means success. The error box needs no page, so it appears even if the page
                // has gone.
                const std::string error = answer ? *answer : answer.error();
                if (!error.empty()) {
                    common::msgBox({}, "custom-nocancel", "Error", error, {}, dialogs);
                } else if (page) {
                    page->askWayland();
                }
            }(self, context_, *dm));
        });
        common::msgBoxCommon(*dm, "Confirmation", text, {ok, cancel});
    }, true, "clear_Wayland_screen_selection_tip");
    clear->setObjectName("waylandClear");
    // The theme's error colour at 75 % opacity, made again on a theme change.
    auto paintClear = [clear] {
        const QColor error = MyTheme::data(MyTheme::modeOf(clear)).error;
        clear->setStyleSheet(QString("QPushButton { background: rgba(%1, %2, %3, 191); color: white; padding: 6px 14px;"
                                     " border-radius: 4px; }")
                                 .arg(error.red())
                                 .arg(error.green())
                                 .arg(error.blue()));
    };
    paintClear();
    MyTheme::followTheme(clear, paintClear);
    wayland_card_->add(clear);
    // Stays hidden until askWayland() reports a stored token.
    wayland_card_->hide();
    content()->addWidget(wayland_card_);
}

void GeneralSettingsPage::buildOther() {
    auto* card = new settings::Card(context_, "Other");
    cards_.push_back(card);
    QPointer<GeneralSettingsPage> self(this);
    settings::OptionCheckBoxArgs local;
    local.isServer = false;
    // For switches that other rows on this page depend on: the wallpaper switch governs the test
    // button, and the WebRTC switch governs the relay delay row.
    auto rebuildAfter = [self](bool) {
        if (self) self->rebuild();
    };
    // For the toolbar switches, whose effect lies in other windows as well.
    auto reloadAfter = [this, self](bool) {
        if (self) common::reloadAllWindows(context_);
    };
    addOption(card, "Confirm before closing multiple tabs", "enable-confirm-closing-tabs", local);
    auto dock = local;
    dock.update = reloadAfter;
    addOption(card, "allow-remote-toolbar-docking-any-edge", "allow-multi-edge-toolbar-dock", dock);
    addOption(card, "Adaptive bitrate", "enable-abr");
    settings::OptionCheckBoxArgs wallpaper;
    wallpaper.update = rebuildAfter;
    addOption(card, "Remove wallpaper during incoming sessions", "allow-remove-wallpaper", wallpaper);
    wallpaper_test_ = new SettingsCountDownButton(context_.scheduler(), common::translate(context_, "Test"), [this] {
        ui_engine::spawn([](EngineContext& ctx) -> QCoro::Task<> { (void)co_await settingsCore(ctx).mainTestWallpaper(); }(
            context_));
    });
    wallpaper_test_->setObjectName("wallpaperTest");
    // The button gets a row widget of its own so that refreshRows() can hide the whole indented
    // line through the button's parent.
    auto* testRow = new QWidget;
    testRow->setObjectName("wallpaperTestRow");
    auto* testLine = new QHBoxLayout(testRow);
    testLine->setContentsMargins(30, 2, 0, 2);
    testLine->addWidget(wallpaper_test_);
    testLine->addStretch();
    card->add(testRow);
    auto tabs = local;
    addOption(card, "Open connection in new tab", "enable-open-new-connections-in-tabs", tabs);
    // These rows carry their tip on the whole row, shown as the pointer rests on it.
    addOption(card, "Reuse one connection for port forwarding", "enable-port-forward-mux", local)
        ->setToolTip(common::plainToolTip(trText(context_, "port-forward-mux-tip")));
    settings::OptionCheckBoxArgs texture;
    texture.isServer = false;
    // The shown state is the core's own answer on texture rendering, not the option's text, and
    // the setter stores a plain "Y" or "N" without going through bool2option.
    texture.optGetter = [this] { return settingsCore(context_).mainGetUseTextureRender().value_or(false); };
    texture.optSetter = [this](std::string key, bool on) { return settingsCore(context_).mainSetLocalOption(key, on ? "Y" : "N"); };
    addOption(card, "Use texture rendering", "use-texture-render", texture)
        ->setToolTip(common::plainToolTip(trText(context_, "texture_render_tip")));
    addOption(card, "Check for software update on startup", "enable-check-update", local);
    addOption(card, "Auto update", "allow-auto-update");
    addOption(card, "Enable TCP hole punching", "enable-tcp-punch", local);
    addOption(card, "Enable UDP hole punching", "enable-udp-punch", local);
    addOption(card, "Enable IPv6 P2P connection", "enable-ipv6-punch", local);
    auto webrtc = local;
    webrtc.update = rebuildAfter;
    addOption(card, "Enable WebRTC P2P connection", "enable-webrtc", webrtc);

    relay_holder_ = new QWidget;
    relay_holder_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* fieldLine = new QHBoxLayout(relay_holder_);
    fieldLine->setContentsMargins(0, 0, 0, 0);
    relay_field_ = new QLineEdit(relay_holder_);
    relay_field_->setObjectName("relayDelayField");
    relay_field_->setPlaceholderText("2.5");
    relay_field_->setFixedWidth(70);
    fieldLine->addWidget(relay_field_);
    relay_apply_ = new QPushButton(trText(context_, "Apply"), relay_holder_);
    relay_apply_->setObjectName("relayDelayApply");
    fieldLine->addWidget(relay_apply_);
    relay_row_ = new settings::SubLabeledWidget(context_, "Relay fallback delay in seconds", relay_holder_, true);
    relay_row_->setObjectName("relayDelayRow");
    relay_row_->setToolTip(common::plainToolTip(trText(context_, "relay-fallback-delay-tip")));
    card->add(relay_row_);
    // textEdited fires for the user's edits but not for setText(), so putting the old text back
    // here, or loading the saved one in refreshRelayDelay(), does not run this handler again.
    connect(relay_field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The field keeps only texts of the pattern; anything else is undone.
        if (!relay_delay::keeps(text.toStdString())) {
            // Puts the cursor back where it was before the refused character. Typing 7 after "2.5"
            // gives "2.57" with the cursor at 4; the text returns to "2.5" and the cursor to 3.
            // The minimum keeps it inside the restored text when a longer paste is refused.
            const int at = std::max(0, relay_field_->cursorPosition() - 1);
            relay_field_->setText(QString::fromStdString(relay_edited_));
            relay_field_->setCursorPosition(std::min(at, static_cast<int>(relay_edited_.size())));
            return;
        }
        relay_edited_ = text.toStdString();
        refreshRelayDelay(false);
    });
    connect(relay_apply_, &QPushButton::clicked, this, [this] { ui_engine::spawn(applyRelayDelay()); });

    addOption(card, "Sync clipboard between sessions", "allow-sync-clipboard-between-sessions", local)
        ->setToolTip(common::plainToolTip(trText(context_, "sync-clipboard-between-sessions-tip")));
    addOption(card, "keep-awake-during-outgoing-sessions-label", "keep-awake-during-outgoing-sessions", local);
    settings::OptionCheckBoxArgs note = local;
    // Captures the context and not the page, because the write can still be waiting for the
    // sign-in dialog after the page has closed.
    note.optSetter = [ctx = &context_](std::string key, bool on) { return setNoteOption(*ctx, std::move(key), on); };
    addOption(card, "note-at-conn-end-tip", "allow-ask-for-note", note);
    settings::OptionCheckBoxArgs mainBar = local;
    mainBar.update = [this, self](bool on) {
        if (!self) return;
        ui_engine::spawn([](QPointer<GeneralSettingsPage> page, EngineContext& ctx, bool value) -> QCoro::Task<> {
            // The minimized toolbar's switch depends on this one, so switching this off stores the
            // other as off too. That write comes before rebuild(), so the refreshed rows read the
            // new value.
            if (!value) {
                const bool custom = settingsCore(ctx).isCustomClient().value_or(false);
                (void)co_await settingsCore(ctx).mainSetLocalOption("allow-monitor-switch-min-toolbar",
                                                                    bool2option("allow-monitor-switch-min-toolbar", false, custom));
            }
            if (!page) co_return;
            page->rebuild();
            common::reloadAllWindows(ctx);
            if (!value) co_return;
            // After the next frame: the row exists by then.
            ctx.scheduler().call_after(16ms, [page] {
                if (!page) return;
                auto* row = page->option("allow-monitor-switch-min-toolbar");
                if (!row || !row->isVisibleTo(page)) return;
                auto* bar = page->scroll()->verticalScrollBar();
                const int y = row->mapTo(page->scroll()->widget(), QPoint(0, row->height() / 2)).y();
                // Centres the row in the viewport: with the row's middle at 900 and a viewport 600
                // high the target is 900 - 300 = 600. Clamping keeps rows near either end within
                // the scroll range.
                const int target = std::clamp(y - page->scroll()->viewport()->height() / 2, bar->minimum(), bar->maximum());
                // The page owns the animation, so it is deleted with the page if that closes
                // first, and otherwise deletes itself when it stops.
                auto* animation = new QPropertyAnimation(bar, "value", page);
                animation->setDuration(250);
                animation->setEasingCurve(QEasingCurve::InOutCubic);
                animation->setEndValue(target);
                animation->start(QAbstractAnimation::DeleteWhenStopped);
            });
        }(self, context_, on));
    };
    addOption(card, "Show monitor switch button on the main toolbar", "allow-monitor-switch-main-toolbar", mainBar);
    settings::OptionCheckBoxArgs minBar = local;
    minBar.update = reloadAfter;
    auto* min = addOption(card, "Show on the minimized toolbar", "allow-monitor-switch-min-toolbar", minBar);
    // Indented to read as a sub-row of the switch above, on which its visibility depends.
    min->layout()->setContentsMargins(30, 2, 0, 2);
    content()->addWidget(card);
}

void GeneralSettingsPage::buildShortcuts() {
    auto* card = new settings::Card(context_, "Keyboard shortcuts");
    cards_.push_back(card);
    // Both boxes below show fields of one stored record, so it is parsed afresh on each read
    // instead of being kept, and a change made elsewhere appears at the next refresh.
    auto stored = [this] { return ShortcutConfig::parse(settingsCore(context_).mainGetLocalOption("keyboard-shortcuts").value_or("")); };
    QPointer<GeneralSettingsPage> self(this);
    auto after = [self](bool) {
        if (self) self->refreshShortcuts();
    };
    settings::OptionCheckBoxArgs enabled;
    enabled.isServer = false;
    enabled.optGetter = [stored] { return stored().enabled; };
    // The key is ignored: each box changes its own field through its own core call, where a plain
    // option write would replace the whole record under the shared key.
    enabled.optSetter = [this](std::string, bool on) { return settingsCore(context_).setShortcutsEnabled(on); };
    enabled.update = after;
    shortcuts_enabled_ = addOption(card, "Enable keyboard shortcuts in remote session", "keyboard-shortcuts", enabled);
    settings::OptionCheckBoxArgs pass;
    pass.isServer = false;
    pass.optGetter = [stored] { return stored().passThrough; };
    pass.optSetter = [this](std::string, bool on) { return settingsCore(context_).setShortcutsPassThrough(on); };
    pass.update = after;
    pass.trailingTip = "shortcut-passthrough-tip";
    // The record's fixed state is that of its key.
    shortcuts_pass_ = addOption(card, "Pass-through to remote", "keyboard-shortcuts", pass);
    // Its key equals that of the enabling box, so a separate object name is needed to tell the two
    // apart.
    shortcuts_pass_->setObjectName("option:keyboard-shortcuts/pass_through");
    auto* row = new TapRow([this] { openShortcutsPage(); });
    row->setObjectName("shortcutsConfigureRow");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 8, 4, 8);
    line->addWidget(common::plainLabel(trText(context_, "Configure shortcuts..."), row), 1);
    line->addWidget(common::plainLabel(QString::fromUtf8("\u203a"), row));
    configure_row_ = row;
    card->add(row);
    content()->addWidget(card);
}

// Climbs the parents to the settings window and pushes the shortcuts page there; without such a
// window nothing happens. A factory in the registry is tried first, and the standard page is built
// when there is no factory, when it has no make function, or when it returns null.
void GeneralSettingsPage::openShortcutsPage() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* window = dynamic_cast<DesktopSettingPage*>(w)) {
            auto factory = context_.registry().find<KeyboardShortcutsPageFactory>();
            QWidget* page = factory && factory->make ? factory->make(context_) : nullptr;
            if (!page) page = new DesktopKeyboardShortcutsPage(context_);
            window->pushPage(page);
            return;
        }
    }
}

// Alone sets the visibility of the pass-through box, which refreshRows() skips. That box and the
// configure row show only while shortcuts are enabled.
void GeneralSettingsPage::refreshShortcuts() {
    auto& core = settingsCore(context_);
    const bool incoming = core.isIncomingOnly().value_or(false);
    card("Keyboard shortcuts")->setVisible(!incoming);
    shortcuts_enabled_->refresh();
    const bool on = ShortcutConfig::parse(core.mainGetLocalOption("keyboard-shortcuts").value_or("")).enabled;
    shortcuts_pass_->setVisible(on);
    shortcuts_pass_->refresh();
    configure_row_->setVisible(on);
}

// Despite its name it creates no cards, but re-reads the state and updates what the constructor
// built, so it can be called after any change. The refreshes finish before it returns; the
// questions at the end may be answered later, and until then the rows use the last known answers.
void GeneralSettingsPage::rebuild() {
    auto& core = settingsCore(context_);
    refreshService();
    const bool themeFixed = core.mainIsOptionFixed("theme").value_or(false);
    const std::string theme = themeValue(MyTheme::getThemeModePreference(context_));
    for (auto* radio : themes_) {
        radio->setGroupValue(theme);
        QPointer<GeneralSettingsPage> self(this);
        // A fixed theme leaves the radios with an empty handler. Otherwise a choice is applied
        // first and rebuild() then marks the radio of the mode now in force.
        radio->setHandler(themeFixed ? std::function<void(const std::string&)>()
                                     : [this, self](const std::string& value) {
                                           ui_engine::spawn([](QPointer<GeneralSettingsPage> page, EngineContext& ctx,
                                                               std::string v) -> QCoro::Task<> {
                                               const ThemeMode mode = v == "light"  ? ThemeMode::light
                                                                      : v == "dark" ? ThemeMode::dark
                                                                                    : ThemeMode::system;
                                               co_await MyTheme::changeDarkMode(ctx, mode);
                                               if (page) page->rebuild();
                                           }(self, context_, value));
                                       });
    }
    // Either kind of support is enough to show the card; a failed query counts as no support.
    card("Hardware Codec")
        ->setVisible(core.mainHasHwcodec().value_or(false) || core.mainHasVram().value_or(false));
    refreshRows();
    refreshRelayDelay(true);
    refreshShortcuts();
    askLanguages();
    askAudio();
    askWallpaper();
    askWayland();
}

// Recomputes the visibility and state of the rows from the core's flags, where a failed read
// counts as false. It also uses the wallpaper answer and the device list that askWallpaper() and
// askAudio() left behind.
void GeneralSettingsPage::refreshRows() {
    auto& core = settingsCore(context_);
    RowRule f{core.isIncomingOnly().value_or(false),      core.isOutgoingOnly().value_or(false),
              core.isCustomClient().value_or(false),      core.isDisableAccount().value_or(false),
              core.mainIsInstalled().value_or(false),     core.mainIsInstalledDaemon(false).value_or(false)};
    auto local = [&core](const char* key) { return option2bool(key, core.mainGetLocalOption(key).value_or("")); };
    // Decides visibility by key. The last return is the rule for keys not named above it: hidden
    // on incoming-only clients. A new option that must show there needs a case of its own.
    auto shown = [&](const std::string& key) -> bool {
        if (key == "allow-auto-record-incoming" || key == "enable-abr") return !f.outgoing;
        // Support is unknown until askWallpaper() has its answer, and unknown counts as
        // unsupported, so the row starts hidden.
        if (key == "allow-remove-wallpaper") return !f.outgoing && wallpaper_supported_.value_or(false);
        if (key == "enable-check-update") return !f.custom;
        if (key == "allow-auto-update") return f.installed && f.daemon && !f.custom;
        if (key == "allow-ask-for-note") return !f.disableAccount;
        if (key == "allow-monitor-switch-main-toolbar" || key == "enable-hwcodec") return true;
        if (key == "allow-monitor-switch-min-toolbar") return local("allow-monitor-switch-main-toolbar");
        if (key == "keyboard-shortcuts") return !f.incoming;
        return !f.incoming;
    };
    for (auto* o : options_) {
        // Its key would give it the visibility of the enabling box; refreshShortcuts() handles it
        // instead.
        if (o == shortcuts_pass_) continue;
        o->setVisible(shown(o->key()));
        o->refresh();
    }
    // The test button needs both: its switch must be visible and also be on.
    wallpaper_test_->parentWidget()->setVisible(shown("allow-remove-wallpaper") &&
                                                option2bool("allow-remove-wallpaper",
                                                            core.mainGetOptionSync("allow-remove-wallpaper").value_or("")));
    audio_card_->setVisible(!f.outgoing && !audio_devices_.empty());

    const std::string dir = core.mainVideoSaveDirectory().value_or(std::string());
    // Decides more than the look: the underline, the hand cursor, the click in eventFilter() and
    // the picker's start folder all follow this flag, so it must be set again whenever the path
    // changes.
    video_dir_exists_ = !dir.empty() && QDir(QString::fromStdString(dir)).exists();
    video_dir_->setText(QString::fromStdString(dir));
    video_dir_->setProperty("path", QString::fromStdString(dir));
    QFont font = video_dir_->font();
    font.setUnderline(video_dir_exists_);
    video_dir_->setFont(font);
    video_dir_->setCursor(video_dir_exists_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    video_change_->setEnabled(!core.mainIsOptionFixed("video-save-directory").value_or(false));
}

// Takes the press only when the folder exists, and returns true so that the label does not handle
// it as well. Everything else goes on to the base class.
bool GeneralSettingsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == video_dir_ && event->type() == QEvent::MouseButtonPress && video_dir_exists_) {
        context_.facilities().urlLauncher.open(
            QUrl::fromLocalFile(video_dir_->property("path").toString()).toString().toStdString());
        return true;
    }
    return settings::SettingsPage::eventFilter(watched, event);
}

// Pass true to load the stored delay into the field, and false while the user types, so that the
// edit is kept and only the controls are updated. With "2.5" saved and "3." typed, Apply is
// visible but disabled; at "3.1" it becomes enabled.
void GeneralSettingsPage::refreshRelayDelay(bool fromStore) {
    auto& core = settingsCore(context_);
    const bool webrtc = option2bool("enable-webrtc", core.mainGetLocalOption("enable-webrtc").value_or(""));
    const bool fixed = core.mainIsOptionFixed("relay-fallback-delay").value_or(false);
    if (fromStore) {
        // A rebuild drops an edit that was not applied.
        relay_saved_ = core.mainGetLocalOption("relay-fallback-delay").value_or(std::string());
        relay_edited_ = relay_saved_;
        relay_field_->setText(QString::fromStdString(relay_saved_));
    }
    const bool incoming = core.isIncomingOnly().value_or(false);
    relay_row_->setVisible(!incoming && webrtc);
    relay_row_->setEnabledFlag(webrtc && !fixed);
    relay_field_->setEnabled(webrtc && !fixed);
    relay_apply_->setVisible(relay_delay::applyVisible(relay_edited_, relay_saved_));
    relay_apply_->setEnabled(relay_delay::applyEnabled(relay_edited_, webrtc, fixed));
}

QCoro::Task<> GeneralSettingsPage::applyRelayDelay() {
    auto alive = alive_;
    // Taken before the wait, so the text that was written is also the one shown and remembered
    // afterwards, even if the field was edited in between. Saved and edited then match, which
    // hides the Apply button.
    const std::string text = relay_field_->text().trimmed().toStdString();
    co_await settings::writeOption(context_, "relay-fallback-delay", text, /*local=*/true);
    if (!*alive) co_return;
    if (relay_field_->text().toStdString() != text) relay_field_->setText(QString::fromStdString(text));
    relay_saved_ = relay_edited_ = text;
    refreshRelayDelay(false);
}

// Fetches the language list and builds the box, or only updates the existing one. The coroutine
// gets the page as a bare pointer, so the flag must be tested after the wait before the page is
// used.
void GeneralSettingsPage::askLanguages() {
    auto alive = alive_;
    ui_engine::spawn([](GeneralSettingsPage* page, std::shared_ptr<bool> a) -> QCoro::Task<> {
        auto& ctx = page->context_;
        auto answer = co_await settingsCore(ctx).mainGetLangs();
        if (!*a) co_return;
        if (!answer) {
            ctx.log("mainGetLangs failed: " + answer.error());
            co_return;
        }
        auto& core = settingsCore(ctx);
        const bool custom = core.isCustomClient().value_or(false);
        std::vector<std::string> keys{custom ? "default" : ""};
        std::vector<std::string> names{common::translate(ctx, "Default")};
        // Parsing with exceptions off yields a discarded value for malformed text. That is not an
        // array, so it is logged and the box is still built with the Default entry alone.
        auto list = nlohmann::json::parse(*answer, nullptr, false);
        if (list.is_array()) {
            for (const auto& item : list) {
                // Entries that are not a pair of strings are skipped: [["en","English"],["de"]]
                // adds only English. Keys and names are pushed together so that their positions
                // keep matching.
                if (!item.is_array() || item.size() < 2 || !item[0].is_string() || !item[1].is_string()) continue;
                keys.push_back(item[0].get<std::string>());
                names.push_back(item[1].get<std::string>());
            }
        } else {
            ctx.log("failed to parse languages");
        }
        const std::string stored = core.mainGetLocalOption("lang").value_or(std::string());
        const bool fixed = core.mainIsOptionFixed("lang").value_or(false);
        // An unchanged list keeps the present box, so an ordinary rebuild() only updates its
        // selection and whether it is enabled.
        if (page->lang_box_ && page->lang_keys_ == keys) {
            page->lang_box_->showKey(stored);
            page->lang_box_->setEnabled(!fixed);
            co_return;
        }
        delete page->lang_box_;
        page->lang_keys_ = keys;
        QPointer<GeneralSettingsPage> self(page);
        page->lang_box_ = new ComboBox(keys, names, stored, [self](const std::string& key) {
            if (!self) return;
            ui_engine::spawn([](QPointer<GeneralSettingsPage> p, EngineContext& c, std::string code) -> QCoro::Task<> {
                // From here on only the context is used, so the change of language completes even
                // if reloading the windows takes this page away.
                co_await settings::writeOption(c, "lang", code, /*local=*/true);
                common::reloadAllWindows(c);
                (void)co_await settingsCore(c).mainChangeLanguage(code);
                (void)p;
            }(self, self->context_, key));
        }, !fixed, page->lang_holder_);
        page->lang_box_->setMinimumWidth(220);
        page->lang_holder_->layout()->addWidget(page->lang_box_);
        static_cast<QHBoxLayout*>(page->lang_holder_->layout())->addStretch();
    }(this, alive));
}

// Creates the control on the first call and only rebuilds it on later ones. Outgoing-only clients
// return early and never get one.
void GeneralSettingsPage::askAudio() {
    if (settingsCore(context_).isOutgoingOnly().value_or(false)) return;
    // The control asks for the devices itself each time it is built.
    if (audio_input_) {
        audio_input_->rebuild();
        return;
    }
    auto tr = [&ctx = context_](const std::string& key) { return common::translate(ctx, key); };
    audio_input_ = new AudioInput(
        cmCore(context_), tr,
        [this](const std::vector<std::string>& devices, const std::string& current, AudioInput::Setter setDevice,
               QWidget* parent) -> QWidget* {
            // Remembered for refreshRows(), which hides the card while the list is empty.
            audio_devices_ = devices;
            audio_card_->setVisible(!settingsCore(context_).isOutgoingOnly().value_or(false));
            auto* box = new ComboBox(devices, devices, current, std::move(setDevice), true, parent);
            box->setObjectName("audioInputBox");
            box->setMinimumWidth(220);
            return box;
        },
        /*isCm=*/false, /*isVoiceCall=*/false);
    audio_card_->add(audio_input_);
}

void GeneralSettingsPage::askWallpaper() {
    auto alive = alive_;
    ui_engine::spawn([](GeneralSettingsPage* page, std::shared_ptr<bool> a) -> QCoro::Task<> {
        auto answer = co_await settingsCore(page->context_).mainSupportRemoveWallpaper();
        if (!*a) co_return;
        if (!answer) page->context_.log("mainSupportRemoveWallpaper failed: " + answer.error());
        // A failed query is stored as unknown, not as false, though refreshRows() hides the row in
        // both cases.
        page->wallpaper_supported_ = answer ? std::optional<bool>(*answer) : std::nullopt;
        // Refreshes only the rows: a full rebuild() would call askWallpaper() again, and each
        // answer would start another round.
        page->refreshRows();
    }(this, alive));
}

void GeneralSettingsPage::askWayland() {
    auto alive = alive_;
    ui_engine::spawn([](GeneralSettingsPage* page, std::shared_ptr<bool> a) -> QCoro::Task<> {
        auto answer = co_await settingsCore(page->context_).mainHandleWaylandScreencastRestoreToken("get");
        if (!*a) co_return;
        // A failed query and an empty token both hide the card, since there is then no selection
        // to clear.
        page->wayland_card_->setVisible(answer && !answer->empty());
    }(this, alive));
}

}  // namespace app
