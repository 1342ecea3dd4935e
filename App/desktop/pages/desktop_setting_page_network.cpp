#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/builder_widgets.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/plain_text.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/server_settings_dialog.h"
#include "common/theme_style.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_setting_page_core.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using settings::dialogsOf;
using settings::TapRow;
using settings::trText;

}  // namespace

// The part of a proxy address that the core checks: host and port, without
// a scheme in front or anything after a further "://".
std::string proxyAddressToValidate(const std::string& address) {
    auto at = address.find("://");
    if (at == std::string::npos) return address;
    std::string rest = address.substr(at + 3);
    auto next = rest.find("://");
    return next == std::string::npos ? rest : rest.substr(0, next);
}

NetworkSettingsPage::NetworkSettingsPage(EngineContext& context, QWidget* parent)
    : settings::SettingsPage(context, "networkSettingsPage", parent) {
    addLock("Unlock Network Settings");
    auto* card = new settings::Card(context_, "Network");
    card_ = card;
    QPointer<NetworkSettingsPage> self(this);
    card->add(listTile("tile:server", "ID/Relay Server", {}, [this, self] {
        if (auto* dm = dialogsOf(context_)) ui_engine::spawn(dialog::showServerSettings(*dm, [self] {
            if (self) self->rebuild();
        }));
    }));
    card->add(divider("divider:proxy"));
    card->add(listTile("tile:proxy", "Socks5/Http(s) Proxy", {}, [this] { ui_engine::spawn(changeSocks5Proxy(context_)); }));
    card->add(divider("divider:websocket"));
    const std::string serverOss = "\n\n" + common::translate(context_, "server-oss-not-support-tip");
    card->add(switchRow("allow-websocket", "Use WebSocket", common::translate(context_, "websocket_tip") + serverOss));
    card->add(divider("divider:tls"));
    card->add(switchRow("allow-insecure-tls-fallback", "Allow insecure TLS fallback",
                        common::translate(context_, "allow-insecure-tls-fallback-tip")));
    card->add(divider("divider:udp"));
    card->add(switchRow("disable-udp", "Disable UDP", common::translate(context_, "disable-udp-tip") + serverOss));
    content()->addWidget(card);
    rebuild();
}

NetworkSettingsPage::~NetworkSettingsPage() { *alive_ = false; }

QWidget* NetworkSettingsPage::listTile(const char* name, const char* title, const std::string& tip,
                                       std::function<void()> onTap) {
    auto* row = new TapRow(std::move(onTap));
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 8, 4, 8);
    auto* icon = common::plainLabel(QString::fromUtf8("\u25cf"), row);
    icon->setStyleSheet(QString("color: %1;").arg(row->palette().color(QPalette::Highlight).name()));
    line->addWidget(icon);
    auto* label = common::plainLabel(trText(context_, title), row);
    line->addWidget(label);
    if (!tip.empty()) {
        auto* help = common::plainLabel("?", row);
        help->setObjectName("helpIcon");
        help->setStyleSheet("color: palette(mid);");
        label->setToolTip(common::plainToolTip(QString::fromStdString(tip)));
        help->setToolTip(common::plainToolTip(QString::fromStdString(tip)));
        // The row's tip waits for the pointer to rest a second.
        setToolTipDelay(label, std::chrono::seconds(1));
        setToolTipDelay(help, std::chrono::seconds(1));
        line->addWidget(help);
    }
    line->addStretch();
    tiles_.push_back(row);
    return row;
}

QWidget* NetworkSettingsPage::switchRow(const char* key, const char* title, const std::string& tip) {
    QWidget* row = listTile((std::string("tile:") + key).c_str(), title, tip, {});
    auto* box = new QCheckBox(row);
    box->setObjectName(QString::fromStdString(std::string("switch:") + key));
    row->layout()->addWidget(box);
    std::string k = key;
    connect(box, &QCheckBox::clicked, row, [this, k](bool on) { ui_engine::spawn(changeSwitch(k, on)); });
    return row;
}

QWidget* NetworkSettingsPage::divider(const char* name) {
    auto* line = new QFrame;
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet("color: palette(midlight);");
    return line;
}

