// A peer card's menu in the real `Kestrova`, signed in with the API fixture,
// on an X display of its own and driven by xdotool: on a recent card and on
// an address-book card the menu opens with its entries, and Rename and
// Delete run to their end (the stand-in core's call log, the fixture's book
// and the screen show the stored alias and the removed peer); a renamed
// address-book card shows its new title at once.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures/ab_routes.h"
#include "fixtures/api_routes.h"
#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
using kestrova::testkit::AbRoutes;
using kestrova::testkit::ApiRoutes;
using kestrova::testkit::HttpFixture;
using json = nlohmann::json;

// Places in the main window at its default size, from its layout.
constexpr int kTabBarY = 208;
const QPoint kRecentMore(411, 357);
const QPoint kBookMore(623, 357);
const QPoint kDialogOk(642, 366);  // OK of the rename dialog
constexpr int kEntryDx = 40;  // an entry's text, right of the button
constexpr int kRenameY = 519, kDeleteY = 583;
// The recent card's other entries, signed in.
constexpr int kConnectY = 373, kRequestApprovalY = 476, kRelayY = 497, kAddFavY = 539, kAddToBookY = 559;

class CardMenuRoad : public e2e::ShellRoad {
protected:
    void SetUp() override {
        api.addAccount({"ann", "pw", "Ann", "ann@example.org", ApiRoutes::SecondStep::none, "", false});
        personal = books.personalGuid("ann");
        books.addPeer(personal, {{"id", "123456789"}, {"username", "ada"}, {"hostname", "office-mac"},
                                 {"platform", "Mac OS"}, {"alias", ""}, {"tags", json::array()}, {"hash", ""}});
        storeOptions("Kestrova2.toml", "api-server = '" + server.url() + "'\n");
        storeOptions("Kestrova_local.toml", "access_token = '" + api.issueToken("ann") +
                                                "'\nuser_info = '{\"name\":\"ann\",\"display_name\":\"Ann\"}'\n");
        writeScenario(R"({"peer_lists": {"recent": [{"id": "111222333", "username": "alice", "hostname": "box"}]}})");
    }
    // The window once it is up and its peer lists are in.
    void awaitPeerLists(e2e::Child& shell) {
        win = waitForMainWindow();
        ASSERT_TRUE(win) << shell.collect_output();
        std::this_thread::sleep_for(3000ms);  // the peer lists are in
        win = e2e::widestWindow(display());
        ASSERT_TRUE(win);
    }
    // A card's menu opened by its button, and the entry at height `y` chosen.
    void chooseEntry(QPoint more, int y) {
        click(more.x(), more.y());
        std::this_thread::sleep_for(300ms);
        click(more.x() + kEntryDx, y);
        std::this_thread::sleep_for(600ms);
    }
    void click(int x, int y) {
        e2e::xdotoolOutput(display(), "mousemove " + std::to_string(win->x + x) + " " + std::to_string(win->y + y) + " click 1");
        std::this_thread::sleep_for(500ms);
    }
    void tab(int index) {
        e2e::xdotoolOutput(display(), "mousemove " + std::to_string(win->x + 600) + " " + std::to_string(win->y + 450));
        std::this_thread::sleep_for(100ms);
        click(227 + 33 * index, kTabBarY);
    }
    void type(const std::string& keys) { e2e::xdotoolOutput(display(), keys); }
    QImage area(const QRect& r) { return xvfb().screen().copy(r.translated(win->x, win->y)); }
    std::string targets() const { return server.requests_text(); }

    HttpFixture server;
    ApiRoutes api{server};
    AbRoutes books{server, api};
    std::string personal;
    std::optional<e2e::WindowBox> win;
};

TEST_F(CardMenuRoad, RenameAndDeleteOnARecentAndAnAddressBookCard) {
    auto shell = startMainWindow();
    ASSERT_NO_FATAL_FAILURE(awaitPeerLists(*shell));
    const QRect recentCard(205, 235, 225, 140);
    const QImage before = area(recentCard);

    // Recent: the menu's entries, then Rename stores the typed alias.
    click(kRecentMore.x(), kRecentMore.y());
    std::this_thread::sleep_for(300ms);
    xvfb().saveScreen(shots() / "card_menu_1_recent_menu.png");
    click(kRecentMore.x() + kEntryDx, kRenameY);
    std::this_thread::sleep_for(600ms);
    type("type --delay 40 'Build box'");
    xvfb().saveScreen(shots() / "card_menu_2_rename.png");
    click(kDialogOk.x(), kDialogOk.y());
    xvfb().saveScreen(shots() / "card_menu_2b_renamed.png");
    ASSERT_TRUE(waitForCall("main_set_peer_alias")) << calls() << shell->collect_output();
    EXPECT_NE(calls().find("Build box"), std::string::npos) << calls();
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(area(recentCard), before) << "the renamed card looks the same";

    // Delete, confirmed: the core forgets the peer and the card goes.
    click(kRecentMore.x(), kRecentMore.y());
    click(kRecentMore.x() + kEntryDx, kDeleteY);
    std::this_thread::sleep_for(600ms);
    xvfb().saveScreen(shots() / "card_menu_3_delete.png");
    type("key Return");
    ASSERT_TRUE(waitForCall("main_remove_peer")) << calls() << shell->collect_output();
    EXPECT_NE(calls().find("111222333"), std::string::npos);

    // The address book: Rename changes the book's alias, Delete removes the peer.
    tab(3);
    std::this_thread::sleep_for(1500ms);
    click(kBookMore.x(), kBookMore.y());
    std::this_thread::sleep_for(300ms);
    xvfb().saveScreen(shots() / "card_menu_4_book_menu.png");
    click(kBookMore.x() + kEntryDx, kRenameY);
    std::this_thread::sleep_for(600ms);
    type("type --delay 40 'Front desk'");
    click(kDialogOk.x(), kDialogOk.y());
    EXPECT_TRUE(e2e::wait_for([&] { return books.book(personal)->peers[0]["alias"] == "Front desk"; }))
        << books.book(personal)->peers.dump() << targets() << shell->collect_output();
    std::this_thread::sleep_for(1000ms);
    click(kBookMore.x(), kBookMore.y());
    std::this_thread::sleep_for(300ms);
    xvfb().saveScreen(shots() / "card_menu_5_book_menu.png");
    click(kBookMore.x() + kEntryDx, kDeleteY);
    std::this_thread::sleep_for(600ms);
    type("key Return");
    EXPECT_TRUE(e2e::wait_for([&] { return books.book(personal)->peers.empty(); }))
        << books.book(personal)->peers.dump() << targets() << shell->collect_output();
    xvfb().saveScreen(shots() / "card_menu_6_book_deleted.png");
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(*shell, 15s));
}

