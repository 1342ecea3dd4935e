// `Kestrova` signed in on an X display of its own, against the API fixture's
// address books: the start-up pulls the book list and the current book and
// caches it; a session with a peer of the personal book makes the
// next recent-session sync send the host name the peer reported, and a
// password remembered in its dialog sends the password's hash; "Add Tag"
// takes what is typed at once; a start
// with the server gone keeps the cached books on disk; an older server
// with one whole book is asked for that book only; a server without shared
// books gives the personal book alone; a user named "a&b" gets a personal
// book whose guid holds the '&'.

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include <QGuiApplication>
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
namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) { return e2e::wait_for(done, limit); }

int deadPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

const json kPeer{{"id", "123456789"}, {"username", "peer-user"}, {"hostname", "office-mac"}, {"platform", "Mac OS"},
                 {"alias", ""},       {"tags", {"office"}},      {"hash", ""}};

class AddressBookRoad : public e2e::ShellRoad {
protected:
    void SetUp() override {
        api.addAccount({"ann", "pw", "Ann", "ann@example.org", ApiRoutes::SecondStep::none, "", false});
        personal = books.personalGuid("ann");
        books.addTag(personal, "office", static_cast<int64_t>(0xFF2196F3));
        books.addPeer(personal, kPeer);
        team = books.addSharedBook("Team", "admin", 2, {{"password", "team-default"}});
        books.addPeer(team, {{"id", "987654321"}, {"username", "bob"}, {"hostname", "lab"}, {"platform", "Linux"}, {"tags", json::array()}});
        setServer(server.url());
        token = api.issueToken("ann");
        storeOptions("Kestrova_local.toml", "access_token = '" + token +
                                                "'\nuser_info = '{\"name\":\"ann\",\"display_name\":\"Ann\"}'\n"
                                                "sync-ab-with-recent-sessions = 'Y'\n");
        // The peer tells its host name once a session is in.
        writeScenario(R"({"peers": {"123456789": {"hostname": "studio-mac"}}})");
    }
    void setServer(const std::string& url) { storeOptions("Kestrova2.toml", "api-server = '" + url + "'\n"); }
    fs::path cache() const { return prefs() / "ab_cache.json"; }
    std::unique_ptr<e2e::Child> start(const e2e::XvfbFixture&, const std::vector<std::string>& args = {}) {
        return launchShell(args);
    }
    void stop(e2e::Child& shell) {
        ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell, 15s));
    }
    std::vector<HttpFixture::Request> to(const std::string& path, std::size_t from = 0) const {
        std::vector<HttpFixture::Request> out;
        auto all = server.requests();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].target.substr(0, all[i].target.find('?')) == path) out.push_back(all[i]);
        return out;
    }
    bool cached(const std::string& id) const { return e2e::read_file(cache()).find(id) != std::string::npos; }
    // A click at (x, y) of the main window, then a pause for what it opens.
    void click(int x, int y) {
        ASSERT_TRUE(main);
        ASSERT_EQ(e2e::xdotool(display(), "mousemove " + std::to_string(main->x + x) + " " + std::to_string(main->y + y) + " click 1"), 0);
        std::this_thread::sleep_for(600ms);
    }
    // The shell signed in, once the book's tags are pulled, with the
    // address-book tab shown and its tag panel's menu open.
    void openTagMenu(std::unique_ptr<e2e::Child>& shell) {
        ASSERT_TRUE(xvfb().running());
        shell = start(xvfb());
        ASSERT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
        ASSERT_TRUE(waitFor([&] { return !to("/api/ab/tags/" + personal).empty(); }, 20s)) << shell->collect_output();
        main = waitForMainWindow();
        ASSERT_TRUE(main);
        ASSERT_NO_FATAL_FAILURE(click(227 + 33 * 3, 208));  // the address-book tab of the switch bar
        std::this_thread::sleep_for(800ms);
        ASSERT_NO_FATAL_FAILURE(click(399, 280));  // the tag panel's menu
    }

    HttpFixture server;
    ApiRoutes api{server};
    AbRoutes books{server, api};
    std::string personal, team, token;
    std::optional<e2e::WindowBox> main;
};

