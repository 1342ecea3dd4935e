// The merged peers of the ID suggestions, their online states and the
// debounced queries.

#include <gtest/gtest.h>

#include "common/widgets/autocomplete.h"
#include "fake_peer_tab_core.h"

namespace {

using namespace app;
using app::testing::PeerEngine;
using app::testing::peer;
using namespace std::chrono_literals;

TEST(AutocompleteMerge, FirstSourceWinsOnlineIsRaisedAndBareRecentIdsJoin) {
    auto abPeer = peer("1", "Book alias");
    abPeer.tags = {"t"};
    abPeer.note = "n";
    auto recentSame = peer("1", "Recent alias");
    recentSame.online = true;
    auto lan = peer("2");
    auto empty = peer("");
    auto merged = AllPeersLoader::mergeAutocompletePeers({abPeer, empty}, {}, {lan, empty}, {recentSame, peer("3")},
                                                         {"3", "", "4", "1"});
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].alias, "Book alias");
    EXPECT_EQ(merged[0].note, "n");
    EXPECT_TRUE(merged[0].online);
    EXPECT_EQ(merged[1].id, "2");
    EXPECT_EQ(merged[2].id, "3");
    EXPECT_EQ(merged[3].id, "4");
    EXPECT_TRUE(merged[3].hostname.empty());
}

TEST(AutocompleteMerge, QueryIdsAndOnlineAnswers) {
    PeerList many;
    for (int i = 0; i < 25; ++i) many.push_back(peer(std::to_string(i % 23)));
    many.insert(many.begin(), peer(""));
    auto ids = AllPeersLoader::autocompleteOnlineQueryIds(many);
    ASSERT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids.front(), "0");

    PeerList list{peer("a"), peer("b"), peer("c")};
    list[2].online = true;
    EXPECT_TRUE(AllPeersLoader::updateAutocompletePeerOnlineStates(list, {"a", "c"}, {"a"}));
    EXPECT_TRUE(list[0].online) << "listed online and offline: online";
    EXPECT_FALSE(list[2].online);
    EXPECT_FALSE(AllPeersLoader::updateAutocompletePeerOnlineStates(list, {"c"}, {"a"}));
}

struct Loader : ::testing::Test {
    PeerEngine e;
    AllPeersLoader loader{e.context()};
    int rebuilds = 0;
    std::vector<std::string> queried;
    void SetUp() override {
        loader.queryFunction = [this](std::vector<std::string> ids) {
            queried.push_back(app::testing::FakePeerTabCore::join(ids));
            return []() -> QCoro::Task<CoreResult<bool>> { co_return true; }();
        };
        loader.init([this](std::function<void()> change) {
            change();
            ++rebuilds;
        });
    }
    void send(nlohmann::json event) {
        ui_engine::spawn(e.context().platformFFI().tryHandle(std::move(event)));
        e.run();
    }
};

TEST_F(Loader, LoadsOnceMergesOnSourceChangesAndFollowsOnlineAnswers) {
    auto done = ui_engine::spawn(loader.getAllPeers());
    e.run();
    EXPECT_TRUE(loader.isPeersLoaded);
    EXPECT_FALSE(loader.isPeersLoading);
    EXPECT_EQ(e.core->callsStarting("main_load_recent_peers").size(), 1u);
    EXPECT_EQ(e.core->callsStarting("main_load_lan_peers").size(), 1u);
    ui_engine::spawn(loader.getAllPeers());
    e.run();
    EXPECT_EQ(e.core->callsStarting("main_load_recent_peers").size(), 1u) << "once loaded, never again";

    send({{"name", "load_recent_peers"}, {"peers", R"([{"id":"11"},{"id":"12"}])"}, {"ids", "11,12,13"}});
    send({{"name", "load_fav_peers"}, {"peers", R"([{"id":"99"}])"}});
    ASSERT_EQ(loader.peers.size(), 3u) << "favourites are no source";
    int before = rebuilds;
    send({{"name", "callback_query_onlines"}, {"onlines", "12"}, {"offlines", "11"}});
    EXPECT_TRUE(loader.peers[1].online);
    EXPECT_EQ(rebuilds, before + 1);
    send({{"name", "callback_query_onlines"}, {"onlines", "12"}, {"offlines", ""}});
    EXPECT_EQ(rebuilds, before + 1) << "an answer that changes nothing rebuilds nothing";
}

TEST_F(Loader, QueriesAreDebouncedAndTheSameSetWaitsFiveSeconds) {
    PeerList shown{peer("1"), peer("2")};
    loader.queryOnlines(shown);
    e.scheduler().advance(200ms);
    loader.queryOnlines({peer("1")});
    e.scheduler().advance(200ms);
    EXPECT_TRUE(queried.empty()) << "300 ms of quiet first";
    e.scheduler().advance(200ms);
    ASSERT_EQ(queried, (std::vector<std::string>{"1"}));
    loader.queryOnlines({peer("1")});
    e.scheduler().advance(1s);
    EXPECT_EQ(queried.size(), 1u) << "the same set within 5 s";
    e.scheduler().advance(4s);
    loader.queryOnlines({peer("1")});
    e.scheduler().advance(400ms);
    EXPECT_EQ(queried.size(), 2u);
}

TEST_F(Loader, AfterClearNothingMergesQueriesOrRebuilds) {
    loader.queryOnlines({peer("1")});
    loader.clear();
    e.scheduler().advance(1s);
    EXPECT_TRUE(queried.empty());
    send({{"name", "load_recent_peers"}, {"peers", R"([{"id":"11"}])"}});
    send({{"name", "callback_query_onlines"}, {"onlines", "11"}});
    EXPECT_TRUE(loader.peers.empty());
    EXPECT_EQ(rebuilds, 0);
}

}  // namespace
