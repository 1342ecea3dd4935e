#include "utils/main_window_methods.h"

#include <charconv>
#include <stdexcept>

#include "utils/connect.h"
#include "common/log_redaction.h"
#include "common/window_position.h"
#include "utils/multi_window_manager.h"
#include "utils/window_arguments.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

std::optional<int> parseInt(std::string_view text, std::string* error = nullptr) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        if (error) *error = "\"" + std::string(text) + "\" is not an integer";
        return std::nullopt;
    }
    return value;
}

std::optional<int> intMember(const json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

}  // namespace

json argumentObject(const json& arguments) {
    if (arguments.is_string()) {
        json parsed = json::parse(arguments.get<std::string>(), nullptr, false);
        return parsed.is_discarded() ? json() : parsed;
    }
    return arguments;
}

std::string argumentText(const json& arguments) {
    if (arguments.is_string()) return arguments.get<std::string>();
    if (arguments.is_null()) return "";
    return arguments.dump();
}

std::string describeArgumentForLog(const json& arguments) {
    json safe = common::redactJsonForLog(arguments);
    return safe.is_string() ? safe.get<std::string>() : safe.dump(-1, ' ', false, json::error_handler_t::replace);
}

MainWindowMethods::MainWindowMethods(WindowServices& services, KestrovaMultiWindowManager& manager,
                                     common::TerminalAdminFlag* terminalAdmin, Hooks hooks)
    : services_(services), manager_(manager), terminalAdmin_(terminalAdmin), hooks_(std::move(hooks)) {}

QCoro::Task<json> MainWindowMethods::handle(std::string method, json arguments, int fromWindowId) {
    std::string refused;
    try {
        co_return co_await call(method, std::move(arguments), fromWindowId);
    } catch (const MethodArgumentError& e) {
        refused = e.what();
    }
    services_.print("[Main] refused " + method + ": " + refused);
    co_return json(nullptr);
}

QCoro::Task<json> MainWindowMethods::call(std::string method, json arguments, int fromWindowId) {
    if (method != "bump_mouse") {
        services_.print("[Main] call " + method + " with args " + describeArgumentForLog(arguments) + " from window " +
                        std::to_string(fromWindowId));
    }
    if (method == "show" || method == "hide") {
        auto id = intMember(argumentObject(arguments), "id");
        if (!id) throw MethodArgumentError("\"" + method + "\" needs an integer \"id\"");
        if (method == "show") {
            co_await manager_.registerActiveWindow(*id);
        } else {
            co_await manager_.unregisterActiveWindow(*id);
        }
    } else if (method == "main_window_on_top") {
        co_await windowOnTop(services_, manager_);
    } else if (method == "refresh_current_user") {
        if (hooks_.refreshCurrentUser) hooks_.refreshCurrentUser();
    } else if (method == "get_screen_list") {
        co_return json(common::screenListJson(services_.screens.screens()));
    } else if (method == "rebuild") {
        if (hooks_.rebuild) hooks_.rebuild();
    } else if (method == "connect") {
        auto request = common::parseConnectForwardArguments(arguments);
        if (!request) throw MethodArgumentError(request.error());
        co_await common::connectMainDesktop(manager_, terminalAdmin_, request->id, request->forceRelay,
                                            request->options);
    } else if (method == "bump_mouse") {
        json m = argumentObject(arguments);
        auto dx = intMember(m, "dx"), dy = intMember(m, "dy");
        if (!dx || !dy) throw MethodArgumentError("\"bump_mouse\" needs integers \"dx\" and \"dy\"");
        if (!hooks_.bumpMouse) co_return json(false);
        co_return co_await hooks_.bumpMouse(*dx, *dy);
    } else if (method == "move_tab_to_new_window") {
        co_await moveTabToNewWindow(argumentText(arguments));
    } else if (method == "open_monitor_session") {
        co_await openMonitorSession(argumentObject(arguments));
    } else if (method == "remote_window_coords") {
        auto id = parseInt(argumentText(arguments));
        if (!id) co_return json(nullptr);
        auto coords = co_await manager_.getOtherRemoteWindowCoords(*id);
        co_return json(json(coords).dump());
    }
    co_return json(nullptr);
}

QCoro::Task<> MainWindowMethods::moveTabToNewWindow(const std::string& argument) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto comma = argument.find(',', start);
        parts.push_back(argument.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::string error;
    auto windowId = parseInt(parts[0], &error);
    if (!windowId) {
        services_.print("Failed to parse window id '" + argument + "': " + error);
        co_return;
    }
    if (parts.size() < 4) {
        services_.print("Failed to parse window type '" + argument + "': the argument has fewer than four parts");
        co_return;
    }
    auto type = windowTypeFromName(parts[3]);
    if (!type) {
        services_.print("Failed to parse window type '" + argument + "': \"" + parts[3] + "\" is no window type");
        co_return;
    }
    co_await manager_.moveTabToNewWindow(*windowId, parts[1], parts[2], *type);
}

QCoro::Task<> MainWindowMethods::openMonitorSession(const json& m) {
    if (!m.is_object()) throw MethodArgumentError("\"open_monitor_session\" needs a JSON object");
    auto windowId = intMember(m, "window_id");
    auto display = intMember(m, "display");
    auto count = intMember(m, "display_count");
    auto type = intMember(m, "window_type");
    auto peer = m.find("peer_id");
    if (!windowId || !display || !count || !type || peer == m.end() || !peer->is_string()) {
        services_.print("Failed to parse open_monitor_session arguments");
        throw MethodArgumentError("\"open_monitor_session\" needs \"window_id\", \"peer_id\", \"display\", "
                                  "\"display_count\" and \"window_type\"");
    }
    co_await manager_.openMonitorSession(*windowId, peer->get<std::string>(), *display, *count,
                                         common::parseParamScreenRect(m), *type);
}

}  // namespace app
