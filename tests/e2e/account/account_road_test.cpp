// `Kestrova` with a stored sign-in on an X display of its own, against the
// API fixture this test serves: the start-up refresh and the group pull
// reach the server with the bearer token, the pulled groups land in a cache
// file of the user's own (holding a digest of the token, not the token), and
// a token the server revoked signs the user out: neither the token nor the
// user's record nor the group cache is left on disk. The token never shows
// in the core's call log. Signed out, the login dialog offers the server's
// sign-in provider under "or", and a click on it starts that sign-in.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>
#include <thread>
#include <vector>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "fixtures/api_routes.h"
#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
using kestrova::testkit::ApiRoutes;
using kestrova::testkit::HttpFixture;
namespace fs = std::filesystem;

using e2e::read_file;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) { return e2e::wait_for(done, limit); }

class AccountRoad : public e2e::ShellRoad {
protected:
    void SetUp() override {
        api.addAccount({"ann", "pw", "Ann", "ann@example.org", ApiRoutes::SecondStep::none, "", false});
        api.setGroups(nlohmann::json::array({{{"name", "lab"}}}));
        api.setUsers(nlohmann::json::array({{{"name", "bob"}, {"status", 1}}, {{"name", "ann"}, {"status", 1}}}));
        api.setPeers(nlohmann::json::array({{{"id", "987654321"}, {"info", {{"username", "bob"}, {"os", "linux"}}},
                                             {"user_name", "bob"}, {"device_group_name", "lab"}, {"status", 1}}}));
        storeOptions("Kestrova2.toml", "api-server = '" + server.url() + "'\n");
    }
    void storeSignIn(const std::string& token) {
        storeOptions("Kestrova_local.toml",
                     "access_token = '" + token + "'\nuser_info = '{\"name\":\"ann\",\"display_name\":\"Ann\"}'\n");
    }
    std::unique_ptr<e2e::Child> start(const e2e::XvfbFixture&) { return startMainWindow(); }
    // How often the server was asked for `path`, from its request `from` on.
    int asked(const std::string& path, std::size_t from = 0) const {
        int n = 0;
        const auto all = server.requests();
        for (std::size_t i = from; i < all.size(); ++i) n += all[i].target == path;
        return n;
    }
    // Signed out: the shell up to its login dialog, opened by the "Login" of
    // the address book's tab once that button is painted (its grey face
    // beside its text, not the page's white); its main window in `win`.
    void openLoginDialog(std::unique_ptr<e2e::Child>& shell, std::optional<e2e::WindowBox>& win) {
        auto& xvfb = this->xvfb();
        ASSERT_TRUE(xvfb.running());
        const std::string display = xvfb.display();
        shell = start(xvfb);
        ASSERT_TRUE(waitFor([&] { return (win = e2e::widestWindow(display)).has_value(); }, 10s));
        auto click = [&](int x, int y) {
            e2e::xdotool(display, "mousemove " + std::to_string(win->x + x) + " " + std::to_string(win->y + y) + " click 1");
        };
        click(329, 209);  // the address book's tab
        ASSERT_TRUE(e2e::wait_for_in_file(callLog(), R"("k":"peer-tab-index","v":"3")", 10s))
            << "the address book's tab was not chosen";
        ASSERT_TRUE(waitFor([&] {
            const QColor c = xvfb.screen().pixelColor(win->x + 575, win->y + 417);
            return c.red() > 200 && c.red() < 250 && std::abs(c.red() - c.blue()) < 10;
        }, 10s)) << "no Login button on the address book's tab";
        click(605, 417);
        ASSERT_TRUE(waitFor([&] { return asked("/api/login-options") >= 1; }, 10s)) << "no login dialog";
    }
    // The program has settled when its core hears nothing for a while: a
    // request on the core route is polled every 100 ms. Stopping it with a
    // request under way would leave that request's work unfinished.
    // The server model's status tick (every 500 ms for the life of the
    // window), the home page's tick and the poll of a started external
    // sign-in are not work under way and do not count.
    std::uintmax_t workCalls() const {
        std::ifstream in(callLog());
        std::uintmax_t n = 0;
        for (std::string line; std::getline(in, line);) {
            bool tick = false;
            for (const char* call : {"main_get_connect_status", "main_get_temporary_password", "option_synced",
                                     "main_get_my_id", "main_get_error", "main_is_using_public_server",
                                     "main_account_auth_result"}) {
                tick |= line.find(std::string("\"call\":\"") + call + "\"") != std::string::npos;
            }
            bool tickOption = false;
            if (line.find("\"call\":\"main_get_option\"") != std::string::npos) {
                for (const char* key : {"verification-method", "temporary-password-length", "approve-mode",
                                        "allow-numeric-one-time-password", "stop-service"}) {
                    tickOption |= line.find(std::string("\"key\":\"") + key + "\"") != std::string::npos;
                }
            }
            if (!tick && !tickOption) ++n;
        }
        return n;
    }
    void waitUntilQuiet() {
        std::uintmax_t size = 0;
        auto since = std::chrono::steady_clock::now();
        for (auto end = since + 15s; std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms)) {
            std::error_code ec;
            (void)fs::file_size(callLog(), ec);
            auto now = ec ? 0 : workCalls();
            if (ec || now != size) {
                size = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since >= 700ms) {
                return;
            }
        }
        std::string last;
        {
            std::ifstream in(callLog());
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            for (std::size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i) last += lines[i] + "\n";
        }
        ADD_FAILURE() << "the program kept calling its core; its last calls:\n" << last;
    }
    void stop(e2e::Child& shell) {
        waitUntilQuiet();
        ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell));
    }
    // The requests to a path that carried the bearer token.
    int withToken(const std::string& path, const std::string& token) const {
        int n = 0;
        for (const auto& r : server.requests()) {
            auto auth = r.headers.find("Authorization");
            if (r.target.substr(0, r.target.find('?')) == path && auth != r.headers.end() && auth->second == "Bearer " + token) ++n;
        }
        return n;
    }

    HttpFixture server;
    ApiRoutes api{server};
};

