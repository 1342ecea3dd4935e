/*
 * Stands in for the account core in tests, so the code under test gets answers the test has set. A
 * test fills the public fields, lets the code run, then reads the recorded calls, requests and
 * caches. HTTP takes two steps: a request is only noted and reported as started, and its outcome
 * comes from later status polls for the same URL. Saves write the cache texts that the loads read
 * back. The engine struct at the end registers one shared fake as the AccountCore, so changes made
 * through its pointer reach the running code.
 */
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/engine_context.h"
#include "fake_frame_core.h"
#include "models/account_core.h"
#include "ui_engine/scheduler.h"

namespace app::testing {

// Records every call as "name arg..."; local options in `local`; the HTTP
// status answers per URL are taken in turn (nullopt = failed, " " = running),
// the last one repeating.
class FakeAccountCore final : public AccountCore {
public:
    // Order matters, since tests compare neighbouring entries. Plain reads such as the proxy
    // status, the API server or the auth result add nothing here, and the two cache loads write to
    // loads instead.
    std::vector<std::string> calls;
    std::map<std::string, std::string> local;
    bool proxy = false;
    std::string apiServer = "http://127.0.0.1:1";
    // The key is the full URL with its query, so an address with "?x=1" has its own queue, apart
    // from the bare one.
    std::map<std::string, std::deque<std::optional<std::string>>> httpStatus;
    struct Sent {
        std::string url, method;
        std::optional<std::string> body;
        std::string header;
    };
    std::vector<Sent> sent;
    std::string groupCache;
    // Set: both cache stores fail with this error and keep the old text.
    std::optional<std::string> saveFailure;
    std::string authResult;
    std::string trustedDevices;
    bool disableAccount = false;
    bool disableGroupPanel = false;
    bool disableAb = false;
    std::string abCache;
    std::string newStoredPeers;      // a JSON list of ids, taken once
    std::string recentPeersForAb;    // the answer to every filter
    std::set<std::string> existingPeers;
    // The cache loads in the order they start and answer; with a clock each
    // answers only after its delay.
    std::vector<std::string> loads;
    // Not owned; it must outlive any load still waiting on it. Null means the loads answer without
    // suspending.
    ui_engine::Scheduler* loadClock = nullptr;
    std::chrono::milliseconds abLoadDelay{0};
    std::chrono::milliseconds groupLoadDelay{0};