TEST_F(AddressBookRoad, BooksArePulledCachedSyncedFromASessionAndKeptWithoutTheServer) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());

    // The start-up: the list, then the current (personal) book, paged, with its tags.
    {
        auto shell = start(xvfb);
        ASSERT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
        ASSERT_TRUE(waitFor([&] { return !to("/api/ab/tags/" + personal).empty(); }, 20s)) << shell->collect_output();
        for (const char* path : {"/api/ab/personal", "/api/ab/settings", "/api/ab/shared/profiles", "/api/ab/peers"}) {
            auto sent = to(path);
            ASSERT_FALSE(sent.empty()) << path;
            EXPECT_EQ(sent[0].method, "POST") << path;
            EXPECT_EQ(sent[0].headers["Authorization"], "Bearer " + token) << path;
        }
        EXPECT_EQ(to("/api/ab/peers")[0].target, "/api/ab/peers?current=1&pageSize=100&ab=" + personal);
        EXPECT_TRUE(to("/api/ab").empty()) << "a server with books is not asked for the whole book";
        EXPECT_TRUE(waitFor([&] { return cached("123456789"); }, 10s)) << e2e::read_file(cache());
        EXPECT_EQ(e2e::read_file(cache()).find(token), std::string::npos) << "the cache holds the token itself";
        EXPECT_EQ(e2e::read_file(cache()).find("team-default"), std::string::npos) << "a shared password in the cache";
        EXPECT_TRUE(to("/api/ab/peer/update/" + personal).empty()) << "nothing changed, nothing synced";
        stop(*shell);
    }

    // A session with the book's peer: the next sync sends what changed, keys in order.
    {
        auto shell = start(xvfb, {"--connect", "123456789"});
        ASSERT_TRUE(shell->wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell->output();
        const std::string expected = R"({"hostname":"studio-mac","id":"123456789"})";
        ASSERT_TRUE(waitFor([&] {
            for (const auto& r : to("/api/ab/peer/update/" + personal))
                if (r.body == expected) return true;
            return false;
        }, 20s)) << shell->collect_output();
        for (const auto& r : to("/api/ab/peer/update/" + personal)) EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(books.book(personal)->peers[0]["hostname"], "studio-mac");
        EXPECT_TRUE(to("/api/ab/peer/update/" + team).empty()) << "the current book only";
        stop(*shell);
    }

    // The server is gone: the start keeps the cached books where they are.
    {
        const std::string before = e2e::read_file(cache());
        ASSERT_TRUE(cached("123456789") && cached(personal)) << before;
        setServer("http://127.0.0.1:" + std::to_string(deadPort()));
        auto shell = start(xvfb);
        ASSERT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
        std::this_thread::sleep_for(4s);  // past the first pulls and a sync tick
        EXPECT_TRUE(cached("123456789") && cached(personal)) << e2e::read_file(cache());
        EXPECT_EQ(e2e::read_file(cache()), before);
        stop(*shell);
        EXPECT_EQ(e2e::read_file(cache()), before) << "the stored books are kept";
    }
}

