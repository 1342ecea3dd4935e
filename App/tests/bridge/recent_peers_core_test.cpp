// What the stand-in core knows of recent peers, seen through the real bridge:
// records with the user, host, platform and hash a scenario sets, a peer
// that becomes recent (and reports itself) once its session is in, and the
// salted hash of a remembered password handed to the main window.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_fixture.h"
#include "generated_bridge/kestrova_impl.h"
#include "native_core/scenario.h"
#include "test_support.h"

namespace {

using namespace app::bridge;
using bridge_test::await;
using bridge_test::run_until;
using json = nlohmann::json;

class RecentPeersCore : public bridge_test::CoreThroughBridge {
protected:
    void apply(const std::string& text) {
        auto s = native_core::parse_scenario(text);
        ASSERT_TRUE(s) << s.error();
        native_core::apply_scenario(core(), *s);
    }
    template <class T>
    T value(QCoro::Task<Result<T>> task) {
        auto r = await(std::move(task));
        EXPECT_TRUE(r.has_value()) << "no answer in time";
        if (!r || !*r) return T{};
        return std::move(**r);
    }
    void done(QCoro::Task<Result<void>> task) {
        auto r = await(std::move(task));
        ASSERT_TRUE(r.has_value());
        ASSERT_TRUE(*r) << r->error().to_string();
    }
    json recentForAb(const std::string& filter) {
        std::string text = value(impl_->mainLoadRecentPeersForAb(filter));
        return text.empty() ? json::array() : json::parse(text);
    }
    // A session with the peer, up to its peer information (it is in).
    QUuid connect(const std::string& peer, std::vector<std::string>& names) {
        auto id = QUuid::createUuid();
        EXPECT_TRUE(impl_->sessionAddSync(id, peer, false, false, false, false, false, "", false, "", false, std::nullopt, ""));
        streams_.push_back(impl_->sessionStart(id, peer));
        streams_.back().listen([&names](EventToUI&& item) {
            if (auto* e = item.get<EventToUI::Event>(); e != nullptr && e->field0 != "close") names.push_back(json::parse(e->field0)["name"]);
        });
        return id;
    }
    std::vector<decltype(std::declval<KestrovaImpl&>().sessionStart(QUuid(), ""))> streams_;
};

TEST_F(RecentPeersCore, RecordsCarryWhatTheScenarioSetsAndWhatAPeerReportsOnceIn) {
    apply(R"({"recent_peers": [{"id": "111", "hostname": "h1", "hash": "abc"}, {"id": "222", "username": "u2", "platform": "Linux"}],
              "peers": {"333": {"hostname": "studio-mac", "username": "ann", "platform": "Linux"}}})");
    json all = recentForAb("[]");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["id"], "111");
    EXPECT_EQ(all[0]["hostname"], "h1");
    EXPECT_EQ(all[0]["hash"], "abc");
    EXPECT_EQ(all[0]["username"], "peer-user") << "an unset field keeps the core's default";
    EXPECT_EQ(all[1]["username"], "u2");
    EXPECT_EQ(all[1]["platform"], "Linux");
    EXPECT_EQ(all[1]["hostname"], "peer-222");
    EXPECT_EQ(recentForAb(R"(["222"])").size(), 1u);

    EXPECT_FALSE(value(impl_->mainPeerExists("333")));
    std::vector<std::string> names;
    auto id = connect("333", names);
    ASSERT_TRUE(run_until([&] { return std::count(names.begin(), names.end(), "peer_info") > 0; }));
    EXPECT_TRUE(value(impl_->mainPeerExists("333"))) << "a peer of a session is a stored peer";
    const std::string fresh = value(impl_->mainGetNewStoredPeers());
    EXPECT_NE(fresh.find("\"333\""), std::string::npos) << fresh;
    json mine = recentForAb(R"(["333"])");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["hostname"], "studio-mac");
    EXPECT_EQ(mine[0]["username"], "ann");
    EXPECT_EQ(recentForAb("[]")[0]["id"], "333") << "newest first";
    done(impl_->sessionClose(id));

    for (const char* bad : {R"({"recent_peers": {"id": "1"}})", R"({"recent_peers": [{"hostname": "h"}]})",
                            R"({"recent_peers": [{"id": "1", "host": "h"}]})", R"({"recent_peers": [{"id": "1", "hash": 5}]})",
                            R"({"peers": {"1": {"hostname": 5}}})"}) {
        EXPECT_FALSE(native_core::parse_scenario(bad)) << bad;
    }
}

TEST_F(RecentPeersCore, ARememberedSignInHandsASaltedHashToTheMainWindow) {
    apply(R"({"peers": {"444": {"password": "pw-secret"}, "555": {"password": "pw-secret"}}})");
    std::vector<json> synced;
    auto stream = impl_->startGlobalEventStream("main");
    stream.listen([&](std::string&& s) {
        auto e = json::parse(s);
        if (e["name"] == "sync_peer_hash_password_to_personal_ab") synced.push_back(e);
    });
    std::vector<std::string> names;
    auto kept = connect("444", names);
    auto once = connect("555", names);
    ASSERT_TRUE(run_until([&] { return std::count(names.begin(), names.end(), "msgbox") >= 2; }));
    done(impl_->sessionLogin(once, "", "", "pw-secret", false));
    done(impl_->sessionLogin(kept, "", "", "pw-secret", true));
    ASSERT_TRUE(run_until([&] { return !synced.empty(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(synced.size(), 1u) << "only the remembered sign-in";
    EXPECT_EQ(synced[0]["id"], "444");
    const std::string hash = synced[0]["hash"];
    EXPECT_FALSE(hash.empty());
    EXPECT_EQ(hash.find("pw-secret"), std::string::npos);
    EXPECT_EQ(recentForAb(R"(["444"])")[0]["hash"], hash);
    EXPECT_EQ(recentForAb(R"(["555"])")[0]["hash"], "");
    done(impl_->sessionClose(kept));
    done(impl_->sessionClose(once));
}

}  // namespace
