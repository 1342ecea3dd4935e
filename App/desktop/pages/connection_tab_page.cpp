#include "desktop/pages/connection_tab_page.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/session_services.h"
#include "common/builder_widgets.h"
#include "common/builders.h"
#include "common/common.h"
#include "common/msg_box.h"
#include "common/engine_context.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/session_option_dialogs.h"
#include "desktop/pages/remote_page.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/tabbar/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/session_state.h"
#include "models/shared_state.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app::connection_tab {

std::string fingerprintLines(const std::string& fingerprint) {
    if (fingerprint.size() <= 40) return fingerprint;
    const std::string head = fingerprint.substr(0, 39);
    const char fortieth = fingerprint[39];
    const std::string rest = fingerprint.substr(40);
    if (fortieth == ' ') return head + "\n" + rest;
    return head + std::string(1, fortieth) + "\n" + rest;
}

std::string securityIconName(const ConnectionType& type) { return type.secure.get() + type.direct.get(); }

std::optional<std::string> tooltip(const ConnectionType& type, const std::string& fingerprint,
                                   const std::function<std::string(const std::string&)>& translate) {
    if (!type.isValid()) return std::nullopt;
    auto tr = [&translate](const std::string& key) { return translate ? translate(key) : key; };
    const bool secure = type.secure.get() == "secure";
    const bool direct = type.direct.get().empty();
    std::string text = common::getConnectionText(secure, direct, type.streamType.get(), tr);
    text += "\n" + tr("Fingerprint") + ":\n";
    text += fingerprint.empty() ? std::string("N/A") : fingerprintLines(fingerprint);
    return text;
}

std::vector<TabMenuEntry> tabMenuEntries(const TabMenuFacts& f) {
    auto granted = [&f](const char* name) {
        auto it = f.permissions.find(name);
        return it == f.permissions.end() || it->second;
    };
    std::vector<TabMenuEntry> entries{TabMenuEntry::toggleToolbar};
    if (f.tabCount > 1) entries.push_back(TabMenuEntry::moveToNewWindow);
    if (!f.viewCamera) {
        if (granted("restart") && (f.platform == "Linux" || f.platform == "Windows" || f.platform == "Mac OS"))
            entries.push_back(TabMenuEntry::restart);
        if (granted("keyboard") && !f.viewOnly) {
            entries.push_back(TabMenuEntry::insertLock);
            if (f.platform == "Linux" || f.sasEnabled) entries.push_back(TabMenuEntry::insertCtrlAltDel);
        }
    }
    entries.push_back(TabMenuEntry::divider);
    entries.push_back(TabMenuEntry::copyFingerprint);
    entries.push_back(TabMenuEntry::close);
    return entries;
}

std::string moveTabArgument(int windowId, const std::string& peerId, const std::string& sessionId, bool viewCamera) {
    return std::to_string(windowId) + "," + peerId + "," + sessionId + (viewCamera ? ",ViewCamera" : ",RemoteDesktop");
}

namespace {

QCoro::Task<> moveTab(EngineContext& context, std::string argument, std::function<void()> cancel) {
    auto alive = context.aliveToken();
    auto& services = WindowMachinery::of(context).services();
    (void)co_await services.transport.invokeMethod(0, "move_tab_to_new_window", argument);
    if (*alive && cancel) cancel();
}

QCoro::Task<> closeTabAfterAudit(EngineContext& context, std::shared_ptr<FFI> ffi, std::string key,
                                 std::function<void()> cancel) {
    auto alive = context.aliveToken();
    const bool cancelled = co_await dialog::showConnEndAuditDialogCloseCanceled(ffi);
    if (!*alive) co_return;
    if (!cancelled) {
        if (auto* tabs = WindowMachinery::of(context).tabs()) tabs->closeBy(key);
    }
    if (cancel) cancel();
}

}  // namespace