// A password typed into the session's dialog and remembered: the core
// learns its hash and tells the main window, whose personal book stores it
// on the server (the sync of recent sessions is off, so nothing else does).
TEST_F(AddressBookRoad, ARememberedPasswordsHashReachesThePersonalBook) {
    ASSERT_TRUE(xvfb().running());
    storeOptions("Kestrova_local.toml", "access_token = '" + token +
                                            "'\nuser_info = '{\"name\":\"ann\",\"display_name\":\"Ann\"}'\n"
                                            "sync-ab-with-recent-sessions = 'N'\n");
    writeScenario(R"({"peers": {"123456789": {"password": "s3cret"}},
                      "answers": [{"call": "session_get_remember", "value": true}]})");
    auto shell = start(xvfb(), {"--connect", "123456789"});
    ASSERT_TRUE(shell->wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell->output();
    ASSERT_TRUE(waitFor([&] { return !to("/api/ab/peers").empty() && calls().find(e2e::callEntry("session_get_remember")) != std::string::npos; },
                        20s)) << calls();
    std::this_thread::sleep_for(700ms);  // the dialog takes the focus
    ASSERT_EQ(e2e::xdotool(display(), "type --delay 40 s3cret"), 0);
    ASSERT_EQ(e2e::xdotool(display(), "key Return"), 0);
    ASSERT_TRUE(waitForCall("session_login")) << calls();
    const auto hashUpdate = [&]() -> std::optional<json> {
        for (const auto& r : to("/api/ab/peer/update/" + personal)) {
            auto body = json::parse(r.body, nullptr, false);
            if (r.method == "PUT" && body.is_object() && body.contains("hash")) return body;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return hashUpdate().has_value(); }, 15s)) << shell->collect_output();
    const json body = *hashUpdate();
    EXPECT_EQ(body["id"], "123456789");
    EXPECT_FALSE(body["hash"].get<std::string>().empty());
    EXPECT_EQ(body.size(), 2u) << body.dump();
    EXPECT_EQ(books.book(personal)->peers[0]["hash"], body["hash"]);
    for (const auto& r : server.requests()) EXPECT_EQ(r.body.find("s3cret"), std::string::npos) << "the password itself left";
    stop(*shell);
}

// The tag panel's menu opens "Add Tag", whose field has the focus: what the
// user types at once goes there, and Return adds each tag to the book.
TEST_F(AddressBookRoad, AddTagTakesWhatIsTypedAtOnce) {
    std::unique_ptr<e2e::Child> shell;
    ASSERT_NO_FATAL_FAILURE(openTagMenu(shell));
    screenshot("ab_add_tag_menu.png");
    ASSERT_NO_FATAL_FAILURE(click(433, 324));  // "Add Tag", below "Add ID"
    screenshot("ab_add_tag_dialog.png");
    ASSERT_EQ(e2e::xdotool(display(), "type --delay 40 'alpha beta'"), 0);
    std::this_thread::sleep_for(300ms);
    screenshot("ab_add_tag_typed.png");
    ASSERT_EQ(e2e::xdotool(display(), "key Return"), 0);
    ASSERT_TRUE(waitFor([&] { return to("/api/ab/tag/add/" + personal).size() >= 2; }, 10s)) << shell->collect_output();
    std::vector<std::string> names;
    for (const auto& r : to("/api/ab/tag/add/" + personal)) {
        EXPECT_EQ(r.method, "POST");
        names.push_back(json::parse(r.body, nullptr, false).value("name", ""));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
    stop(*shell);
}

// "Add ID" of the same menu: its ID field has the focus once the dialog is
// shown, so an ID typed at once lands there and Return adds it to the book.
TEST_F(AddressBookRoad, AddIdTakesWhatIsTypedAtOnce) {
    std::unique_ptr<e2e::Child> shell;
    ASSERT_NO_FATAL_FAILURE(openTagMenu(shell));
    ASSERT_NO_FATAL_FAILURE(click(433, 301));  // "Add ID", its first entry
    screenshot("ab_add_id_dialog.png");
    ASSERT_EQ(e2e::xdotool(display(), "type --delay 40 '555 666 777'"), 0);
    std::this_thread::sleep_for(300ms);
    screenshot("ab_add_id_typed.png");
    ASSERT_EQ(e2e::xdotool(display(), "key Return"), 0);
    ASSERT_TRUE(waitFor([&] { return !to("/api/ab/peer/add/" + personal).empty(); }, 10s))
        << "the typed ID never reached the book\n" << shell->collect_output();
    const auto added = to("/api/ab/peer/add/" + personal);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].method, "POST");
    EXPECT_EQ(json::parse(added[0].body, nullptr, false).value("id", ""), "555666777");
    stop(*shell);
}

