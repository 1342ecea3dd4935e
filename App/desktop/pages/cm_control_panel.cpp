#include "desktop/pages/cm_control_panel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/widgets/setting_controls.h"
#include "common/theme_style.h"
#include "desktop/pages/server_page.h"
#include "desktop/widgets/file_list.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "models/cm_core.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* kBlue = "#0071FF";
constexpr const char* kGreen = "#2E7D32";
constexpr const char* kRed = "#E53935";
constexpr const char* kPurple = "#8E24AA";

struct Button {
    Button(std::string l, const char* bg, std::function<void()> a, bool outline = false, std::string tip = {})
        : label(std::move(l)), background(bg), action(std::move(a)), outlined(outline), tooltip(std::move(tip)) {}
    Button(std::string l, const char* bg, std::function<void(QPoint)> down)
        : label(std::move(l)), background(bg), onTapDown(std::move(down)) {}
    Button&& withIcon(const char* asset) && {
        icon = asset;
        return std::move(*this);
    }
    std::string label;
    const char* icon = nullptr;  // a picture of assets/cm, drawn white before the label
    const char* background;
    std::function<void()> action;           // through the click guard
    std::function<void(QPoint)> onTapDown;  // through the click guard, with the press position
    bool outlined = false;
    std::string tooltip;
};

class PanelButton final : public QPushButton {
public:
    PanelButton(EngineContext& context, int connId, Button b, QWidget* parent)
        : QPushButton(qs(common::translate(context, b.label)), parent), context_(context), connId_(connId), b_(std::move(b)) {
        setObjectName(QString::fromStdString("cm_" + b_.label));
        setFixedHeight(28);
        setStyleSheet(b_.outlined ? "QPushButton{background:transparent;border:1px solid grey;border-radius:10px;}"
                                  : QString("QPushButton{background:%1;color:white;border:none;border-radius:10px;}").arg(b_.background));
        if (!b_.tooltip.empty()) setToolTip(common::plainToolTip(qs(common::translate(context, b_.tooltip))));
        if (b_.icon) {
            setIcon(QIcon(filePicture(QString("assets/cm/%1.svg").arg(b_.icon), Qt::white, 14)));
            setIconSize(QSize(14, 14));
        }
        connect(this, &QPushButton::clicked, this, [this] {
            if (b_.action) ui_engine::spawn(checkClickTime(context_, connId_, b_.action));
        });
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (b_.onTapDown) {
            const QPoint at = e->globalPosition().toPoint();
            auto down = b_.onTapDown;
            ui_engine::spawn(checkClickTime(context_, connId_, [down, at] { down(at); }));
        }
        QPushButton::mousePressEvent(e);
    }

private:
    EngineContext& context_;
    int connId_;
    Button b_;
};

QWidget* row(EngineContext& context, int connId, std::vector<Button> buttons, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(4, 4, 4, 4);
    for (auto& b : buttons) h->addWidget(new PanelButton(context, connId, std::move(b), w), 1);
    return w;
}

void minimize(EngineContext& context) { ui_engine::spawn(context.windowManager().minimize()); }

QCoro::Task<> openDeviceMenu(EngineContext& context, QPoint at) {
    auto& core = cmCore(context);
    auto alive = context.aliveToken();
    auto tr = [&context](const std::string& k) { return common::translate(context, k); };
    AudioInput::DevicesInfo info = co_await AudioInput::getDevicesInfo(core, tr, /*isCm=*/true, /*isVoiceCall=*/true);
    if (!*alive) co_return;
    if (info.devices.empty()) {
        if (auto ffi = context.registry().find<FFI>(); ffi && ffi->dialogManager) {
            common::msgBox("", "custom-nocancel-info", "Prompt", "no_audio_input_device_tip", "", *ffi->dialogManager);
        }
        co_return;
    }
    // The system's own pop-up menu, opened at the pointer in the window under it.
    QWidget* under = QApplication::widgetAt(at);
    QWidget* window = under ? under->window() : QApplication::activeWindow();
    if (!window) co_return;
    const MenuContext menuContext = MenuContext::of(context, window);
    MenuEntries entries;
    for (const std::string& d : info.devices) {
        const bool current = d == info.current;
        auto label = [d, current](const MenuTextStyle& style) -> QWidget* {
            auto* text = common::plainLabel();
            // A radio choice: the current device is the marked one.
            const QString check = current ? QString::fromUtf8("\u25C9 ") : QString::fromUtf8("\u25CB ");
            text->setText(check + text->fontMetrics().elidedText(qs(d), Qt::ElideRight, 220));
            style.applyTo(text);
            return text;
        };
        entries.push_back(std::make_shared<MenuEntryButton>(
            label,
            [&context, d] {
                auto translate = [&context](const std::string& k) { return common::translate(context, k); };
                ui_engine::spawn(AudioInput::setDevice(cmCore(context), translate, d, true, true));
            },
            QMargins(), /*dismissOnClicked=*/true));
    }
    MenuConfig config;
    config.itemHeight = 18;
    showMenu(menuContext, buildMenuItems(entries, menuContext, config),
             RelativeRect::fromGlobalPoint(window, at));
}

}  // namespace