QWidget* buildTabMenu(EngineContext& context, DesktopTabController& tabs, const std::string& key,
                      std::function<void()> cancel, QWidget* parent) {
    auto page = std::dynamic_pointer_cast<SessionPage>(tabs.pageOf(key));
    if (!page) return nullptr;
    auto ffi = page->ffi();
    // The menu needs the peer's facts.
    if (!ffi->ffiModel->pi->isSet.get()) return nullptr;
    const auto& pi = *ffi->ffiModel->pi;
    TabMenuFacts facts;
    facts.viewCamera = page->sessionKind() == TabPage::SessionKind::viewCamera;
    facts.tabCount = tabs.length();
    facts.permissions = *ffi->ffiModel->permissions;
    facts.platform = pi.platform;
    facts.viewOnly = ffi->ffiModel->viewOnly;
    facts.sasEnabled = pi.sasEnabled;
    const std::string sessionId = ffi->sessionId();
    auto tr = [&context](const std::string& k) { return common::translate(context, k); };
    auto* impl = bridgeOf(context.core());
    const QUuid uuid = QUuid::fromString(QString::fromStdString(sessionId));

    MenuEntries entries;
    auto button = [&](const std::string& label, std::function<void()> action) {
        entries.push_back(std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(tr(label)), std::move(action),
                                                            QMargins(8, 0, 5, 0), /*dismissOnClicked=*/true));
    };
    for (TabMenuEntry entry : tabMenuEntries(facts)) {
        switch (entry) {
            case TabMenuEntry::toggleToolbar: {
                const bool hidden = ffi->services().core.sessionGetToggleOptionSync(sessionId, "hide-toolbar");
                button(hidden ? "Show Toolbar" : "Hide Toolbar", [impl, uuid, cancel] {
                    if (impl) ui_engine::spawn([](bridge::KestrovaImpl* i, QUuid id) -> QCoro::Task<> {
                        (void)co_await i->sessionToggleOption(id, "hide-toolbar");
                    }(impl, uuid));
                    if (cancel) cancel();
                });
                break;
            }
            case TabMenuEntry::moveToNewWindow: {
                const int windowId = context.engineWindowId();
                const std::string argument = moveTabArgument(windowId, key, sessionId, facts.viewCamera);
                button("Move tab to new window", [&context, argument, page, cancel] {
                    page->releaseInputForTabTransfer();
                    ui_engine::spawn(moveTab(context, argument, cancel));
                });
                break;
            }
            case TabMenuEntry::restart:
                button("Restart remote device", [ffi, key, sessionId, cancel] {
                    if (ffi->dialogManager)
                        ui_engine::spawn(dialog::showRestartRemoteDevice(*ffi->ffiModel->pi, key, sessionId, *ffi->dialogManager));
                    if (cancel) cancel();
                });
                break;
            case TabMenuEntry::insertLock: entries.push_back(RemoteMenuEntry::insertLock(context, sessionId, cancel)); break;
            case TabMenuEntry::insertCtrlAltDel:
                entries.push_back(RemoteMenuEntry::insertCtrlAltDel(context, sessionId, cancel));
                break;
            case TabMenuEntry::divider: entries.push_back(std::make_shared<MenuEntryDivider>()); break;
            case TabMenuEntry::copyFingerprint:
                button("Copy Fingerprint", [&context, key, tr, cancel] {
                    auto fp = shared_state::fingerprint(context.registry(), key);
                    common::onCopyFingerprint(fp ? fp->get() : std::string(), context.facilities().clipboard,
                                              [&context](const std::string& t) { common::showToast(context, t); }, tr);
                    if (cancel) cancel();
                });
                break;
            case TabMenuEntry::close:
                button("Close", [&context, ffi, key, cancel] { ui_engine::spawn(closeTabAfterAudit(context, ffi, key, cancel)); });
                break;
        }
    }
    auto menuContext = MenuContext::of(context, parent);
    auto* menu = new PopupMenu(buildMenuItems(entries, menuContext, {}), parent);
    menu->setObjectName("tabMenu:" + QString::fromStdString(key));
    return menu;
}

}  // namespace app::connection_tab
