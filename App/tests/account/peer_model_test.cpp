// The peer record's three forms and the peer lists' loads and online answers.

#include <gtest/gtest.h>

#include "common/platform_ffi.h"
#include "fake_account_core.h"
#include "models/peer_model.h"
#include "ui_engine/task_result.h"

namespace {

using namespace app;
using json = nlohmann::json;

TEST(PeerRecord, EmptyObjectAndTheFullForm) {
    auto p = Peer::fromJson(json::object());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id, "");
    EXPECT_TRUE(p->tags.empty());
    EXPECT_FALSE(p->forceAlwaysRelay);
    EXPECT_FALSE(p->online);
    EXPECT_FALSE(p->sameServer);
    EXPECT_EQ(p->toJson().dump(),
              R"({"id":"","hash":"","password":"","username":"","hostname":"","platform":"","alias":"","tags":[],"forceAlwaysRelay":"false","rdpPort":"","rdpUsername":"","loginName":"","device_group_name":"","note":"","same_server":null})");
}

TEST(PeerRecord, KindsOfTheOddKeys) {
    EXPECT_FALSE(Peer::fromJson(json{{"forceAlwaysRelay", true}})->forceAlwaysRelay);
    auto relay = Peer::fromJson(json{{"forceAlwaysRelay", "true"}});
    EXPECT_TRUE(relay->forceAlwaysRelay);
    EXPECT_EQ(relay->toJson()["forceAlwaysRelay"], "true");
    EXPECT_EQ(Peer::fromJson(json{{"note", 5}})->note, "");
    EXPECT_EQ(Peer::fromJson(json{{"login_name", "x"}})->loginName, "");
    EXPECT_EQ(Peer::fromJson(json{{"same_server", true}})->toJson()["same_server"], true);
    for (json bad : {json{{"alias", 5}}, json{{"tags", "a"}}, json{{"same_server", "yes"}}, json{{"id", json::array()}}})
        EXPECT_FALSE(Peer::fromJson(bad)) << bad;
}

TEST(PeerRecord, LegacyAndGroupCacheFormsCopyAndShownName) {
    auto p = *Peer::fromJson(json{{"id", "1"}, {"hash", "h"}, {"alias", ""}, {"loginName", "ann"}, {"tags", {"a"}}});
    EXPECT_EQ(p.toCustomJson(false).size(), 6u);
    auto withHash = p.toCustomJson(true);
    EXPECT_EQ(withHash.size(), 7u);
    EXPECT_EQ(std::prev(withHash.end()).key(), "hash");
    EXPECT_EQ(p.toGroupCacheJson().dump(),
              R"({"id":"1","username":"","hostname":"","platform":"","login_name":"ann","device_group_name":""})");
    EXPECT_EQ(p.getId(), "1");
    p.alias = "desk";
    EXPECT_EQ(p.getId(), "desk");
    p.online = true;
    Peer c = Peer::copy(p);
    c.tags.push_back("b");
    EXPECT_EQ(p.tags.size(), 1u);
    EXPECT_TRUE(c.online);
}

struct PeerLists : ::testing::Test {
    app::testing::AccountEngine e;
    void send(json event) {
        ui_engine::spawn(e.context().platformFFI().tryHandle(std::move(event)));
        e.run();
    }
    static std::string peers(std::initializer_list<const char*> ids) {
        json list = json::array();
        for (auto id : ids) list.push_back(json{{"id", id}});
        return list.dump();
    }
};

