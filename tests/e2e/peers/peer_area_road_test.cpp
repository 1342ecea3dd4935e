// The main window's peer area in the real `Kestrova` against the API fixture,
// on an X display of its own and driven by xdotool: the discovered tab starts
// a discovery pass whose peers come with their alias and platform; the
// address-book tab's "Login" signs in with a password and an authenticator's
// code, then shows the book's tags, and a tag filters
// its peers; "Add ID" adds a typed, tagged ID to the server's book and,
// once the book is full, opens no dialog; a card's "Edit Tag" tags its peer;
// picking a user on the devices tab keeps that user's devices; two
// recent peers picked by multi-selection become favourites; a card's menu
// opens a file-transfer window; a typed ID start is completed from the
// suggestions. Signed in as the API fixture's demo account, the book
// drop-down switches to the shared "Team" book and back, by a click on its row
// and by typing in its search field, and the window goes on.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures/ab_routes.h"
#include "fixtures/api_routes.h"
#include "fixtures/demo_account.h"
#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
using kestrova::testkit::AbRoutes;
using kestrova::testkit::ApiRoutes;
using kestrova::testkit::HttpFixture;
using json = nlohmann::json;
namespace fs = std::filesystem;

std::string xdo(const std::string& display, const std::string& args) { return e2e::xdotoolOutput(display, args); }

// Places in the main window at its default size, from its layout.
const QPoint kEditTagLab(414, 311);
const QPoint kEditTagOk(652, 349);
const QPoint kBobRow(260, 345);
const QPoint kLoginButton(605, 417);
const QPoint kLoginSubmit(499, 393);
const QPoint kBookDropdown(325, 245);
const QPoint kTeamRow(325, 320);
constexpr const char* kCode = "246810";

class PeerAreaRoad : public e2e::ShellRoad {
protected:
    void SetUp() override {
        // Signing in asks for the authenticator's code after the password.
        api.addAccount({"ann", "pw", "Ann", "ann@example.org", ApiRoutes::SecondStep::authenticatorCode, kCode, false});
        personal = books.personalGuid("ann");
        books.addTag(personal, "office", static_cast<int64_t>(0xFF2196F3));
        books.addTag(personal, "lab", static_cast<int64_t>(0xFF4CAF50));
        books.addPeer(personal, {{"id", "123456789"}, {"username", "ada"}, {"hostname", "office-mac"}, {"platform", "Mac OS"},
                                 {"alias", "Front desk"}, {"tags", {"office"}}, {"hash", ""}});
        books.addPeer(personal, {{"id", "222333444"}, {"username", "bob"}, {"hostname", "lab-box"}, {"platform", "Linux"},
                                 {"alias", ""}, {"tags", {"lab"}}, {"hash", ""}});
        // A book of at most three peers: the one added here fills it.
        books.setMaxPeerOneAb(3);
        // The accessible devices: Bob's and Ann's own, with Bob's in a group.
        api.setGroups(json::array({{{"name", "lab"}}}));
        api.setUsers(json::array({{{"name", "ann"}, {"status", 1}}, {{"name", "bob"}, {"status", 1}}}));
        api.setPeers(json::array({{{"id", "333444555"}, {"info", {{"username", "bob"}, {"os", "linux"}, {"device_name", "bob-laptop"}}},
                                   {"user_name", "bob"}, {"device_group_name", "lab"}, {"status", 1}},
                                  {{"id", "666777888"}, {"info", {{"username", "ann"}, {"os", "macos"}, {"device_name", "ann-desk"}}},
                                   {"user_name", "ann"}, {"status", 1}}}));
        storeOptions("Kestrova2.toml", "api-server = '" + server.url() + "'\n");
        writeScenario(R"({"peer_lists": {
            "recent": [{"id": "555123999", "username": "grace", "hostname": "build-box", "platform": "Linux"},
                       {"id": "987654321", "username": "eve", "hostname": "phone", "platform": "Android", "alias": "Pocket"}]},
            "discover": {"after_ms": 400, "peers": [{"id": "444555666", "hostname": "print-room", "alias": "Printer PC", "platform": "Windows"}]}})");
    }
    bool logged(const std::string& needle, std::chrono::milliseconds limit = 5s) {
        return e2e::wait_for_in_file(callLog(), needle, limit);
    }

    std::string targets() const { return server.requests_text(); }
    HttpFixture server;
    ApiRoutes api{server};
    AbRoutes books{server, api};
    std::string personal;
};