QCoro::Task<> NetworkSettingsPage::changeSwitch(std::string key, bool on) {
    auto alive = alive_;
    std::string value;
    if (key == "disable-udp") {
        value = on ? "Y" : "N";
    } else {
        value = bool2option(key, on, settingsCore(context_).isCustomClient().value_or(false));
    }
    // Rebuilt once the write landed: earlier, the switch would show the old value.
    co_await settings::writeOption(context_, key, value);
    if (*alive) rebuild();
}

void NetworkSettingsPage::rebuild() {
    lock_->setLocked(locked_);
    refreshRows();
    auto alive = alive_;
    ui_engine::spawn([](NetworkSettingsPage* self, std::shared_ptr<bool> a, EngineContext& ctx) -> QCoro::Task<> {
        auto answer = co_await settingsCore(ctx).mainIsUsingPublicServer();
        if (!*a) co_return;
        if (!answer) ctx.log("mainIsUsingPublicServer failed: " + answer.error());
        self->public_server_ = answer ? std::optional<bool>(*answer) : std::nullopt;
        self->refreshRows();
    }(this, alive, context_));
}

void NetworkSettingsPage::refreshRows() {
    auto& core = settingsCore(context_);
    auto buildin = [&core](const char* key) { return core.mainGetBuildinOption(key).value_or(std::string()) == "Y"; };
    const bool hideServer = buildin("hide-server-settings");
    const bool hideProxy = buildin("hide-proxy-settings");
    const bool hideWs = buildin("hide-websocket-settings");
    const bool outgoing = core.isOutgoingOnly().value_or(false);
    const bool allHidden = hideServer && hideProxy && hideWs;
    // No card at all takes the TLS and UDP rows with it.
    const bool privateServer = !allHidden && public_server_.has_value() && !*public_server_;
    auto show = [this](const char* name, bool visible) {
        if (auto* w = card_->findChild<QWidget*>(name)) w->setVisible(visible);
    };
    card_->setVisible(!allHidden);
    show("tile:server", !hideServer);
    show("divider:proxy", !hideProxy && !hideServer);
    show("tile:proxy", !hideProxy);
    show("divider:websocket", !hideWs && (!hideServer || !hideProxy));
    show("tile:allow-websocket", !hideWs);
    show("divider:tls", privateServer);
    show("tile:allow-insecure-tls-fallback", privateServer);
    show("divider:udp", privateServer && !outgoing);
    show("tile:disable-udp", privateServer && !outgoing);
    // A locked card takes no pointer input and no focus.
    common::preventMouseKeyBuilder(locked_, card_);
    for (QWidget* tile : tiles_) tile->setEnabled(!locked_);
    for (const char* key : {"allow-websocket", "allow-insecure-tls-fallback", "disable-udp"}) {
        auto* box = card_->findChild<QCheckBox*>(QString::fromStdString(std::string("switch:") + key));
        const std::string stored = core.mainGetOptionSync(key).value_or(std::string());
        box->setChecked(stored == "Y");
        box->setEnabled(!locked_ && !core.mainIsOptionFixed(key).value_or(false));
    }
}