QWidget* makeCmControlPanel(EngineContext& context, ServerModel& model, std::shared_ptr<Client> client, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName("cmControlPanel");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 8);
    v->setSpacing(0);
    const int id = client->id;
    auto& core = cmCore(context);
    ServerModel* sm = &model;
    EngineContext* ctx = &context;
    auto handleAccept = [sm, client] { sm->sendLoginResponse(client); };
    auto handleElevate = [sm, ctx, id] {
        sm->setShowElevation(false);
        ui_engine::spawn([](CmCore& c, int i) -> QCoro::Task<> { (void)co_await c.cmElevatePortable(i); }(cmCore(*ctx), id));
    };
    auto handleDisconnect = [ctx, id] {
        ui_engine::spawn([](CmCore& c, int i) -> QCoro::Task<> { (void)co_await c.cmCloseConnection(i); }(cmCore(*ctx), id));
    };
    const bool canElevate = core.cmCanElevate().value_or(false);
    if (!client->authorized) {
        const bool showElevate = canElevate && model.showElevation && client->type() == ClientType::remote &&
                                 core.mainGetBuildinOption("hide-elevate-button-in-accept-window").value_or("") != "Y";
        const bool showAccept = model.approveMode != "password";
        if (showElevate && showAccept) {
            v->addWidget(row(context, id,
                             {Button{"Accept and Elevate", kGreen,
                                     [=] {
                                         handleAccept();
                                         handleElevate();
                                         minimize(*ctx);
                                     },
                                     false, "accept_and_elevate_btn_tooltip"}
                                  .withIcon("security")},
                             panel));
        }
        std::vector<Button> line;
        if (showAccept) line.push_back(Button{"Accept", kBlue, [=] {
                                                  handleAccept();
                                                  minimize(*ctx);
                                              }});
        line.push_back(Button{"Cancel", "", std::function<void()>(handleDisconnect), true});
        v->addWidget(row(context, id, std::move(line), panel));
    } else if (client->disconnected) {
        v->addWidget(row(context, id,
                         {Button{"Close", kBlue,
                                 [ctx, id] {
                                     ui_engine::spawn([](EngineContext& c, int i) -> QCoro::Task<> {
                                         auto alive = c.aliveToken();
                                         auto removed = co_await cmCore(c).cmRemoveDisconnectedConnection(i);
                                         if (!*alive || !removed) co_return;
                                         auto left = co_await cmCore(c).cmGetClientsLength();
                                         if (!*alive || !left) co_return;
                                         if (*left == 0) co_await c.windowManager().close();
                                     }(*ctx, id));
                                 }}},
                         panel));
    } else {
        if (client->inVoiceCall) {
            v->addWidget(row(context, id,
                             {Button{"Audio input", kBlue, std::function<void(QPoint)>([ctx](QPoint at) { ui_engine::spawn(openDeviceMenu(*ctx, at)); })}
                                  .withIcon("call"),
                              Button{"Stop voice call", kRed,
                                     [ctx, id] {
                                         ui_engine::spawn([](CmCore& c, int i) -> QCoro::Task<> {
                                             (void)co_await c.cmCloseVoiceCall(i);
                                         }(cmCore(*ctx), id));
                                     }}
                                  .withIcon("call_end")},
                             panel));
        }
        if (client->incomingVoiceCall) {
            auto answer = [ctx, id](bool accept) {
                return [ctx, id, accept] {
                    ui_engine::spawn([](CmCore& c, int i, bool a) -> QCoro::Task<> {
                        (void)co_await c.cmHandleIncomingVoiceCall(i, a);
                    }(cmCore(*ctx), id, accept));
                };
            };
            v->addWidget(row(context, id, {Button{"Accept", kBlue, answer(true)}.withIcon("call"),
                                            Button{"Dismiss", kRed, answer(false)}.withIcon("call_refused")}, panel));
        }
        if (client->fromSwitch) {
            v->addWidget(row(context, id,
                             {Button{"Switch Sides", kPurple,
                                     [ctx, id] {
                                         ui_engine::spawn([](CmCore& c, int i) -> QCoro::Task<> {
                                             (void)co_await c.cmSwitchBack(i);
                                         }(cmCore(*ctx), id));
                                     }}
                                  .withIcon("reply")},
                             panel));
        }
        if (canElevate && model.showElevation && client->type() == ClientType::remote) {
            v->addWidget(row(context, id, {Button{"Elevate", kBlue, [=] {
                                                      handleElevate();
                                                      minimize(*ctx);
                                                  }}
                                               .withIcon("security")},
                             panel));
        }
        v->addWidget(row(context, id, {Button{"Disconnect", kRed, handleDisconnect}.withIcon("unlink")}, panel));
    }
    return panel;
}