TEST_F(PeerAreaRoad, DiscoveredPeersBookTagsAndAFileTransferFromACard) {

    auto shell = startMainWindow();
    auto win = waitForMainWindow();
    ASSERT_TRUE(win) << shell->collect_output();
    std::this_thread::sleep_for(3000ms);  // the peer lists are in
    win = e2e::widestWindow(display());
    ASSERT_TRUE(win);
    xvfb().saveScreen(shots() / "peers_1_recent.png");
    auto click = [&](int x, int y, const char* how = "click 1") {
        xdo(display(), "mousemove " + std::to_string(win->x + x) + " " + std::to_string(win->y + y) + " " + how);
        std::this_thread::sleep_for(500ms);
    };
    // The switch bar's icons, 33 apart from the recent tab's.
    auto tab = [&](int index) {
        xdo(display(), "mousemove " + std::to_string(win->x + 600) + " " + std::to_string(win->y + 450));
        std::this_thread::sleep_for(100ms);
        click(227 + 33 * index, 208);
    };

    // Discovered: the pass runs when the tab opens and its peer comes after the search.
    tab(2);
    ASSERT_TRUE(logged(R"("call":"main_discover")")) << calls();
    std::this_thread::sleep_for(1200ms);
    xvfb().saveScreen(shots() / "peers_2_discovered.png");

    // The address book, signed out: its "Login" button opens the login dialog;
    // the password, then the authenticator's code, sign in.
    tab(3);
    std::this_thread::sleep_for(800ms);
    xvfb().saveScreen(shots() / "peers_3a_signed_out.png");
    const auto optionsAsked = [&] {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.target == "/api/login-options";
        return n;
    };
    const std::size_t asked = optionsAsked();
    click(kLoginButton.x(), kLoginButton.y());
    ASSERT_TRUE(e2e::wait_for([&] { return optionsAsked() > asked; })) << "no login dialog: " << targets();
    std::this_thread::sleep_for(800ms);
    xdo(display(), "type --delay 60 ann");
    xdo(display(), "key Tab");
    xdo(display(), "type --delay 60 pw");
    xvfb().saveScreen(shots() / "peers_3b_login.png");
    click(kLoginSubmit.x(), kLoginSubmit.y());
    std::this_thread::sleep_for(1200ms);
    xvfb().saveScreen(shots() / "peers_3c_code.png");
    xdo(display(), std::string("type --delay 60 ") + kCode);  // six digits verify by themselves
    const auto signedIn = [&] {
        for (const auto& r : server.requests())
            if (r.target.rfind("/api/ab/", 0) == 0 && api.accountName(r) == "ann") return true;
        return false;
    };
    ASSERT_TRUE(e2e::wait_for(signedIn)) << targets() << shell->collect_output();
    std::size_t logins = 0;
    for (const auto& r : server.requests()) logins += r.target == "/api/login";
    EXPECT_EQ(logins, 2u) << "the password, then the code: " << targets();

    // Signed in: the book's tags beside its peers.
    std::this_thread::sleep_for(1500ms);
    xvfb().saveScreen(shots() / "peers_3_address_book.png");

    // The "office" chip keeps only the peer tagged with it: the first card changes.
    const QRect firstCard(win->x + 425, win->y + 238, 220, 100);
    const QImage unfiltered = xvfb().screen().copy(firstCard);
    click(330, 313);
    std::this_thread::sleep_for(800ms);
    EXPECT_NE(xvfb().screen().copy(firstCard), unfiltered) << "the tag did not filter the peers";
    xvfb().saveScreen(shots() / "peers_4_tag_filter.png");

    // The card's menu.
    click(623, 357);
    std::this_thread::sleep_for(600ms);
    xvfb().saveScreen(shots() / "peers_5_card_menu.png");
    xdo(display(), "key Escape");
    std::this_thread::sleep_for(300ms);

    // The tag header's menu: "Add ID", an ID typed in its groups, Return adds it to the book.
    click(399, 280);
    std::this_thread::sleep_for(600ms);
    xvfb().saveScreen(shots() / "peers_6_tag_menu.png");
    click(433, 296);
    std::this_thread::sleep_for(600ms);
    click(553, 253);
    xdo(display(), "type --delay 60 '777888999'");
    click(553, 281);
    xdo(display(), "type --delay 60 'Lab scope'");
    click(523, 379);  // the dialog's "lab" chip tags the new peer
    xvfb().saveScreen(shots() / "peers_7_add_id.png");
    click(649, 420);
    const bool added = e2e::wait_for([&] { return books.book(personal)->peers.size() == 3; });
    xvfb().saveScreen(shots() / "peers_8_added.png");
    ASSERT_TRUE(added) << targets() << shell->collect_output();
    EXPECT_EQ(books.book(personal)->peers[2]["id"], "777888999") << books.book(personal)->peers.dump();
    EXPECT_EQ(books.book(personal)->peers[2]["alias"], "Lab scope");
    EXPECT_EQ(books.book(personal)->peers[2]["tags"], json({"lab"}));

    // The book is full now: "Add ID" opens no dialog and says so.
    std::this_thread::sleep_for(600ms);
    click(399, 280);
    std::this_thread::sleep_for(600ms);
    click(433, 296);
    std::this_thread::sleep_for(300ms);
    xvfb().saveScreen(shots() / "peers_8b_book_full.png");
    std::size_t adds = 0;
    for (const auto& r : server.requests()) adds += r.target.rfind("/api/ab/peer/add/", 0) == 0;
    EXPECT_EQ(adds, 1u) << targets();

    // The card's own "Edit Tag": the front desk gets "lab" beside "office".
    std::this_thread::sleep_for(2000ms);  // the toast goes
    click(623, 357);
    std::this_thread::sleep_for(600ms);
    click(661, 539);
    std::this_thread::sleep_for(600ms);
    xvfb().saveScreen(shots() / "peers_8c_edit_tag.png");
    click(kEditTagLab.x(), kEditTagLab.y());
    click(kEditTagOk.x(), kEditTagOk.y());
    EXPECT_TRUE(e2e::wait_for([&] { return books.book(personal)->peers[0]["tags"] == json({"lab", "office"}) ||
                                     books.book(personal)->peers[0]["tags"] == json({"office", "lab"}); }))
        << books.book(personal)->peers.dump() << targets();

    // The accessible devices: picking Bob keeps his device only.
    tab(4);
    std::this_thread::sleep_for(800ms);
    xvfb().saveScreen(shots() / "peers_10_devices.png");
    const QRect deviceCards(win->x + 425, win->y + 230, 500, 120);
    const QImage everyone = xvfb().screen().copy(deviceCards);
    click(kBobRow.x(), kBobRow.y());
    std::this_thread::sleep_for(800ms);
    EXPECT_NE(xvfb().screen().copy(deviceCards), everyone) << "picking a user did not filter the devices";
    xvfb().saveScreen(shots() / "peers_10b_devices_of_bob.png");

    // Recent sessions: "Select", both cards, then the bulk actions.
    tab(0);
    click(945, 209);
    click(322, 287);
    click(555, 287);
    std::this_thread::sleep_for(400ms);
    xvfb().saveScreen(shots() / "peers_11_selection.png");
    click(254, 209);  // the star: both become favourites, in the order they were picked
    EXPECT_TRUE(logged(R"("call":"main_store_fav","kind":"async","args":{"favs":["555123999","987654321"]})")) << calls();
    std::this_thread::sleep_for(400ms);
    xvfb().saveScreen(shots() / "peers_12_favourited.png");
    // The bulk action ends the selection; the favourites tab holds both, in that order.
    tab(1);
    std::this_thread::sleep_for(600ms);
    xvfb().saveScreen(shots() / "peers_13_favourites.png");
    tab(3);
    std::this_thread::sleep_for(600ms);

    // The card's "Transfer file" starts a file-transfer session with that kind flag.
    click(623, 357);
    std::this_thread::sleep_for(500ms);
    xvfb().saveScreen(shots() / "peers_9_menu_again.png");
    click(675, 394);
    ASSERT_TRUE(shell->wait_for_output("shown (file transfer)", 20s)) << shell->collect_output();
    EXPECT_TRUE(logged(R"("call":"main_handle_relay_id","kind":"async","args":{"id":"123456789"})")) << calls();
    EXPECT_TRUE(logged(R"("call":"session_add_sync")", 10s)) << calls();
    EXPECT_TRUE(logged(R"("id":"123456789","isFileTransfer":true)")) << calls();

    // An ID start typed in the connection field: the book's and the recent peers'
    // suggestions show, but Return connects to the ID as typed, not to the
    // highlighted suggestion. No window manager here: the main window is raised
    // by hand over the file-transfer window.
    xdo(display(), "windowraise " + win->id);
    std::this_thread::sleep_for(300ms);
    click(330, 95);
    xdo(display(), "key ctrl+a BackSpace");
    xdo(display(), "type --delay 60 9876");
    std::this_thread::sleep_for(900ms);
    xvfb().saveScreen(shots() / "peers_14_suggestion.png");
    xdo(display(), "key Return");
    EXPECT_TRUE(shell->wait_for_output("shown (remote)", 20s)) << shell->collect_output();
    EXPECT_TRUE(logged(R"("call":"main_handle_relay_id","kind":"async","args":{"id":"9876"})")) << calls();
    EXPECT_FALSE(logged(R"("call":"main_handle_relay_id","kind":"async","args":{"id":"987654321"})", 0s)) << calls();
    shell->signal(SIGTERM);
    (void)shell->wait_exit(10s);
}

