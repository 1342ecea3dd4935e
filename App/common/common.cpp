#include "common/common.h"

#include <string_view>

#include "common/engine_context.h"
#include "common/option_helpers.h"
#include "common/platform_ffi.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "common/widgets/refresh_wrapper.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app::common {
namespace {

using namespace std::chrono_literals;

std::string translateOne(EngineContext& context, const std::string& name) {
    auto answer = context.platformFFI().translate(name, localeName(context));
    return answer ? *answer : name;  // without the core, the key is the best text there is
}

}  // namespace

std::string translate(EngineContext& context, const std::string& name) {
    if (name.starts_with("Failed to") && name.find(": ") != std::string::npos) {
        std::string out;
        std::size_t start = 0;
        for (;;) {
            std::size_t at = name.find(": ", start);
            std::string piece = name.substr(start, at == std::string::npos ? std::string::npos : at - start);
            out += piece.starts_with("Failed to") && piece.find(": ") != std::string::npos ? translate(context, piece)
                                                                                           : translateOne(context, piece);
            if (at == std::string::npos) break;
            out += ": ";
            start = at + 2;
        }
        return out;
    }
    return translateOne(context, name);
}

std::string appName(EngineContext& context) {
    if (context.appNameCache.empty()) {
        if (FrameCore* core = context.core()) {
            if (auto name = core->mainGetAppNameSync(); name && !name->empty()) context.appNameCache = *name;
        }
    }
    return context.appNameCache;
}

const std::string& localeName(EngineContext& context) {
    if (!context.localeNameCache) {
        auto& read = context.facilities().systemLocale;
        context.localeNameCache = read ? read() : std::string("en_US");
    }
    return *context.localeNameCache;
}

QCoro::Task<bool> bumpMouse(EngineContext& context, int dx, int dy) {
    nlohmann::json arguments = {{"dx", dx}, {"dy", dy}};
    auto answer = co_await context.host().invoke_method("bumpMouse", std::move(arguments));
    co_return answer.is_boolean() && answer.get<bool>();
}

QCoro::Task<> terminate(EngineContext& context) { co_await context.host().invoke_method("terminate"); }

QCoro::Task<> updateSystemWindowTheme(EngineContext& context) {
    ThemeMode preference = MyTheme::getThemeModePreference(context);
    if (preference == ThemeMode::system) co_return;
    nlohmann::json arguments = {{"themeName", themeModeName(preference)}};
    co_await context.host().invoke_method("setWindowTheme", std::move(arguments));
}

QCoro::Task<> initGlobalFFI(EngineContext& context) {
    context.log("_globalFFI init");
    auto ffi = std::make_shared<FFI>(context);
    context.log("_globalFFI init end");
    context.registry().put<FFI>(std::move(ffi), /*tag=*/{}, /*permanent=*/true);
    co_return;
}

QCoro::Task<> initEnv(EngineContext& context, std::string appType) {
    co_await context.platformFFI().init(std::move(appType));
    co_await initGlobalFFI(context);
    if (context.values().desktopType != DesktopType::main) {
        auto& ffi = context.platformFFI();
        ffi.registerEventHandler("theme", "theme", [&context](GlobalEvent event) {
            return [](EngineContext& c, GlobalEvent e) -> QCoro::Task<HandlerError> {
                if (!e.contains("dark")) co_return HandlerError{};
                const auto& dark = e["dark"];
                std::string text = dark.is_string() ? dark.get<std::string>() : dark.dump();
                ThemeMode mode = text == "light" ? ThemeMode::light : text == "dark" ? ThemeMode::dark : ThemeMode::system;
                co_await MyTheme::changeDarkMode(c, mode);
                co_return HandlerError{};
            }(context, std::move(event));
        });
        ffi.registerEventHandler("language", "language", [&context](GlobalEvent) {
            return [](EngineContext& c) -> QCoro::Task<HandlerError> {
                reloadAllWindows(c);
                co_return HandlerError{};
            }(context);
        });
    }
    ui_engine::spawn(updateSystemWindowTheme(context));  // not awaited
}

void reloadCurrentWindow(EngineContext& context) {
    if (!context.rootWidget) {
        context.log("reload current window failed, global BuildContext does not exist");
        return;
    }
    RefreshWrapper* wrapper =
        RefreshWrapper::of(context.rootWidget, [&context](const std::string& line) { context.log(line); });
    if (!wrapper) return;
    wrapper->rebuild();
}

void reloadAllWindows(EngineContext& context) {
    reloadCurrentWindow(context);
    auto& windows = context.facilities().windows;
    for (int id : windows.sub_window_ids()) {
        // Not awaited: each window rebuilds on its own.
        ui_engine::spawn(windows.invoke_method(context.engineWindowId(), id, "rebuild"));
    }
}

void checkUpdate(EngineContext& context) {
    if (context.options().isCustomClient()) return;
    context.platformFFI().registerEventHandler(
        "check_software_update_finish", "check_software_update_finish",
        [&context](GlobalEvent event) {
            return [](EngineContext& c, GlobalEvent e) -> QCoro::Task<HandlerError> {
                if (e.contains("url") && e["url"].is_string()) c.stateGlobal().updateUrl.set(e["url"].get<std::string>());
                co_return HandlerError{};
            }(context, std::move(event));
        });
    context.scheduler().call_after(1s, [&context] {
        if (FrameCore* core = context.core()) ui_engine::spawn(core->mainGetSoftwareUpdateUrl());
    });
}

std::int64_t versionCmp(EngineContext& context, const std::string& a, const std::string& b) {
    FrameCore* core = context.core();
    if (!core) return 0;
    return core->versionToNumber(a).value_or(0) - core->versionToNumber(b).value_or(0);
}

QCoro::Task<bool> callMainCheckSuperUserPermission(EngineContext& context) {
    FrameCore* core = context.core();
    if (!core) co_return false;
    auto granted = co_await core->mainCheckSuperUserPermission();
    co_await context.windowManager().show();
    co_return granted.value_or(false);
}

QCoro::Task<> start_service(EngineContext& context, bool start) {
    FrameCore* core = context.core();
    if (!core) co_return;
    if (core->mainIsInstalled().value_or(false)) {
        bool granted = co_await callMainCheckSuperUserPermission(context);
        if (!granted) co_return;
    }
    auto stored = co_await context.options().mainSetBoolOption("stop-service", !start);
    if (!stored) context.log("Failed to store stop-service: " + stored.error());
}

bool isInputSourceUi(EngineContext& context) { return context.stateGlobal().getInputSource() == "Input source 2"; }

std::string nonBreaking(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ') {
            out += "\xC2\xA0";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace app::common