// The recent card's other entries reach the core or open their dialog; the
// connect entries share one road, taken here by Connect, last, since it opens
// a session window over the main window.
TEST_F(CardMenuRoad, TheOtherEntriesOfARecentCardReachTheCore) {
    auto shell = startMainWindow();
    ASSERT_NO_FATAL_FAILURE(awaitPeerLists(*shell));

    chooseEntry(kRecentMore, kRelayY);
    ASSERT_TRUE(waitForCall("main_set_peer_option")) << calls() << shell->collect_output();
    EXPECT_NE(calls().find("force-always-relay"), std::string::npos) << calls();

    chooseEntry(kRecentMore, kAddFavY);
    ASSERT_TRUE(waitForCall("main_store_fav")) << calls() << shell->collect_output();
    std::this_thread::sleep_for(3000ms);  // its toast has gone

    // With the personal book the only one, the peer goes straight into it.
    chooseEntry(kRecentMore, kAddToBookY);
    EXPECT_TRUE(e2e::wait_for([&] {
        for (const auto& p : books.book(personal)->peers)
            if (p.value("id", "") == "111222333") return true;
        return false;
    })) << books.book(personal)->peers.dump() << targets() << shell->collect_output();

    // The approval submenu opens beside the menu; Escape closes both.
    const QImage before = xvfb().screen();
    click(kRecentMore.x(), kRecentMore.y());
    std::this_thread::sleep_for(300ms);
    click(kRecentMore.x() + kEntryDx, kRequestApprovalY);
    std::this_thread::sleep_for(300ms);
    xvfb().saveScreen(shots() / "card_menu_7_request_approval.png");
    const QRect submenu(630, 470, 110, 100);
    EXPECT_NE(xvfb().screen().copy(submenu.translated(win->x, win->y)), before.copy(submenu.translated(win->x, win->y)))
        << "the approval submenu did not open";
    type("key Escape");
    std::this_thread::sleep_for(300ms);
    type("key Escape");
    std::this_thread::sleep_for(300ms);

    chooseEntry(kRecentMore, kConnectY);
    ASSERT_TRUE(waitForCall("session_add_sync")) << calls() << shell->collect_output();
    EXPECT_NE(calls().find("111222333"), std::string::npos) << calls();
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(*shell, 15s));
}

// A rename on an address-book card shows on that card at once, with the tab
// kept open: its title changes as soon as the book is pulled again.
TEST_F(CardMenuRoad, ARenamedAddressBookCardShowsItsNewTitleAtOnce) {
    auto shell = startMainWindow();
    ASSERT_NO_FATAL_FAILURE(awaitPeerLists(*shell));
    tab(3);
    std::this_thread::sleep_for(1500ms);
    auto park = [&] {
        e2e::xdotoolOutput(display(), "mousemove " + std::to_string(win->x + 100) + " " + std::to_string(win->y + 500));
        std::this_thread::sleep_for(300ms);
    };
    park();
    const QRect title(448, 347, 150, 20);  // the card's title, right of its online dot
    const QImage before = area(title);
    chooseEntry(kBookMore, kRenameY);
    type("type --delay 40 'Front desk'");
    click(kDialogOk.x(), kDialogOk.y());
    ASSERT_TRUE(e2e::wait_for([&] { return books.book(personal)->peers[0]["alias"] == "Front desk"; }))
        << books.book(personal)->peers.dump() << targets() << shell->collect_output();
    park();
    EXPECT_TRUE(e2e::wait_for([&] { return area(title) != before; }, 3000ms)) << "the card kept its old title";
    xvfb().saveScreen(shots() / "card_menu_8_book_renamed.png");
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(*shell, 15s));
}

}  // namespace