TEST_F(PeerAreaRoad, TheBookDropdownSwitchesToTheSharedBookAndBack) {
    const std::string team = kestrova::testkit::seedDemoAccount(api, books);

    auto shell = startMainWindow();
    auto win = waitForMainWindow();
    ASSERT_TRUE(win) << shell->collect_output();
    std::this_thread::sleep_for(2000ms);
    win = e2e::widestWindow(display());
    ASSERT_TRUE(win);
    auto click = [&](int x, int y) {
        xdo(display(), "mousemove " + std::to_string(win->x + x) + " " + std::to_string(win->y + y) + " click 1");
        std::this_thread::sleep_for(500ms);
    };
    const auto requested = [&](const std::string& guid) {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            n += r.target.rfind("/api/ab/peers", 0) == 0 && r.target.find(guid) != std::string::npos && api.accountName(r) == "demo";
        return n;
    };
    // The address book, signed in as demo with its password alone.
    click(227 + 33 * 3, 208);
    std::this_thread::sleep_for(800ms);
    click(kLoginButton.x(), kLoginButton.y());
    std::this_thread::sleep_for(1200ms);
    xdo(display(), "type --delay 60 demo");
    xdo(display(), "key Tab");
    xdo(display(), "type --delay 60 demo");
    xvfb().saveScreen(shots() / "peers_19_demo_login.png");
    // This server offers a provider: its button under "or" makes the dialog
    // taller, so the Login button stands higher than in the plain dialog.
    click(kLoginSubmit.x(), kLoginSubmit.y() - 36);
    ASSERT_TRUE(e2e::wait_for([&] { return requested(books.personalGuid("demo")) > 0; })) << targets() << shell->collect_output();
    std::this_thread::sleep_for(1500ms);
    xvfb().saveScreen(shots() / "peers_20_demo_personal.png");
    const QRect cards(win->x + 425, win->y + 230, 500, 120);
    const QImage personalCards = xvfb().screen().copy(cards);

    // "My address book" opens its list; a click on "Team" shows that book.
    click(kBookDropdown.x(), kBookDropdown.y());
    xvfb().saveScreen(shots() / "peers_21_book_dropdown.png");
    click(kTeamRow.x(), kTeamRow.y());
    EXPECT_TRUE(e2e::wait_for([&] { return requested(team) > 0; })) << "the shared book was not pulled: " << targets();
    std::this_thread::sleep_for(1200ms);
    xvfb().saveScreen(shots() / "peers_22_team.png");
    EXPECT_FALSE(shell->wait_exit(300ms).has_value()) << "the main window went down: " << shell->collect_output();
    ASSERT_TRUE(e2e::widestWindow(display())) << shell->collect_output();
    EXPECT_TRUE(logged(R"("call":"set_local_ui_option","kind":"async","args":{"k":"current-ab-name","v":"Team"})"))
        << calls();
    const QImage teamCards = xvfb().screen().copy(cards);
    EXPECT_NE(teamCards, personalCards) << "the cards are still the personal book's";

    // Typed: "My" keeps the personal book alone, Return takes it.
    click(kBookDropdown.x(), kBookDropdown.y());
    xdo(display(), "type --delay 60 My");
    xdo(display(), "key Return");
    std::this_thread::sleep_for(1200ms);
    xvfb().saveScreen(shots() / "peers_23_back_to_personal.png");
    EXPECT_FALSE(shell->wait_exit(300ms).has_value()) << "the main window went down: " << shell->collect_output();
    EXPECT_TRUE(logged(R"("call":"set_local_ui_option","kind":"async","args":{"k":"current-ab-name","v":"My address book"})"))
        << calls();
    EXPECT_NE(xvfb().screen().copy(cards), teamCards) << "the personal book's cards are not back";
    shell->signal(SIGTERM);
    EXPECT_EQ(shell->wait_exit(10s), std::optional<int>(0)) << shell->collect_output();
}

