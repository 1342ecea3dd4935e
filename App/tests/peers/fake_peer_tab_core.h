/*
 * Gives the peer tests an engine whose core calls are answered from memory. PeerEngine registers a
 * FakePeerTabCore, the FFI object and a recording PeerConnector in the context's registry, where
 * the code under test finds them. A test presets the fake's public fields, runs an action, lets
 * the manual scheduler finish the ready tasks, and then reads the recorded calls, the stored
 * options or the connects. StubAb and the peer helpers supply books and peers to work on.
 */
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/engine_context.h"
#include "common/platform_ffi.h"
#include "common/widgets/peer_card.h"
#include "fake_frame_core.h"
#include "models/ab_books.h"
#include "models/model.h"
#include "models/peer_tab_core.h"
#include "ui_engine/task_result.h"

namespace app::testing {

// Records every call as "name arg..."; options live in maps.
class FakePeerTabCore final : public PeerTabCore {
public:
    // Calls in the order they came. Plain reads such as mainGetFav or mainGetPeerOption leave no
    // entry; among the reads only mainGetBuildinOption does.
    std::vector<std::string> calls;
    std::map<std::string, std::string> ui, local, buildin;
    // Keyed by peer ID and option name. An alias set through mainSetPeerAlias lands here too,
    // under the name "alias".
    std::map<std::pair<std::string, std::string>, std::string> peerOptions;
    std::set<std::string> fixed;
    std::vector<std::string> favs;
    std::set<std::string> withPassword;
    bool disableAb = false, disableAccount = false, disableGroup = false, customClient = false;
    bool publicServer = true;
    std::string apiServer = "http://127.0.0.1:1";

    // Gives the form used in the recorded calls: {"1", "2"} becomes "1,2" and an empty list
    // becomes "".
    static std::string join(const std::vector<std::string>& v) {
        std::string out;
        for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
        return out;
    }
    // Matches by prefix, so a call is found whatever its arguments are. A short prefix can take in
    // several calls: "main_load" matches the recent, favourite and LAN loads.
    std::vector<std::string> callsStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.starts_with(prefix)) out.push_back(c);
        return out;
    }

    // An unset key answers empty text. It is looked up first because operator[] alone would insert
    // it.
    CoreResult<std::string> getLocalUiOption(const std::string& key) override { return ui.contains(key) ? ui[key] : ""; }
    QCoro::Task<CoreResult<bool>> setLocalUiOption(std::string key, std::string value) override {
        calls.push_back("set_local_ui_option " + key + "=" + value);
        ui[key] = value;
        co_return true;
    }
    CoreResult<std::string> mainGetLocalOption(const std::string& key) override {
        return local.contains(key) ? local[key] : "";
    }
    QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) override {
        calls.push_back("main_set_local_option " + key + "=" + value);
        local[key] = value;
        co_return true;
    }
    CoreResult<bool> mainIsOptionFixed(const std::string& key) override { return fixed.contains(key); }
    // Recorded although it is a read, so that a test can prove that a value is asked for once and
    // then kept.
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override {
        calls.push_back("main_get_buildin_option " + key);
        return buildin.contains(key) ? buildin[key] : "";
    }
    CoreResult<bool> isCustomClient() override { return customClient; }
    CoreResult<bool> isDisableAb() override { return disableAb; }
    CoreResult<bool> isDisableAccount() override { return disableAccount; }
    CoreResult<bool> isDisableGroupPanel() override { return disableGroup; }
    // The load calls only leave their record and bring no peers. A test that needs peers sends the
    // matching event itself, such as load_recent_peers.
    QCoro::Task<CoreResult<bool>> mainLoadRecentPeers() override { co_return record("main_load_recent_peers"); }
    QCoro::Task<CoreResult<bool>> mainLoadFavPeers() override { co_return record("main_load_fav_peers"); }
    QCoro::Task<CoreResult<bool>> mainLoadLanPeers() override { co_return record("main_load_lan_peers"); }
    QCoro::Task<CoreResult<bool>> mainDiscover() override { co_return record("main_discover"); }
    QCoro::Task<CoreResult<std::vector<std::string>>> mainGetFav() override {
        std::vector<std::string> copy = favs;
        co_return copy;
    }
    // Replaces the whole list, so the caller has to pass the old favourites along with the new
    // one. Adding 3 to 1 and 2 is recorded as "main_store_fav 1,2,3".
    QCoro::Task<CoreResult<bool>> mainStoreFav(std::vector<std::string> list) override {
        favs = list;
        co_return record("main_store_fav " + join(list));
    }
    QCoro::Task<CoreResult<bool>> mainRemovePeer(std::string id) override { co_return record("main_remove_peer " + id); }
    QCoro::Task<CoreResult<bool>> mainRemoveDiscovered(std::string id) override {
        co_return record("main_remove_discovered " + id);
    }
    // Uses find, not operator[], so asking for an unset option answers empty text without creating
    // it.
    QCoro::Task<CoreResult<std::string>> mainGetPeerOption(std::string id, std::string key) override {
        auto it = peerOptions.find({id, key});
        std::string v = it == peerOptions.end() ? "" : it->second;
        co_return v;
    }
    QCoro::Task<CoreResult<bool>> mainSetPeerOption(std::string id, std::string key, std::string value) override {
        peerOptions[{id, key}] = value;
        co_return record("main_set_peer_option " + id + " " + key + "=" + value);
    }
    // Stored as an option so that a later mainGetPeerOption for "alias" sees it. Code that sets an
    // alias only where there is none thus behaves the same over several calls.
    QCoro::Task<CoreResult<bool>> mainSetPeerAlias(std::string id, std::string alias) override {
        peerOptions[{id, "alias"}] = alias;
        co_return record("main_set_peer_alias " + id + " " + alias);
    }
    QCoro::Task<CoreResult<bool>> mainPeerHasPassword(std::string id) override {
        bool has = withPassword.contains(id);
        co_return has;
    }
    // Only recorded: withPassword keeps the ID, so mainPeerHasPassword still answers as the test
    // preset it.
    QCoro::Task<CoreResult<bool>> mainForgetPassword(std::string id) override { co_return record("main_forget_password " + id); }
    QCoro::Task<CoreResult<bool>> mainWol(std::string id) override { co_return record("main_wol " + id); }
    QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) override {
        co_return record("query_onlines " + join(ids));
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override {
        bool p = publicServer;
        co_return p;
    }
    QCoro::Task<CoreResult<std::string>> mainGetApiServer() override {
        std::string s = apiServer;
        co_return s;
    }

private:
    // Answers true, so each call that goes through here succeeds. A test of a failing core call
    // needs another answer than this one.
    CoreResult<bool> record(std::string call) {
        calls.push_back(std::move(call));
        return true;
    }
};