TEST_F(AddressBookRoad, AnOlderServerIsAskedForItsWholeBookOnly) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    books.setMode(AbRoutes::Mode::legacy);
    books.setLegacyBook("ann", json{{"tags", {"office"}}, {"peers", {kPeer}}, {"tag_colors", "{\"office\":4280391411}"}}.dump());
    auto shell = start(xvfb);
    ASSERT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
    ASSERT_TRUE(waitFor([&] { return !to("/api/ab").empty(); }, 20s)) << shell->collect_output();
    auto whole = to("/api/ab");
    EXPECT_EQ(whole[0].method, "GET");
    EXPECT_NE(whole[0].headers["Accept-Encoding"].find("gzip"), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return cached("office-mac"); }, 10s)) << e2e::read_file(cache());
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(to("/api/ab/personal").empty());
    for (const char* path : {"/api/ab/settings", "/api/ab/shared/profiles", "/api/ab/peers"}) EXPECT_TRUE(to(path).empty()) << path;
    for (const auto& r : to("/api/ab")) EXPECT_EQ(r.method, "GET") << "an unchanged book is not pushed";
    stop(*shell);
}

TEST_F(AddressBookRoad, AServerWithoutSharedBooksGivesThePersonalBookOnly) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    books.setMode(AbRoutes::Mode::noShared);
    auto shell = start(xvfb);
    ASSERT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
    ASSERT_TRUE(waitFor([&] { return !to("/api/ab/tags/" + personal).empty(); }, 20s)) << shell->collect_output();
    EXPECT_TRUE(waitFor([&] { return cached("123456789"); }, 10s)) << e2e::read_file(cache());
    std::this_thread::sleep_for(1s);
    for (const auto& r : to("/api/ab/peers")) EXPECT_EQ(r.target.find(team), std::string::npos) << r.target;
    EXPECT_TRUE(to("/api/ab/tags/" + team).empty());
    EXPECT_TRUE(to("/api/ab").empty()) << "a server with a personal book is no legacy server";
    EXPECT_FALSE(cached("987654321")) << "no shared book's peer in the cache";
    stop(*shell);
}

// A user named "a&b": the personal book's guid holds the '&', which the
// peers request sends escaped in its query and the server reads back; the
// book is pulled, cached and shown without an error.
TEST_F(AddressBookRoad, AUserNameWithAnAmpersandPullsItsPersonalBook) {
    ASSERT_TRUE(xvfb().running());
    api.addAccount({"a&b", "pw", "", "ab@example.org", ApiRoutes::SecondStep::none, "", false});
    const std::string guid = books.personalGuid("a&b");
    ASSERT_NE(guid.find('&'), std::string::npos) << guid;
    books.addPeer(guid, kPeer);
    storeOptions("Kestrova_local.toml", "access_token = '" + api.issueToken("a&b") + "'\nuser_info = '{\"name\":\"a&b\"}'\n");
    auto shell = start(xvfb());
    ASSERT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
    ASSERT_TRUE(waitFor([&] { return !to("/api/ab/tags/" + guid).empty(); }, 20s)) << server.requests_text();
    ASSERT_FALSE(to("/api/ab/peers").empty());
    EXPECT_EQ(to("/api/ab/peers")[0].target, "/api/ab/peers?current=1&pageSize=100&ab=ab-personal-a%26b-" + guid.substr(guid.rfind('-') + 1));
    EXPECT_TRUE(waitFor([&] { return cached("123456789"); }, 10s)) << "the book was not pulled\n"
                                                                   << server.requests_text() << shell->collect_output();
    main = waitForMainWindow();
    ASSERT_TRUE(main);
    ASSERT_NO_FATAL_FAILURE(click(227 + 33 * 3, 208));  // the address-book tab of the switch bar
    std::this_thread::sleep_for(800ms);
    screenshot("ab_user_with_ampersand.png");
    stop(*shell);
}

}  // namespace