QCoro::Task<> changeSocks5Proxy(EngineContext& context) {
    auto alive = context.aliveToken();
    auto& core = settingsCore(context);
    auto socks = co_await core.mainGetSocks();
    if (!*alive) co_return;
    std::vector<std::string> values = socks && socks->size() == 3 ? *socks : std::vector<std::string>(3);
    const bool fixed = core.mainIsOptionFixed("proxy-url").value_or(false);
    auto* dm = dialogsOf(context);
    if (!dm) co_return;
    auto maxLen = core.mainMaxEncryptLen();
    const int limit = maxLen ? static_cast<int>(std::min<std::uint64_t>(*maxLen, 32767)) : 128;
    struct State {
        QPointer<DialogTextField> server;
        QPointer<QLineEdit> username;
        QPointer<PasswordWidget> password;
        QPointer<QProgressBar> progress;
        bool busy = false;
    };
    auto s = std::make_shared<State>();
    OverlayDialogManager::Builder<bool> builder = [&context, s, values, fixed, limit](
                                                      auto, OverlayDialogManager::CloseFn<bool> close, QWidget*) -> QWidget* {
        auto* content = new QWidget;
        content->setMinimumWidth(500);
        auto* grid = new QVBoxLayout(content);
        auto labelled = [&context](const QString& text, QWidget* field, QWidget* extra = nullptr) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* label = common::plainLabel(text);
            label->setMinimumWidth(140);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(label);
            if (extra) line->addWidget(extra);
            line->addWidget(field, 1);
            (void)context;
            return row;
        };
        DialogTextField::Options so;
        auto* server = new DialogTextField(so);
        server->controller()->setObjectName("proxyServerField");
        server->controller()->setText(QString::fromStdString(values[0]));
        auto* help = common::plainLabel("?");
        help->setToolTip(common::plainToolTip(trText(context, "default_proxy_tip")));
        setToolTipDelay(help, std::chrono::milliseconds(0));  // shown at once
        grid->addWidget(labelled(trText(context, "Server"), server, help));
        auto* username = new QLineEdit(QString::fromStdString(values[1]));
        username->setObjectName("proxyUsernameField");
        grid->addWidget(labelled(trText(context, "Username") + ":", username));
        PasswordWidget::Options po;
        po.autoFocus = false;
        po.title = std::string();
        po.hintText = std::string();
        auto* password = new PasswordWidget(context, po);
        password->controller()->setObjectName("proxyPasswordField");
        password->controller()->setMaxLength(limit);
        password->controller()->setText(QString::fromStdString(values[2]));
        grid->addWidget(labelled(trText(context, "Password") + ":", password));
        auto* progress = new QProgressBar;
        progress->setRange(0, 0);
        progress->hide();
        grid->addWidget(progress);
        for (QWidget* w : std::initializer_list<QWidget*>{server, username, password}) w->setEnabled(!fixed);
        s->server = server;
        s->username = username;
        s->password = password;
        s->progress = progress;
        auto submit = [&context, s, close] {
            if (s->busy || !s->server) return;
            s->busy = true;
            s->server->setErrorText(std::nullopt);
            s->progress->show();
            ui_engine::spawn([](EngineContext& ctx, std::shared_ptr<State> st, OverlayDialogManager::CloseFn<bool> c)
                                 -> QCoro::Task<> {
                auto engineAlive = ctx.aliveToken();
                const std::string proxy = st->server->controller()->text().trimmed().toStdString();
                const std::string user = st->username->text().trimmed().toStdString();
                const std::string pass = st->password->controller()->text().trimmed().toStdString();
                auto& sc = settingsCore(ctx);
                if (!proxy.empty()) {
                    auto answer = co_await sc.mainTestIfValidServer(proxyAddressToValidate(proxy), false);
                    if (!*engineAlive || !st->server) co_return;
                    std::string error = answer ? *answer : answer.error();
                    std::string shown = error.empty() ? std::string() : common::translate(ctx, error);
                    if (!shown.empty()) {
                        st->server->setErrorText(QString::fromStdString(shown));
                        st->progress->hide();
                        st->busy = false;
                        co_return;
                    }
                }
                (void)co_await sc.mainSetSocks(proxy, user, pass);
                if (!*engineAlive) co_return;
                c(true);
            }(context, s, close));
        };
        std::vector<QWidget*> actions;
        actions.push_back(common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                               common::DialogButtonOptions::outlined()));
        if (!fixed) actions.push_back(common::dialogButton(context, "OK", submit));
        CustomAlertDialog::Options o;
        o.title = trText(context, "Socks5/Http(s) Proxy");
        o.content = content;
        o.actions = std::move(actions);
        if (!fixed) o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("socks5ProxyDialog");
        server->controller()->setFocus();
        return dialog;
    };
    ui_engine::spawn([](OverlayDialogManager& m, OverlayDialogManager::Builder<bool> b) -> QCoro::Task<> {
        co_await m.show<bool>(std::move(b));
    }(*dm, std::move(builder)));
}

}  // namespace app
