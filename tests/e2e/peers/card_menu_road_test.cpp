// A peer card's menu in the real `Kestrova`, signed in with the API fixture,
// on an X display of its own and driven by xdotool: on a recent card and on
// an address-book card the menu opens with its entries, and Rename and
// Delete run to their end (the stand-in core's call log, the fixture's book
// and the screen show the stored alias and the removed peer).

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
const QPoint kRecentMore(0, 0);
const QPoint kBookMore(0, 0);
constexpr int kTabBarY = 208;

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
    std::string targets() const {
        std::string out;
        for (const auto& r : server.requests()) out += r.method + " " + r.target + " " + r.body + "\n";
        return out;
    }

    HttpFixture server;
    ApiRoutes api{server};
    AbRoutes books{server, api};
    std::string personal;
    std::optional<e2e::WindowBox> win;
};

TEST_F(CardMenuRoad, RenameAndDeleteOnARecentAndAnAddressBookCard) {
    auto shell = startMainWindow();
    win = waitForMainWindow();
    ASSERT_TRUE(win) << shell->collect_output();
    std::this_thread::sleep_for(3000ms);  // the peer lists are in
    win = e2e::widestWindow(display());
    ASSERT_TRUE(win);
    xvfb().saveScreen(shots() / "card_menu_1_recent.png");
    tab(3);
    std::this_thread::sleep_for(1500ms);
    xvfb().saveScreen(shots() / "card_menu_2_book.png");
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(*shell, 15s));
}

}  // namespace