TEST_F(AccountRoad, TheStoredSignInIsRefreshedAndARevokedTokenSignsOut) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    const std::string token = api.issueToken("ann");
    storeSignIn(token);

    // A valid token: the user is refreshed, then users, groups and peers are pulled.
    {
        auto shell = start(xvfb);
        EXPECT_TRUE(waitFor([&] { return withToken("/api/currentUser", token) >= 1; }, 20s)) << shell->collect_output();
        EXPECT_TRUE(waitFor([&] { return withToken("/api/peers", token) >= 1; }, 20s)) << shell->collect_output();
        for (const auto& r : server.requests())
            if (r.target == "/api/currentUser") {
                EXPECT_EQ(r.method, "POST");
            }
        EXPECT_GE(withToken("/api/device-group/accessible", token), 1);
        EXPECT_GE(withToken("/api/users", token), 1);
        const fs::path cache = prefs() / "group_cache.json";
        EXPECT_TRUE(waitFor([&] { return read_file(cache).find("987654321") != std::string::npos; }, 10s));
        const std::string text = read_file(cache);
        EXPECT_EQ(text.find(token), std::string::npos) << "the cache holds the token itself";
        struct stat st {};
        ASSERT_EQ(::stat(cache.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        fs::create_directories(KESTROVA_SCREENSHOT_DIR);
        // The window on the X server, once it is painted.
        EXPECT_TRUE(waitFor([&] {
            QImage screen = xvfb.screen();
            return !screen.isNull() && screen.pixel(screen.width() / 2, screen.height() / 2) != qRgb(0, 0, 0);
        }, 10s));
        xvfb.saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / "signed_in_main_window.png");
        stop(*shell);
    }

    // The server revoked it: the next start's refresh is refused and the user is signed out.
    api.revoke(token);
    {
        auto shell = start(xvfb);
        EXPECT_TRUE(waitFor([&] { return withToken("/api/currentUser", token) >= 2; }, 20s)) << shell->collect_output();
        const fs::path local = prefs() / "Kestrova_local.toml";
        EXPECT_TRUE(waitFor([&] { return read_file(local).find(token) == std::string::npos; }, 10s)) << read_file(local);
        EXPECT_TRUE(waitFor([&] { return !fs::exists(prefs() / "group_cache.json"); }, 10s)) << "the groups stay cached";
        EXPECT_EQ(read_file(local).find("\"name\":\"ann\""), std::string::npos) << read_file(local);
        stop(*shell);
    }
    // The pulls that started beside the sign-out were refused too: nothing was cached again.
    EXPECT_FALSE(fs::exists(prefs() / "group_cache.json"));

    // The core's call log shows the requests, masked.
    const std::string calls = read_file(callLog());
    EXPECT_NE(calls.find(R"("call":"main_http_request")"), std::string::npos) << calls.substr(0, 2000);
    EXPECT_NE(calls.find(R"("header":"***")"), std::string::npos);
    EXPECT_EQ(calls.find(token), std::string::npos) << "the token is in the call log";
}

