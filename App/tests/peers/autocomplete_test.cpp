// The merged peers of the ID suggestions, their online states and the
// debounced queries; the look of a suggestion.

#include <gtest/gtest.h>

#include <QWidget>

#include "common/theme.h"
#include "common/widgets/autocomplete.h"
#include "fake_peer_tab_core.h"
#include "painted_texts.h"

namespace {

using namespace app;
using app::testing::PeerEngine;
using app::testing::peer;
using namespace std::chrono_literals;

// Sources are walked in argument order and the first peer with an ID supplies the fields; a later
// duplicate can only raise online. So 1 comes from the book but is online through the recent list,
// 2 from the LAN list, 3 from the recent list, and 4 as a bare ID with no host name. Empty IDs are
// dropped from the peers and from the ID list alike.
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
    // i % 23 gives the IDs 0 to 22 and then 0 and 1 again: 23 different ones, cut to 20. The empty
    // ID put in front must neither be asked for nor take a place, so the first is 0.
    for (int i = 0; i < 25; ++i) many.push_back(peer(std::to_string(i % 23)));
    many.insert(many.begin(), peer(""));
    auto ids = AllPeersLoader::autocompleteOnlineQueryIds(many);
    ASSERT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids.front(), "0");

    PeerList list{peer("a"), peer("b"), peer("c")};
    list[2].online = true;
    // The offline IDs come before the online ones in this call. a is in both lists and ends
    // online, c goes from online to offline, and the result tells whether a state changed. Hence
    // the second call, which asks for the states already held, answers false.
    EXPECT_TRUE(AllPeersLoader::updateAutocompletePeerOnlineStates(list, {"a", "c"}, {"a"}));
    EXPECT_TRUE(list[0].online) << "listed online and offline: online";
    EXPECT_FALSE(list[2].online);
    EXPECT_FALSE(AllPeersLoader::updateAutocompletePeerOnlineStates(list, {"c"}, {"a"}));
}

struct Loader : ::testing::Test {
    // Declared before the loader, which is built from its context and so has to be destroyed
    // first.
    PeerEngine e;
    AllPeersLoader loader{e.context()};
    int rebuilds = 0;
    std::vector<std::string> queried;
    void SetUp() override {
        // Takes the place of the real query: each one sent becomes a comma-joined entry in
        // queried. The inner coroutine captures nothing, because its closure is a temporary that
        // dies with the return statement.
        loader.queryFunction = [this](std::vector<std::string> ids) {
            queried.push_back(app::testing::FakePeerTabCore::join(ids));
            return []() -> QCoro::Task<CoreResult<bool>> { co_return true; }();
        };
        // The loader hands over its change instead of applying it, so the callback has to run it;
        // rebuilds then counts the notifications.
        loader.init([this](std::function<void()> change) {
            change();
            ++rebuilds;
        });
    }
    // Feeds an event in as if the core had sent it, then runs the tasks it made ready, so a test
    // can check the result on the next line.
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

    // Two full peers plus the ID list 11,12,13 give three entries, as 13 joins with its ID alone.
    // The favourites event that follows must leave that count as it is.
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

// On the manual clock: the query at 0 ms is replaced by the one at 200 ms, nothing has gone out at
// 400 ms, and {1} goes out at 500 ms. The repeat at 600 ms is swallowed. The one at 5600 ms comes
// more than 5 s after the query was sent, so it passes once its own 300 ms are over.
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

// The query is still inside its 300 ms of quiet when clear() comes, so clear() has to cancel the
// waiting query as well as stop listening to later events.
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

// A suggestion with an alias: the title in the small title size (14), the raw
// ID beside it in the secondary style (size 11, the title's colour at 60 %),
// as the user/host line is, and
// the text sits on the theme's background colour, in both themes.
TEST(AutocompleteTile, TheTitleIsSmallTitleTextAndTheIdSecondaryTextOnTheThemesBackground) {
    PeerEngine e;
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        QWidget window;
        MyTheme::apply(&window, mode);
        auto p = peer("123456789", "Office", "Linux");
        p.username = "ada";
        p.hostname = "box";
        auto* tile = new AutocompletePeerTile(e.context(), p, std::function<void()>(), &window);
        tile->resize(300, AutocompletePeerTile::kHeight);
        // The recorded runs give the font and colour asked for, which can't be read back from
        // antialiased pixels.
        const auto painted = app::testing::PaintedTexts::of(*tile);
        const auto* title = app::testing::findText(painted, "Office");
        const auto* id = app::testing::findText(painted, "(123456789)");
        const auto* userHost = app::testing::findText(painted, "ada@box");
        ASSERT_TRUE(title && id && userHost) << themeModeName(mode);
        EXPECT_EQ(title->font.pixelSize(), MyTheme::data(mode).titleSmall) << themeModeName(mode);
        EXPECT_EQ(MyTheme::data(mode).titleSmall, 14);
        EXPECT_EQ(id->font.pixelSize(), 11) << themeModeName(mode);
        EXPECT_EQ(id->color, userHost->color) << themeModeName(mode);
        // The expected colour is derived from the painted title, so the check holds in both themes
        // without a fixed colour for each.
        QColor secondary = title->color;
        secondary.setAlphaF(0.6);
        EXPECT_EQ(id->color, secondary) << themeModeName(mode);

        const QImage shot = tile->grab().toImage();
        // Pictures are saved only when the variable names a directory; a normal run writes no
        // files.
        if (auto dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(dir + "/suggestion-tile-" + themeModeName(mode) + ".png");
        EXPECT_EQ(shot.pixelColor(tile->width() - 12, 40), MyTheme::data(mode).background) << themeModeName(mode);
    }
}

}  // namespace