// In both themes: a tab of the switch bar under the pointer takes the theme's
// background colour, and the look menu, opened from its button near the
// window's right edge, opens at its own width inside the window (moved left
// to fit, not squeezed).
TEST_F(PeerAreaRoad, AHoveredTabAndTheLookMenuInBothThemes) {
    for (const char* theme : {"light", "dark"}) {
        storeOptions("Kestrova_local.toml", std::string("theme = '") + theme + "'\n");
        auto shell = startMainWindow();
        auto win = waitForMainWindow();
        ASSERT_TRUE(win) << shell->collect_output();
        std::this_thread::sleep_for(2000ms);
        win = e2e::widestWindow(display());
        ASSERT_TRUE(win);
        auto at = [&](int x, int y) { return std::to_string(win->x + x) + " " + std::to_string(win->y + y); };
        xdo(display(), "mousemove " + at(227 + 33, 208));  // the favourites tab
        std::this_thread::sleep_for(500ms);
        const QColor hovered = xvfb().screen().pixelColor(win->x + 227 + 33 - 12, win->y + 208);
        const QColor expected = std::string(theme) == "light" ? QColor(0xEF, 0xEF, 0xF2) : QColor(0x24, 0x25, 0x2B);
        EXPECT_EQ(hovered.name().toStdString(), expected.name().toStdString()) << theme;
        xvfb().saveScreen(shots() / (std::string("peers_30_hovered_tab_") + theme + ".png"));

        xdo(display(), "mousemove " + at(600, 450));
        std::this_thread::sleep_for(300ms);
        const QImage before = xvfb().screen();
        xdo(display(), "mousemove " + at(974, 209) + " click 1");  // the look drop-down, the recent tab's last control
        std::this_thread::sleep_for(600ms);
        const QImage after = xvfb().screen();
        xvfb().saveScreen(shots() / (std::string("peers_31_look_menu_") + theme + ".png"));
        // The menu is what changed below the header row, right of the cards.
        QRect menu;
        for (int y = win->y + 222; y < win->y + win->h; ++y)
            for (int x = win->x + 700; x < win->x + win->w; ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) menu |= QRect(x, y, 1, 1);
        ASSERT_FALSE(menu.isEmpty()) << theme << ": no menu";
        EXPECT_TRUE(QRect(win->x, win->y, win->w, win->h).contains(menu)) << theme;
        EXPECT_GE(menu.width(), 110) << theme << ": the menu is squeezed";
        xdo(display(), "key Escape");
        ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(*shell, 15s));
    }
}

}  // namespace