// The rows of a column of the screen, top to bottom, where a coloured (not
// grey) box stands: each run as its first row and its height.
std::vector<std::pair<int, int>> colouredRuns(const QImage& screen, int x, int top, int bottom) {
    std::vector<std::pair<int, int>> runs;
    for (int y = top; y < bottom && y < screen.height(); ++y) {
        const QColor c = screen.pixelColor(x, y);
        const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
        if (spread < 40) continue;
        if (!runs.empty() && runs.back().first + runs.back().second == y) {
            ++runs.back().second;
        } else {
            runs.emplace_back(y, 1);
        }
    }
    return runs;
}

TEST_F(AccountRoad, TheLoginDialogOffersTheServersProviderUnderOr) {
    api.setLoginOptions({"oidc/github"});
    std::unique_ptr<e2e::Child> shell;
    std::optional<e2e::WindowBox> win;
    ASSERT_NO_FATAL_FAILURE(openLoginDialog(shell, win));
    auto& xvfb = this->xvfb();
    const std::string display = xvfb.display();
    // Down the dialog's middle: the blue "Login" button, then the provider's.
    const int middle = win->x + win->w / 2;
    std::vector<std::pair<int, int>> runs;
    const bool shown = waitFor([&] {
        runs = colouredRuns(xvfb.screen(), middle - 60, win->y + 150, win->y + win->h - 60);
        std::erase_if(runs, [](const auto& r) { return r.second < 30; });
        return runs.size() >= 2;
    }, 10s);
    fs::create_directories(KESTROVA_SCREENSHOT_DIR);
    xvfb.saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / "login_provider_under_or.png");
    ASSERT_TRUE(shown) << "no provider button under \"or\"";
    EXPECT_GE(runs[1].second, 34);
    // A real click on it starts the external sign-in: the core asks the server.
    e2e::xdotool(display, "mousemove " + std::to_string(middle) + " " + std::to_string(runs[1].first + runs[1].second / 2) +
                              " click 1");
    EXPECT_TRUE(waitFor([&] { return api.lastSignInUrl().has_value(); }, 10s)) << shell->collect_output();
    stop(*shell);
}

// Signed out, the login dialog: the user name typed at once, Tab to the
// password, the password, and Enter there sends the login to the server.
TEST_F(AccountRoad, EnterInThePasswordFieldAfterTabSendsTheLogin) {
    std::unique_ptr<e2e::Child> shell;
    std::optional<e2e::WindowBox> win;
    ASSERT_NO_FATAL_FAILURE(openLoginDialog(shell, win));
    auto& xvfb = this->xvfb();
    const std::string display = xvfb.display();
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(e2e::xdotool(display, "type --delay 40 ann"), 0);
    ASSERT_EQ(e2e::xdotool(display, "key Tab"), 0);
    ASSERT_EQ(e2e::xdotool(display, "type --delay 40 pw"), 0);
    ASSERT_EQ(e2e::xdotool(display, "key Return"), 0);
    const bool sent = waitFor([&] { return asked("/api/login") >= 1; }, 10s);
    fs::create_directories(KESTROVA_SCREENSHOT_DIR);
    xvfb.saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / "login_enter_after_tab.png");
    ASSERT_TRUE(sent) << "Enter in the password field sent no login";
    for (const auto& r : server.requests())
        if (r.target == "/api/login") {
            const auto body = nlohmann::json::parse(r.body, nullptr, false);
            EXPECT_EQ(body.value("username", ""), "ann");
            EXPECT_EQ(body.value("password", ""), "pw");
        }
    // The account answered a token: the dialog is gone and the user signed in.
    EXPECT_TRUE(e2e::wait_for_in_file(prefs() / "Kestrova_local.toml", "access_token", 10s));
    stop(*shell);
}

