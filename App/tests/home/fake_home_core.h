/*
 * Plays the core behind the home page, steered by public fields and observed through a log of call
 * strings. The answers are read from the fields at the time of the call, so a test can change a
 * field between two ticks of the page and watch it react. Permission queries and simple actions go
 * through two private helpers that write the log. The connect status is the one answer that can be
 * delayed, which takes both a scheduler and a delay above zero.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "desktop/pages/home_core.h"
#include "ui_engine/scheduler.h"

namespace app::testing {

// Answers at once from its fields (or after `statusDelay` on the scheduler)
// and records every call.
class FakeHomeCore final : public HomeCore {
public:
    // An entry is the call's name with its argument after a space, such as "main_get_option
    // stop-service". Plain getters such as isIncomingOnly leave no entry, so counting them gives
    // 0.
    std::vector<std::string> calls;
    bool incomingOnly = false, outgoingOnly = false, customClient = false, disableSettings = false;
    std::map<std::string, std::string> buildin;
    std::map<std::string, std::string> options;
    // The daemon permission has no entry here; permission() adds it as granted when it is first
    // asked for.
    std::map<std::string, bool> permissions{{"screen", true}, {"accessibility", true}, {"input", true}};
    CoreResult<std::string> error = std::string();
    std::string connectStatus = R"({"status_num":1,"video_conn_count":0})";
    bool usingPublicServer = true;
    std::string lastRemoteId;
    bool presetPassword = false;
    ui_engine::Scheduler* scheduler = nullptr;
    bool installed = false;
    std::string uriPrefix = "kestrova://";
    std::string appName = "Kestrova";
    std::string newVersion = "1.5.0";
    // Asking with prompt true grants the permission (the user grants it in the system settings).
    bool promptGrants = false;
    std::chrono::milliseconds statusDelay{0};

    // Compares whole strings, so counting "permission screen" leaves out the entries "permission
    // screen prompt".
    std::size_t count(const std::string& call) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

    CoreResult<bool> isIncomingOnly() override { return incomingOnly; }
    CoreResult<bool> isOutgoingOnly() override { return outgoingOnly; }
    CoreResult<bool> isCustomClient() override { return customClient; }
    CoreResult<bool> isDisableSettings() override { return disableSettings; }
    // An unset key reads as an empty string, because operator[] inserts one; mainGetOption does
    // the same with its own map.
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override { return buildin[key]; }
    CoreResult<bool> mainIsInstalled() override { return installed; }
    CoreResult<std::string> mainUriPrefixSync() override { return uriPrefix; }
    CoreResult<std::string> mainGetAppNameSync() override { return appName; }
    CoreResult<std::string> mainGetNewVersion() override { return newVersion; }
    CoreResult<bool> mainIsInstalledDaemon(bool prompt) override { return permission("daemon", prompt); }
    CoreResult<bool> mainIsCanScreenRecording(bool prompt) override { return permission("screen", prompt); }
    CoreResult<bool> mainIsProcessTrusted(bool prompt) override { return permission("accessibility", prompt); }
    CoreResult<bool> mainIsCanInputMonitoring(bool prompt) override { return permission("input", prompt); }

    QCoro::Task<CoreResult<std::string>> mainGetError() override {
        calls.push_back("main_get_error");
        co_return CoreResult<std::string>(error);
    }
    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        calls.push_back("main_get_option " + key);
        co_return std::string(options[key]);
    }
    QCoro::Task<CoreResult<std::string>> mainGetConnectStatus() override {
        calls.push_back("main_get_connect_status");
        // The call is logged before the wait and connectStatus is read after it, so a test can see
        // the request pending and still change its answer.
        if (scheduler && statusDelay.count() > 0) co_await ui_engine::sleep_for(*scheduler, statusDelay);
        co_return std::string(connectStatus);
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override { co_return bool(usingPublicServer); }
    QCoro::Task<CoreResult<bool>> mainUpdateTemporaryPassword() override { return done("main_update_temporary_password"); }
    QCoro::Task<CoreResult<std::string>> mainGetLastRemoteId() override { co_return std::string(lastRemoteId); }
    QCoro::Task<CoreResult<bool>> mainOnMainWindowClose() override { return done("main_on_main_window_close"); }
    QCoro::Task<CoreResult<bool>> isPresetPassword() override { co_return bool(presetPassword); }
    QCoro::Task<CoreResult<bool>> mainLoadRecentPeers() override { return done("main_load_recent_peers"); }
    QCoro::Task<CoreResult<bool>> mainLoadFavPeers() override { return done("main_load_fav_peers"); }
    QCoro::Task<CoreResult<bool>> mainLoadLanPeers() override { return done("main_load_lan_peers"); }
    QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) override {
        // The ids "1" and "2" are logged as "query_onlines 1,2"; an empty list is logged with the
        // space and nothing after it.
        std::string joined;
        for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
        return done("query_onlines " + joined);
    }

private:
    CoreResult<bool> permission(const std::string& name, bool prompt) {
        calls.push_back("permission " + name + (prompt ? " prompt" : ""));
        if (!permissions.contains(name)) permissions[name] = true;
        // Read before the prompt can change it: with promptGrants set, asking for a refused
        // permission still answers false, and the next query answers true.
        const bool granted = permissions[name];
        if (prompt && promptGrants) permissions[name] = true;
        return granted;
    }
    // Takes the string by value so that the coroutine owns it and does not refer to the caller's
    // temporary.
    QCoro::Task<CoreResult<bool>> done(std::string call) {
        calls.push_back(std::move(call));
        co_return true;
    }
};

}  // namespace app::testing