TEST_F(PeerLists, ReloadKeepsKnownOnlineStatesAndSplitsIds) {
    Peers recent(e.context(), "recent peer", "load_recent_peers");
    int notified = 0;
    recent.addListener([&] { ++notified; });
    send({{"name", "load_recent_peers"}, {"peers", peers({"1", "2"})}, {"ids", "1,,2,"}});
    EXPECT_EQ(recent.ids(), (std::vector<std::string>{"1", "", "2", ""}));
    send({{"name", "callback_query_onlines"}, {"onlines", "1"}, {"offlines", ""}});
    EXPECT_EQ(recent.event(), UpdateEvent::online);
    send({{"name", "load_recent_peers"}, {"peers", peers({"3", "1"})}});
    ASSERT_EQ(recent.peers()->size(), 2u);
    EXPECT_FALSE((*recent.peers())[0].online) << "new ids start offline";
    EXPECT_TRUE((*recent.peers())[1].online) << "a known id keeps its state";
    EXPECT_TRUE(recent.ids().empty());
    EXPECT_EQ(recent.event(), UpdateEvent::load);
    EXPECT_EQ(notified, 3);

    send({{"name", "load_recent_peers"}, {"peers", ""}});
    EXPECT_TRUE(recent.peers()->empty());
    EXPECT_EQ(notified, 4);
}

TEST_F(PeerLists, BadPeersEmptyTheListButAWrongKindKeepsIt) {
    Peers fav(e.context(), "fav peer", "load_fav_peers");
    send({{"name", "load_fav_peers"}, {"peers", peers({"1", "2"})}});
    send({{"name", "load_fav_peers"}, {"peers", json::array().dump()}});
    EXPECT_TRUE(fav.peers()->empty());
    send({{"name", "load_fav_peers"}, {"peers", peers({"1"})}});
    send({{"name", "load_fav_peers"}, {"peers", R"([{"id":"1"},{"id":5}])"}});
    EXPECT_TRUE(fav.peers()->empty()) << "one bad element empties the whole list";
    EXPECT_TRUE(e.logHas("peers(): "));
    send({{"name", "load_fav_peers"}, {"peers", peers({"1"})}});
    send({{"name", "load_fav_peers"}, {"peers", json::array({1})}});
    EXPECT_EQ(fav.peers()->size(), 1u);
}

TEST_F(PeerLists, OnlineAnswersCountEveryRecordAndNotifyOnlyOnChange) {
    Peers lan(e.context(), "discovered peer", "load_lan_peers");
    Peers recent(e.context(), "recent peer", "load_recent_peers");
    send({{"name", "load_lan_peers"}, {"peers", peers({"1", "1", "2"})}});
    send({{"name", "load_recent_peers"}, {"peers", peers({"2"})}});
    int notified = 0;
    lan.addListener([&] { ++notified; });
    send({{"name", "callback_query_onlines"}, {"onlines", "1,2"}, {"offlines", "2"}});
    EXPECT_TRUE((*lan.peers())[0].online && (*lan.peers())[1].online);
    EXPECT_FALSE((*lan.peers())[2].online) << "named in both: ends offline";
    EXPECT_EQ(notified, 1);
    send({{"name", "callback_query_onlines"}, {"onlines", "1"}, {"offlines", ""}});
    EXPECT_EQ(notified, 1) << "nothing changed, nobody told";
    send({{"name", "callback_query_onlines"}, {"onlines", "2"}, {"offlines", ""}});
    EXPECT_TRUE((*recent.peers())[0].online) << "every list takes every answer";
}

TEST_F(PeerLists, AListWithASourceSharesItsListAndIgnoresThePeersOfTheEvent) {
    auto source = std::make_shared<PeerList>();
    source->push_back(*Peer::fromJson(json{{"id", "g1"}}));
    Peers group(e.context(), "group peer", "load_group_peers", [&] { return source; });
    EXPECT_EQ(group.peers(), source);
    send({{"name", "load_group_peers"}, {"peers", peers({"x"})}});
    ASSERT_EQ(group.peers()->size(), 1u);
    EXPECT_EQ((*group.peers())[0].id, "g1");
    send({{"name", "callback_query_onlines"}, {"onlines", "g1"}, {"offlines", ""}});
    EXPECT_TRUE((*source)[0].online) << "the flags are the source model's";
}

}  // namespace