    CoreResult<std::string> mainGetLocalOption(const std::string& key) override {
        // An unset key reads as an empty string, so callers can't tell it from a key stored empty.
        // The contains check also keeps a mere read from inserting the key.
        return local.contains(key) ? local[key] : std::string();
    }
    QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) override {
        calls.push_back("main_set_local_option " + key + "=" + value);
        local[key] = value;
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> mainGetProxyStatus() override { co_return proxy; }
    QCoro::Task<CoreResult<std::string>> mainGetApiServer() override {
        std::string s = apiServer;
        co_return s;
    }
    QCoro::Task<CoreResult<std::string>> mainGetMyId() override { co_return std::string("123456789"); }
    QCoro::Task<CoreResult<std::string>> mainGetUuid() override { co_return std::string("uuid-1"); }
    CoreResult<std::string> mainGetLoginDeviceInfo() override { return std::string(R"({"os":"macos","type":"client"})"); }
    CoreResult<bool> isDisableAccount() override { return disableAccount; }
    CoreResult<bool> isDisableGroupPanel() override { return disableGroupPanel; }
    QCoro::Task<CoreResult<bool>> mainHttpRequest(std::string url, std::string method, std::optional<std::string> body,
                                                  std::string header) override {
        calls.push_back("main_http_request " + method + " " + url);
        sent.push_back({url, method, body, header});
        co_return true;
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> mainGetHttpStatus(std::string url) override {
        calls.push_back("main_get_http_status " + url);
        // A URL with no answers gets an empty queue here and so reports a failed request. With the
        // queue {" ", reply}, the first poll gives " " and leaves one entry; each later poll gives
        // the reply, because the last entry is not popped.
        auto& q = httpStatus[url];
        if (q.empty()) co_return std::optional<std::string>();
        auto answer = q.front();
        if (q.size() > 1) q.pop_front();
        co_return answer;
    }
    QCoro::Task<CoreResult<std::string>> mainLoadGroup() override {
        loads.push_back("group");
        // The start is logged before the wait and the answer after it, so two overlapping loads
        // show up interleaved in loads. The cache text is read after the wait, so a save made
        // during the delay is what the load returns.
        if (loadClock) co_await ui_engine::sleep_for(*loadClock, groupLoadDelay);
        loads.push_back("group answered");
        std::string c = groupCache;
        co_return c;
    }
    QCoro::Task<CoreResult<bool>> mainSaveGroup(std::string json) override {
        calls.push_back("main_save_group");
        // The call is recorded before the failure is returned, so a test can see the attempt even
        // though the cache is unchanged.
        if (saveFailure) co_return std::unexpected(*saveFailure);
        groupCache = json;
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> mainClearGroup() override {
        calls.push_back("main_clear_group");
        // Clearing does not look at saveFailure, so it succeeds even while saves are set to fail.
        groupCache.clear();
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) override {
        std::string joined;
        // The ids "1" and "2" are recorded as "query_onlines 1,2"; an empty list leaves just the
        // name and its space.
        for (auto& i : ids) joined += (joined.empty() ? "" : ",") + i;
        calls.push_back("query_onlines " + joined);
        co_return true;
    }
    CoreResult<bool> isDisableAb() override { return disableAb; }
    QCoro::Task<CoreResult<std::string>> mainLoadAb() override {
        loads.push_back("ab");
        if (loadClock) co_await ui_engine::sleep_for(*loadClock, abLoadDelay);
        loads.push_back("ab answered");
        std::string c = abCache;
        co_return c;
    }
    QCoro::Task<CoreResult<bool>> mainSaveAb(std::string json) override {
        calls.push_back("main_save_ab");
        if (saveFailure) co_return std::unexpected(*saveFailure);
        abCache = json;
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> mainClearAb() override {
        calls.push_back("main_clear_ab");
        abCache.clear();
        co_return true;
    }
    QCoro::Task<CoreResult<std::string>> mainGetNewStoredPeers() override {
        std::string s = newStoredPeers;
        // Emptied once copied, so a second call gets an empty string until a test sets the list
        // again.
        newStoredPeers.clear();
        co_return s;
    }
    QCoro::Task<CoreResult<std::string>> mainLoadRecentPeersForAb(std::string filter) override {
        calls.push_back("main_load_recent_peers_for_ab " + filter);
        std::string r = recentPeersForAb;
        co_return r;
    }
    QCoro::Task<CoreResult<bool>> mainPeerExists(std::string id) override {
        bool found = existingPeers.contains(id);
        co_return found;
    }
    QCoro::Task<CoreResult<bool>> mainAccountAuth(std::string op) override {
        calls.push_back("main_account_auth " + op);
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> mainAccountAuthCancel() override {
        calls.push_back("main_account_auth_cancel");
        co_return true;
    }
    QCoro::Task<CoreResult<std::string>> mainAccountAuthResult() override {
        std::string r = authResult;
        co_return r;
    }
    QCoro::Task<CoreResult<std::string>> mainGetTrustedDevices() override {
        std::string t = trustedDevices;
        co_return t;
    }
};

// A test engine whose account calls go to a FakeAccountCore.
struct AccountEngine {
    TestEngine engine;
    // Shared with the registry: a test may change answers through this pointer in the middle of a
    // run.
    std::shared_ptr<FakeAccountCore> core = std::make_shared<FakeAccountCore>();
    AccountEngine() { engine.context->registry().put<AccountCore>(core, {}, true); }
    EngineContext& context() { return *engine.context; }
    ui_engine::ManualScheduler& scheduler() { return engine.process->scheduler; }
    // Runs the work that is ready now without moving virtual time; timers need advance on the
    // scheduler.
    void run() { scheduler().run_ready(); }
    // Matches any part of a log line, so a test can look for a message without knowing the rest of
    // the line.
    bool logHas(const std::string& part) const {
        for (const auto& l : engine.process->log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace app::testing
