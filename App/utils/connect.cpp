#include "utils/connect.h"

#include <algorithm>

#include <QPointer>
#include <QWidget>

#include "common/format_id.h"
#include "utils/uri_link.h"
#include "common/desktop_tab_controller.h"
#include "utils/multi_window_manager.h"

namespace app::common {
namespace {

using json = nlohmann::ordered_json;

template <typename T>
json orNull(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

bool boolMember(const json& m, const char* key) {
    auto it = m.find(key);
    return it != m.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> textMember(const json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

json connectForwardArguments(const std::string& id, bool forceRelay, const ConnectOptions& o) {
    json out = json::object();
    out["id"] = id;
    out["isFileTransfer"] = o.isFileTransfer;
    out["isViewCamera"] = o.isViewCamera;
    out["isTerminal"] = o.isTerminal;
    out["isTcpTunneling"] = o.isTcpTunneling;
    out["isRDP"] = o.isRDP;
    out["password"] = orNull(o.password);
    out["isSharedPassword"] = orNull(o.isSharedPassword);
    out["forceRelay"] = forceRelay;
    out["connToken"] = orNull(o.connToken);
    out["loginMethod"] = o.loginMethod;
    return out;
}

std::expected<ForwardedConnect, std::string> parseConnectForwardArguments(const json& arguments) {
    json m = arguments;
    if (m.is_string()) m = json::parse(m.get<std::string>(), nullptr, false);
    if (!m.is_object()) return std::unexpected("\"connect\" needs a map of arguments");
    auto id = textMember(m, "id");
    if (!id || id->empty()) return std::unexpected("\"connect\" needs a text \"id\"");
    // The connection kind is told in full: a kind missing or of another type
    // is a broken caller, not a remote desktop.
    auto flag = [&m](const char* key) -> std::optional<bool> {
        auto it = m.find(key);
        if (it == m.end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    };
    ForwardedConnect out;
    out.id = *id;
    struct Kind {
        const char* key;
        bool ConnectOptions::*field;
    };
    static constexpr Kind kKinds[] = {{"isFileTransfer", &ConnectOptions::isFileTransfer},
                                      {"isViewCamera", &ConnectOptions::isViewCamera},
                                      {"isTerminal", &ConnectOptions::isTerminal},
                                      {"isTcpTunneling", &ConnectOptions::isTcpTunneling},
                                      {"isRDP", &ConnectOptions::isRDP}};
    for (const auto& kind : kKinds) {
        auto value = flag(kind.key);
        if (!value) return std::unexpected(std::string("\"connect\" needs a bool \"") + kind.key + "\"");
        out.options.*kind.field = *value;
    }
    out.forceRelay = boolMember(m, "forceRelay");
    out.options.password = textMember(m, "password");
    out.options.isSharedPassword = flag("isSharedPassword");
    out.options.connToken = textMember(m, "connToken");
    // A missing login method counts as the empty text.
    out.options.loginMethod = textMember(m, "loginMethod").value_or("");
    return out;
}

QCoro::Task<> connectMainDesktop(KestrovaMultiWindowManager& manager, TerminalAdminFlag* terminalAdmin,
                                 std::string id, bool forceRelay, const ConnectOptions& o) {
    if (o.isFileTransfer) {
        co_await manager.newFileTransfer(id, forceRelay, o.loginMethod, o.password, o.isSharedPassword, o.connToken);
    } else if (o.isViewCamera) {
        co_await manager.newViewCamera(id, forceRelay, o.loginMethod, o.password, o.isSharedPassword, o.connToken);
    } else if (o.isTcpTunneling || o.isRDP) {
        co_await manager.newPortForward(id, o.isRDP, forceRelay, o.loginMethod, o.password, o.isSharedPassword,
                                        o.connToken);
    } else if (o.isTerminal) {
        if (terminalAdmin) terminalAdmin->beforeTerminalRequest();
        co_await manager.newTerminal(id, forceRelay, o.loginMethod, o.password, o.isSharedPassword, o.connToken);
    } else {
        co_await manager.newRemoteDesktop(id, forceRelay, o.loginMethod, o.password, o.isSharedPassword);
    }
}

QCoro::Task<std::expected<void, std::string>> connect(ConnectContext& context, std::string id, ConnectOptions options) {
    if (id.empty()) co_return std::expected<void, std::string>{};
    auto& services = context.services;
    if (services.isMainWindow && context.registry) {
        if (auto field = context.registry->find<IDTextEditingController>()) field->setId(id);
    }
    id.erase(std::remove(id.begin(), id.end(), ' '), id.end());
    auto relayId = co_await services.core.mainHandleRelayId(id);
    if (!relayId) co_return std::unexpected(relayId.error());
    bool forceRelay = *relayId != id;

    if (services.isMainWindow && context.manager) {
        co_await connectMainDesktop(*context.manager, context.terminalAdmin, *relayId, forceRelay, options);
    } else {
        auto reply = co_await services.transport.invokeMethod(0, "connect",
                                                              connectForwardArguments(*relayId, forceRelay, options));
        if (!reply.ok) co_return std::unexpected(reply.error);
    }
    if (context.clearFocus) context.clearFocus();
    co_return std::expected<void, std::string>{};
}

std::function<void()> focusScopeClearer(QWidget* caller) {
    return [caller = QPointer<QWidget>(caller)] {
        if (!caller) return;  // the caller went while the request ran
        QWidget* scope = caller->window();
        QWidget* focused = scope ? scope->focusWidget() : nullptr;
        if (focused && focused != scope) focused->clearFocus();
    };
}

void closeConnection(ui_engine::InstanceRegistry& registry, std::optional<std::string> id, const DebugLog& log) {
    auto controller = registry.find<DesktopTabController>();
    if (!controller) return;
    if (controller->tabType() == DesktopTabType::terminal && controller->closeWindowCallback) {
        try {
            controller->closeWindowCallback();
        } catch (const std::exception& e) {
            if (log) log(std::string("[closeConnection] Failed to close terminal window: ") + e.what());
        }
        return;
    }
    controller->closeBy(std::move(id));
}

}  // namespace app::common