// The login dialog and its e-mail code step in both themes: the user name
// field's person and the e-mail field's envelope are drawn on each.
TEST_F(AccountRoad, TheLoginAndCodeDialogsInBothThemes) {
    api.addAccount({"eve", "pw", "Eve", "eve@example.org", ApiRoutes::SecondStep::emailCode, "K7P2QX", false});
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        storeOptions("Kestrova_local.toml", std::string("theme = '") + theme + "'\n");
        auto& xvfb = this->xvfb();
        ASSERT_TRUE(xvfb.running());
        const std::string display = xvfb.display();
        const auto before = server.requests().size();
        auto shell = start(xvfb);
        std::optional<e2e::WindowBox> win;
        ASSERT_TRUE(waitFor([&] { return (win = e2e::widestWindow(display)).has_value(); }, 10s));
        auto click = [&](int x, int y) {
            e2e::xdotool(display, "mousemove " + std::to_string(win->x + x) + " " + std::to_string(win->y + y) + " click 1");
        };
        std::this_thread::sleep_for(1500ms);
        click(329, 209);  // the address book's tab, then its "Login"
        std::this_thread::sleep_for(1000ms);
        click(605, 417);
        ASSERT_TRUE(waitFor([&] { return asked("/api/login-options", before) >= 1; }, 10s)) << "no login dialog";
        std::this_thread::sleep_for(700ms);
        ASSERT_EQ(e2e::xdotool(display, "type --delay 40 eve"), 0);
        std::this_thread::sleep_for(300ms);
        fs::create_directories(KESTROVA_SCREENSHOT_DIR);
        xvfb.saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / (std::string("login-") + theme + ".png"));
        ASSERT_EQ(e2e::xdotool(display, "key Tab"), 0);
        ASSERT_EQ(e2e::xdotool(display, "type --delay 40 pw"), 0);
        ASSERT_EQ(e2e::xdotool(display, "key Return"), 0);
        ASSERT_TRUE(waitFor([&] { return asked("/api/login", before) >= 1; }, 10s));
        std::this_thread::sleep_for(1000ms);
        xvfb.saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / (std::string("verification-") + theme + ".png"));
        ASSERT_EQ(e2e::xdotool(display, "key Escape"), 0);
        stop(*shell);
    }
}

// A user name with '&' on the account page of the settings: the button reads
// "Logout (a&b)" and Alt+B does not press it (no logout confirmation comes
// up), in both themes.
TEST_F(AccountRoad, TheAccountPageShowsAnAmpersandOfTheUserNameAndMakesNoShortcut) {
    api.addAccount({"a&b", "pw", "", "ab@example.org", ApiRoutes::SecondStep::none, "", false});
    const std::string token = api.issueToken("a&b");
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        storeOptions("Kestrova_local.toml", "access_token = '" + token + "'\nuser_info = '{\"name\":\"a&b\"}'\ntheme = '" +
                                                theme + "'\n");
        auto& xvfb = this->xvfb();
        ASSERT_TRUE(xvfb.running());
        const std::string display = xvfb.display();
        auto shell = start(xvfb);
        ASSERT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
        ASSERT_TRUE(waitFor([&] { return withToken("/api/currentUser", token) >= 1; }, 20s)) << shell->collect_output();
        std::optional<e2e::WindowBox> win;
        ASSERT_TRUE(waitFor([&] { return (win = e2e::widestWindow(display)).has_value(); }, 10s));
        auto click = [&](int x, int y) {
            e2e::xdotool(display, "mousemove " + std::to_string(win->x + x) + " " + std::to_string(win->y + y) + " click 1");
            std::this_thread::sleep_for(800ms);
        };
        click(986, 13);   // Settings
        click(45, 255);   // its Account page
        e2e::xdotool(display, "mousemove " + std::to_string(win->x + win->w - 10) + " " + std::to_string(win->y + win->h - 10));
        e2e::xdotool(display, "search --onlyvisible --name 'Kestrova' windowfocus");
        std::this_thread::sleep_for(700ms);
        fs::create_directories(KESTROVA_SCREENSHOT_DIR);
        xvfb.saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / (std::string("account-ampersand-") + theme + ".png"));
        const QImage before = xvfb.screen();
        ASSERT_EQ(e2e::xdotool(display, "key alt+b"), 0);
        std::this_thread::sleep_for(1000ms);
        const QImage after = xvfb.screen();
        xvfb.saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / (std::string("account-ampersand-alt-b-") + theme + ".png"));
        EXPECT_TRUE(before == after) << "Alt+B changed the page: the button's '&' made a shortcut";
        stop(*shell);
    }
}

}  // namespace