// A main-window engine whose peer-area calls go to a FakePeerTabCore, with
// the process-wide session object and a connector that records its calls.
struct PeerEngine {
    // Declared first and so destroyed last, after the objects below that are built on its context.
    TestEngine engine;
    std::shared_ptr<FakePeerTabCore> core = std::make_shared<FakePeerTabCore>();
    std::shared_ptr<FFI> ffi;
    struct Connect {
        std::string id;
        common::ConnectOptions options;
        // The state of armed at the moment of the connect, kept because a terminal request clears
        // the flag right after.
        bool adminArmed = false;
    };
    std::vector<Connect> connects;
    bool armed = false;
    int discards = 0;

    // setUp runs before FFI is built, so options that are read during construction or only once
    // have to be preset through it. Setting them on core afterwards may come too late.
    explicit PeerEngine(std::function<void(FakePeerTabCore&)> setUp = {}) {
        qtApp();
        engine.context->registry().put<PeerTabCore>(core, {}, true);
        if (setUp) setUp(*core);
        ffi = std::make_shared<FFI>(*engine.context);
        engine.context->registry().put<FFI>(ffi, {}, true);
        auto connector = std::make_shared<PeerConnector>();
        // The three callbacks hold this, so a PeerEngine has to stay where it was built and
        // outlive the connects it records.
        connector->connect = [this](std::string id, common::ConnectOptions o) {
            // Recorded before the flag is cleared; in the other order adminArmed would be false
            // for the very terminal that was asked for as administrator.
            connects.push_back({id, o, armed});
            if (o.isTerminal) armed = false;  // a terminal request spends the flag
            return []() -> QCoro::Task<std::expected<void, std::string>> { co_return std::expected<void, std::string>{}; }();
        };
        connector->armTerminalAdmin = [this] { armed = true; };
        connector->discardUnspentTerminalAdmin = [this] {
            // Counts only a discard that found the flag still up. After a terminal request that
            // spent it, a discard changes nothing and discards stays 0.
            if (armed) ++discards;
            armed = false;
        };
        engine.context->registry().put<PeerConnector>(connector, {}, true);
    }
    EngineContext& context() { return *engine.context; }
    ui_engine::ManualScheduler& scheduler() { return engine.process->scheduler; }
    // Runs what is ready now without moving the clock. Work that waits for a delay needs
    // scheduler().advance().
    void run() { scheduler().run_ready(); }
    PeerTabModel& tabs() { return *ffi->peerTabModel; }
};

// A personal book whose edits do nothing and succeed; tests override the calls they watch.
class StubAb : public BaseAb {
public:
    using BaseAb::BaseAb;
    std::string name() const override { return kPersonalAbName; }
    QCoro::Task<bool> pullAbImpl(bool) override { co_return true; }
    // Here success is an empty optional, where the other edits answer true.
    QCoro::Task<std::optional<std::string>> addPeers(std::vector<nlohmann::ordered_json>) override { co_return std::nullopt; }
    QCoro::Task<bool> changeTagForPeers(std::vector<std::string>, std::vector<std::string>) override { co_return true; }
    QCoro::Task<bool> changeAlias(std::string, std::string) override { co_return true; }
    QCoro::Task<bool> changeNote(std::string, std::string) override { co_return true; }
    QCoro::Task<bool> changeSharedPassword(std::string, std::string) override { co_return true; }
    QCoro::Task<bool> changePersonalHashPassword(std::string, std::string) override { co_return true; }
    QCoro::Task<bool> deletePeers(std::vector<std::string>) override { co_return true; }
    QCoro::Task<bool> addTags(std::vector<std::string>, TagColors) override { co_return true; }
    QCoro::Task<bool> renameTag(std::string, std::string) override { co_return true; }
    QCoro::Task<bool> setTagColor(std::string, std::uint32_t) override { co_return true; }
    QCoro::Task<bool> deleteTag(std::string) override { co_return true; }
    QCoro::Task<> syncFromRecent(std::vector<Peer>) override { co_return; }
};

// Sets these three fields only; the rest keep the defaults of Peer, and tests assign what else
// they need.
inline Peer peer(std::string id, std::string alias = {}, std::string platform = {}) {
    Peer p;
    p.id = std::move(id);
    p.alias = std::move(alias);
    p.platform = std::move(platform);
    return p;
}

inline PeerList peers(std::initializer_list<const char*> ids) {
    PeerList out;
    for (auto id : ids) out.push_back(peer(id));
    return out;
}

}  // namespace app::testing
