#include "models/shortcut_model.h"

#include <exception>

#include "common/widgets/keyboard_shortcuts/shortcut_utils.h"
#include "models/input_core.h"
#include "models/model.h"
#include "models/session_core.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {

ShortcutConfig ShortcutConfig::parse(const std::string& text) {
    ShortcutConfig c;
    if (text.empty()) return c;
    auto j = nlohmann::ordered_json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return c;
    auto flag = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_boolean() && it->get<bool>();
    };
    c.enabled = flag("enabled");
    c.passThrough = flag("pass_through");
    if (auto it = j.find("bindings"); it != j.end()) c.bindings = shortcut_utils::shortcutBindingMapsFrom(*it);
    return c;
}

ShortcutConfig ShortcutConfig::forPlatform(const shortcut_actions::ShortcutPlatformCapabilities& capabilities) const {
    std::set<std::string> allowed;
    for (const auto& e : shortcut_actions::allActionEntries(shortcut_actions::filterKeyboardShortcutActionGroupsForPlatform(capabilities))) {
        allowed.insert(e.actionId);
    }
    std::set<std::string> excluded;
    for (const auto& e : shortcut_actions::allActionEntries(shortcut_actions::kKeyboardShortcutActionGroups())) {
        if (!allowed.contains(e.actionId)) excluded.insert(e.actionId);
    }
    ShortcutConfig out{enabled, passThrough, nlohmann::ordered_json::array()};
    for (const auto& b : bindings) {
        if (!excluded.contains(b["action"].get<std::string>())) out.bindings.push_back(b);
    }
    return out;
}

ShortcutModel::ShortcutModel(std::weak_ptr<FFI> parent) : parent_(std::move(parent)) {}

bool ShortcutModel::usable() const {
    auto ffi = parent_.lock();
    return ffi && !ffi->closed;
}

void ShortcutModel::log(const std::string& line) const {
    if (auto ffi = parent_.lock(); ffi && ffi->hasServices()) ffi->services().print(line);
}

void ShortcutModel::registerAction(const std::string& action, Handler handler) {
    if (!usable()) return;
    handlers_[action] = std::make_shared<Handler>(std::move(handler));
}

void ShortcutModel::registerRefresher(const std::vector<std::string>& actions, Handler refresher) {
    if (!usable()) return;
    auto shared = std::make_shared<Handler>(std::move(refresher));
    for (const auto& a : actions) refreshers_[a] = shared;
}

void ShortcutModel::onTriggered(const std::string& action) {
    if (!usable()) return;
    ui_engine::spawn(run(action));
}

QCoro::Task<> ShortcutModel::run(std::string action) {
    auto ffi = parent_.lock();
    try {
        if (auto it = refreshers_.find(action); it != refreshers_.end()) {
            auto refresher = it->second;
            co_await (*refresher)();
            auto now = refreshers_.find(action);
            if (now == refreshers_.end() || now->second != refresher) co_return;
        }
        if (!usable()) co_return;
        auto it = handlers_.find(action);
        if (it == handlers_.end()) {
            log("shortcut_triggered: no handler for " + action);
            co_return;
        }
        auto handler = it->second;
        co_await (*handler)();
    } catch (const std::exception& e) {
        log("shortcut_triggered: handler failed for " + action + ": " + e.what() + "\n");
    }
}

void ShortcutModel::clear() {
    handlers_.clear();
    refreshers_.clear();
}

ShortcutConfig ShortcutModel::config(SessionCore& core, ShortcutConfigCache& cache, bool active) {
    const std::string raw = core.mainGetLocalOption("keyboard-shortcuts");
    if (!cache.cachedRaw || *cache.cachedRaw != raw) {
        cache.config = ShortcutConfig::parse(raw);
        cache.activeConfig = cache.config.forPlatform(currentPlatformCapabilities());
        cache.cachedRaw = raw;
    }
    return active ? cache.activeConfig : cache.config;
}

ShortcutConfig ShortcutModel::config(FFI& ffi, bool active) {
    auto& registry = ffi.services().registry;
    auto cache = registry.find<ShortcutConfigCache>();
    if (!cache) {
        cache = std::make_shared<ShortcutConfigCache>();
        registry.put<ShortcutConfigCache>(cache, {}, /*permanent=*/true);
    }
    return config(ffi.services().core, *cache, active);
}

namespace {
nlohmann::ordered_json storedObject(SessionCore& core) {
    const std::string raw = core.mainGetLocalOption("keyboard-shortcuts");
    if (!raw.empty()) {
        auto j = nlohmann::ordered_json::parse(raw, nullptr, false);
        if (!j.is_discarded() && j.is_object()) return j;
    }
    return nlohmann::ordered_json::object();
}
QCoro::Task<> writeBack(InputCore& input, const nlohmann::ordered_json& j) {
    co_await input.mainSetLocalOption("keyboard-shortcuts", j.dump());
    input.mainReloadKeyboardShortcuts();
}
}  // namespace

QCoro::Task<> ShortcutModel::setPassThrough(SessionCore& core, InputCore& input, bool value) {
    auto j = storedObject(core);
    j["pass_through"] = value;
    co_await writeBack(input, j);
}

QCoro::Task<> ShortcutModel::setEnabled(SessionCore& core, InputCore& input, bool value) {
    auto j = storedObject(core);
    j["enabled"] = value;
    if (value && shortcut_utils::shouldSeedDefaultShortcutBindings(j)) {
        auto defaults = nlohmann::ordered_json::parse(input.mainGetDefaultKeyboardShortcuts(), nullptr, false);
        j["bindings"] = shortcut_utils::filterDefaultBindingsForPlatform(defaults.is_discarded() ? nlohmann::ordered_json() : defaults,
                                                                         currentPlatformCapabilities());
    } else if (j.contains("bindings")) {
        j["bindings"] = shortcut_utils::shortcutBindingMapsFrom(j["bindings"]);
    }
    co_await writeBack(input, j);
}

namespace shortcut_model {

// Provisional: the session actions are bound by the shortcut feature.
void registerSessionShortcutActions(const std::shared_ptr<FFI>&, DesktopTabController*,
                                    const std::shared_ptr<ToolbarState>&) {}

}  // namespace shortcut_model

}  // namespace app