std::vector<PermissionToggle> permissionToggles(const Client& client, bool privacyModeImpls) {
    if (client.type() == ClientType::camera) {
        return {{"Enable audio", "audio", &Client::audio}, {"Enable recording session", "recording", &Client::recording}};
    }
    std::vector<PermissionToggle> t = {
        {"Enable keyboard/mouse", "keyboard", &Client::keyboard},
        {"Enable clipboard", "clipboard", &Client::clipboard},
        {"Enable audio", "audio", &Client::audio},
        {"Enable file copy and paste", "file", &Client::file},
        {"Enable remote restart", "restart", &Client::restart},
        {"Enable recording session", "recording", &Client::recording},
    };
    if (privacyModeImpls) t.push_back({"Enable privacy mode", "privacy_mode", &Client::privacyMode});
    return t;
}

namespace {

// The picture of a permission, drawn white in the toggle's square.
QString permissionIcon(const std::string& name) {
    if (name == "keyboard") return "keyboard";
    if (name == "clipboard") return "clipboard";
    if (name == "audio") return "speaker";
    if (name == "file") return "file_upload";
    if (name == "restart") return "restart";
    if (name == "recording") return "videocam";
    return "eye_off";
}

class PermissionButton final : public QPushButton {
public:
    PermissionButton(EngineContext& context, std::shared_ptr<Client> client, PermissionToggle toggle, bool enabled,
                     QWidget* parent)
        : QPushButton(parent), context_(context), client_(std::move(client)), toggle_(std::move(toggle)),
          enabled_(enabled) {
        setObjectName(qs("perm_" + toggle_.name));
        setFixedSize(48, 40);
        setIcon(QIcon(filePicture("assets/cm/" + permissionIcon(toggle_.name) + ".svg", Qt::white, 22)));
        setIconSize(QSize(22, 22));
        refresh();
        connect(this, &QPushButton::clicked, this, [this] {
            if (!enabled_ || pending_) return;
            const bool next = !((*client_).*(toggle_.field));
            std::weak_ptr<bool> alive = alive_;
            ui_engine::spawn(checkClickTime(context_, client_->id, [this, alive, next] {
                if (alive.expired()) return;
                ui_engine::spawn(change(next));
            }));
        });
    }
    ~PermissionButton() override { *alive_ = false; }

private:
    // The toggle shows the new state once the core took it; a refused switch
    // keeps the old one and says so.
    QCoro::Task<> change(bool value) {
        pending_ = true;
        std::weak_ptr<bool> alive = alive_;
        std::shared_ptr<Client> client = client_;
        const PermissionToggle t = toggle_;
        EngineContext& context = context_;
        auto engineAlive = context.aliveToken();
        auto done = co_await cmCore(context).cmSwitchPermission(client->id, t.name, value);
        if (!*engineAlive) co_return;
        if (done) {
            (*client).*(t.field) = value;
        } else {
            context.log("cm_switch_permission " + t.name + " failed: " + done.error());
            common::showToast(context, common::translate(context, "Failed") + ": " + common::translate(context, t.label));
        }
        if (alive.expired()) co_return;
        pending_ = false;
        refresh();
    }
    void refresh() {
        const bool on = (*client_).*(toggle_.field);
        QString colour = on ? (enabled_ ? "rgba(0,113,255,1)" : "rgba(0,113,255,0.6)") : "rgb(97,97,97)";
        setStyleSheet(QString("QPushButton{background:%1;color:white;border:none;border-radius:10px;padding:8px;}").arg(colour));
        setToolTip(common::plainToolTip(qs(common::translate(context_, toggle_.label) + ": " + (on ? "ON" : "OFF"))));
        setToolTipDelay(this, std::chrono::milliseconds(0));  // no delay
        setProperty("on", on);
    }

    EngineContext& context_;
    std::shared_ptr<Client> client_;
    PermissionToggle toggle_;
    bool enabled_;
    bool pending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

QWidget* makePrivilegeBoard(EngineContext& context, ServerModel&, std::shared_ptr<Client> client, QWidget* parent) {
    auto* board = new QFrame(parent);
    board->setObjectName("privilegeBoard");
    board->setFixedHeight(160);
    board->setStyleSheet("#privilegeBoard{border-radius:10px;background:palette(window);border:1px solid palette(midlight);}");
    auto* v = new QVBoxLayout(board);
    auto* title = common::plainLabel(qs(common::translate(context, "Permissions")), board);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("font-weight:bold;font-size:16px;");
    v->addWidget(title);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    auto& core = cmCore(context);
    const bool enabled = core.mainGetBuildinOption("enable-perm-change-in-accept-window").value_or("") != "N";
    const bool privacy = core.mainSupportedPrivacyModeImpls().value_or("[]") != "[]";
    int i = 0;
    for (auto& t : permissionToggles(*client, privacy)) {
        grid->addWidget(new PermissionButton(context, client, t, enabled, board), i / 4, i % 4);
        ++i;
    }
    v->addLayout(grid);
    v->addStretch();
    return board;
}

}  // namespace app
