// The user model and the group model over the fake core on virtual time:
// refresh (401, 400, "error", two at once), login failures, the login-option
// forms, logout's limit, group paging, merging, errors, 401 and the cache.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLabel>
#include <QWidget>

#include "common/colored_toast.h"
#include "common/platform_ffi.h"
#include "fake_account_core.h"
#include "main/start_up.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"

namespace {

using namespace app;
using namespace std::chrono_literals;
using json = nlohmann::json;

struct Models : ::testing::Test {
    app::testing::AccountEngine e;
    UserModel user{e.context(), nullptr};
    GroupModel group{e.context(), user};
    Models() { user.setOtherModels(nullptr, &group); }

    std::string url(const std::string& path) const { return e.core->apiServer + path; }
    void answer(const std::string& path, int status, const std::string& body) {
        e.core->httpStatus[url(path)] = {json{{"status_code", status}, {"headers", json::object()}, {"body", body}}.dump()};
    }
    int requests(const std::string& path) const {
        int n = 0;
        for (auto& s : e.core->sent) n += s.url == url(path);
        return n;
    }
    int requestsStartingWith(const std::string& path) const {
        int n = 0;
        for (auto& s : e.core->sent) n += s.url.starts_with(url(path));
        return n;
    }
    void signIn(const std::string& name = "ann") {
        e.core->local["access_token"] = "tok-1";
        e.core->local["user_info"] = json{{"name", name}}.dump();
    }
    template <typename T>
    void settle(const T&) {
        e.run();
        e.scheduler().advance(5s);
    }
    static std::string page(int total, std::initializer_list<json> data) {
        return json{{"total", total}, {"data", json(data)}}.dump();
    }
    static std::string usersPage(int p) {
        return "/api/users?current=" + std::to_string(p) + "&pageSize=100&accessible=&status=1";
    }
    static std::string peersPage(int p) {
        return "/api/peers?current=" + std::to_string(p) + "&pageSize=100&accessible=&status=1";
    }
    void emptyGroups() { answer("/api/device-group/accessible?current=1&pageSize=100", 200, page(0, {})); }
};

TEST_F(Models, WithoutATokenNothingIsSentAndTheOthersAreAskedAnyway) {
    auto r = ui_engine::spawn(user.refreshCurrentUser());
    settle(r);
    EXPECT_TRUE(*r);
    EXPECT_TRUE(e.core->sent.empty());
}

TEST_F(Models, RefreshStatusRules) {
    struct Case {
        int status;
        bool resetsOthers;
    } cases[] = {{401, true}, {400, false}};
    for (const auto& c : cases) {
        signIn();
        e.core->calls.clear();
        answer("/api/currentUser", c.status, "{}");
        auto r = ui_engine::spawn(user.refreshCurrentUser());
        settle(r);
        EXPECT_EQ(e.core->local["access_token"], "") << c.status;
        EXPECT_EQ(e.core->local["user_info"], "") << c.status;
        EXPECT_FALSE(user.isLogin()) << c.status;
        bool cleared = std::find(e.core->calls.begin(), e.core->calls.end(), "main_clear_group") != e.core->calls.end();
        EXPECT_EQ(cleared, c.resetsOthers) << c.status;
    }
}

TEST_F(Models, AnErrorReplyKeepsTheUserAndShowsItsText) {
    signIn();
    answer("/api/currentUser", 200, R"({"error":"User is disabled"})");
    auto r = ui_engine::spawn(user.refreshCurrentUser());
    settle(r);
    EXPECT_TRUE(user.errorFromServer.get());
    EXPECT_EQ(user.networkError.get(), "User is disabled");
    EXPECT_TRUE(user.isLogin());
    EXPECT_EQ(e.core->local["access_token"], "tok-1");
    ASSERT_EQ(e.core->sent.size(), 1u);
    EXPECT_EQ(json::parse(e.core->sent[0].header)["Authorization"], "Bearer tok-1");
    EXPECT_EQ(json::parse(*e.core->sent[0].body), (json{{"id", "123456789"}, {"uuid", "uuid-1"}}));
}

TEST_F(Models, TwoRefreshesAtOnceSendOneRequestAndTheUserIsApplied) {
    signIn();
    e.core->httpStatus[url("/api/currentUser")] = {" ", json{{"status_code", 200}, {"headers", json::object()},
                                                              {"body", R"({"name":"ann","display_name":"Ann","is_admin":true})"}}
                                                             .dump()};
    auto a = ui_engine::spawn(user.refreshCurrentUser());
    auto b = ui_engine::spawn(user.refreshCurrentUser());
    settle(a);
    EXPECT_TRUE(*a && *b);
    EXPECT_EQ(requests("/api/currentUser"), 1);
    EXPECT_EQ(user.displayName.get(), "Ann");
    EXPECT_TRUE(user.isAdmin.get());
    EXPECT_EQ(user.accountLabelWithHandle(), "Ann (@ann)");
    EXPECT_EQ(e.core->local["user_info"], R"({"name":"ann","display_name":"Ann","avatar":"","status":1})");
    EXPECT_FALSE(user.refreshInProgress());
}

TEST_F(Models, LoginFailuresAndSuccess) {
    LoginRequest request;
    request.username = "ann";
    request.password = "pw";
    request.type = "account";
    struct Case {
        int status;
        std::string body;
        std::optional<int> requestStatus;
        std::string error;
    } cases[] = {{401, R"({"error":"Wrong password"})", 401, "Wrong password"},
                 {200, R"({"error":"Too many tries"})", 0, "Too many tries"},
                 {500, "gateway down", std::nullopt, ""}};
    for (const auto& c : cases) {
        answer("/api/login", c.status, c.body);
        auto r = ui_engine::spawn(user.login(request));
        settle(r);
        ASSERT_TRUE(*r && !(**r)) << c.body;
        const auto& failure = (**r).error();
        EXPECT_EQ(failure.request.has_value(), c.requestStatus.has_value()) << c.body;
        if (failure.request) {
            EXPECT_EQ(failure.request->statusCode, *c.requestStatus);
            EXPECT_EQ(failure.request->error, c.error);
        }
    }
    EXPECT_TRUE(e.logHas("login: jsonDecode resp body failed: "));

    answer("/api/login", 200, R"({"type":"access_token","access_token":"t2","user":{"name":"bob"}})");
    auto ok = ui_engine::spawn(user.login(request));
    settle(ok);
    ASSERT_TRUE(*ok && **ok);
    EXPECT_EQ((**ok)->access_token, "t2");
    EXPECT_EQ(user.userName.get(), "bob");
    EXPECT_EQ(e.core->local["access_token"], "") << "the dialog stores the token, not the model";
    EXPECT_EQ(nlohmann::ordered_json::parse(*e.core->sent.back().body).begin().key(), "username");

    auto noUser = user.getLoginResponseFromAuthBody(json{{"type", "access_token"}, {"access_token", "x"}});
    ASSERT_TRUE(noUser);
    EXPECT_EQ(user.userName.get(), "bob");
}

TEST_F(Models, ALoginReplyThatIsNoJsonShowsItsStatusInARedToast) {
    QWidget window;
    window.resize(600, 400);
    e.context().rootWidget = &window;
    LoginRequest request;
    request.username = "ann";
    request.password = "pw";
    request.type = "account";
    answer("/api/login", 500, "gateway down");
    auto r = ui_engine::spawn(user.login(request));
    settle(r);
    e.context().rootWidget = nullptr;
    auto toasts = window.findChildren<QLabel*>("toast");
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0]->text(), "HTTP 500");
    EXPECT_EQ(toasts[0]->property("toastColor").toString(), common::kToastRed.name(QColor::HexArgb));
}

TEST_F(Models, LoginOptionForms) {
    struct Case {
        std::string body;
        json expected;
    } cases[] = {{R"(["oidc/github","other","oidc/Okta"])", json::array({{{"name", "github"}}, {{"name", "Okta"}}})},
                 {json::array({"oidc/x", "common-oidc/[{\"name\":\"a\",\"icon\":\"<svg/>\"}]", "oidc/y"}).dump(),
                  json::array({{{"name", "a"}, {"icon", "<svg/>"}}})},
                 {"[]", json::array()}};
    for (const auto& c : cases) {
        answer("/api/login-options", 200, c.body);
        auto r = ui_engine::spawn(user.queryOidcLoginOptions());
        settle(r);
        ASSERT_TRUE(*r && **r) << c.body;
        EXPECT_EQ((**r)->providers, c.expected);
    }
    EXPECT_EQ(json::parse(e.core->sent.back().header), (json{{"Content-Type", "application/json"}}));
    answer("/api/login-options", 503, "");
    auto refused = ui_engine::spawn(user.queryOidcLoginOptions());
    settle(refused);
    ASSERT_TRUE(*refused && !**refused);
    EXPECT_EQ((**refused).error().toString(), "RequestException, statusCode: 503, error: Request failed");
}

TEST_F(Models, LogOutWaitsAtMostTwoSecondsAndSignsOutAnyway) {
    signIn();
    e.core->httpStatus[url("/api/logout")] = {" "};
    auto r = ui_engine::spawn(user.logOut());
    e.run();
    e.scheduler().advance(1900ms);
    EXPECT_FALSE(*r);
    e.scheduler().advance(200ms);
    e.run();
    EXPECT_TRUE(*r);
    EXPECT_EQ(e.core->local["access_token"], "");
    EXPECT_TRUE(e.logHas("request /api/logout failed: err="));
    e.scheduler().advance(40s);  // the abandoned poll runs out on its own
}

TEST_F(Models, PagingMergingAndTheSignedInUserFirst) {
    signIn("carol");
    user.userName.set("carol");
    emptyGroups();
    answer(usersPage(1), 200, page(250, {{{"name", "ann"}}, {{"name", "bob"}}}));
    answer(usersPage(2), 200, page(999, {{{"name", "ann"}, {"display_name", "Ann 2"}}}));
    answer(usersPage(3), 200, page(250, {{{"name", "carol"}}}));
    answer(peersPage(1), 200, page(200, {{{"id", "1"}}}));
    answer(peersPage(2), 200, page(200, {{{"id", "2"}, {"info", {{"os", "windows / 11"}}}}}));
    auto r = ui_engine::spawn(group.pull());
    settle(r);
    EXPECT_EQ(requestsStartingWith("/api/users?"), 3);
    EXPECT_EQ(requestsStartingWith("/api/peers?"), 2);
    ASSERT_EQ(group.users.get().size(), 3u);
    EXPECT_EQ(group.users.get()[0].name, "carol");
    EXPECT_EQ(group.users.get()[1].displayName, "Ann 2") << "the later record replaces the earlier in place";
    ASSERT_EQ(group.peers->size(), 2u);
    EXPECT_EQ((*group.peers)[1].platform, "Windows");
    EXPECT_EQ(group.peersModel->peers()->size(), 2u);
    EXPECT_TRUE(group.initialized);
    EXPECT_EQ(json::parse(e.core->sent.back().header), (json{{"Authorization", "Bearer tok-1"}}));
    auto cache = json::parse(e.core->groupCache);
    EXPECT_NE(cache["access_token"], "tok-1") << "the cache keeps a digest, not the token";
    EXPECT_EQ(cache["peers"][0]["login_name"], "");
}

TEST_F(Models, AFailedCacheStoreIsLogged) {
    signIn();
    user.userName.set("ann");
    e.core->saveFailure = "disk full";
    emptyGroups();
    answer(usersPage(1), 200, page(1, {{{"name", "ann"}}}));
    answer(peersPage(1), 200, page(1, {{{"id", "1"}}}));
    settle(ui_engine::spawn(group.pull()));
    EXPECT_TRUE(e.logHas("group save:disk full"));
    AbModel ab{e.context(), user};
    ab.saveCache();
    e.run();
    EXPECT_TRUE(e.logHas("ab save:disk full"));
}

TEST_F(Models, AFailedPeersReadKeepsTheOldListsAndStillPublishesAndCaches) {
    signIn();
    user.userName.set("ann");
    emptyGroups();
    answer(usersPage(1), 200, page(1, {{{"name", "ann"}}}));
    answer(peersPage(1), 200, page(1, {{{"id", "1"}}}));
    settle(ui_engine::spawn(group.pull()));
    (*group.peers)[0].online = true;
    int reloads = 0;
    group.peersModel->addListener([&] { ++reloads; });
    answer(peersPage(1), 500, "{}");
    settle(ui_engine::spawn(group.pull()));
    EXPECT_EQ(group.groupPullError.get(), "pull_group_failed_tip: HTTP 500");
    EXPECT_EQ(group.peers->size(), 1u);
    EXPECT_EQ(reloads, 1) << "load_group_peers is fired after a failed pull too";
    EXPECT_FALSE(e.core->groupCache.empty());

    answer(peersPage(1), 200, page(2, {{{"id", "1"}}, {{"id", "2"}}}));
    settle(ui_engine::spawn(group.pull()));
    EXPECT_TRUE((*group.peers)[0].online) << "a listed peer keeps its online flag";
    EXPECT_FALSE((*group.peers)[1].online);
}

TEST_F(Models, DisabledErrorsEmptyTheListsAndA401SignsOut) {
    signIn();
    user.userName.set("ann");
    emptyGroups();
    answer(usersPage(1), 200, page(1, {{{"name", "ann"}}}));
    answer(peersPage(1), 200, page(1, {{{"id", "1"}}}));
    settle(ui_engine::spawn(group.pull()));
    answer(peersPage(1), 200, R"({"error":"Feature Disabled"})");
    settle(ui_engine::spawn(group.pull()));
    EXPECT_TRUE(group.users.get().empty());
    EXPECT_TRUE(group.peers->empty());

    answer(peersPage(1), 401, R"({"error":"Unauthorized"})");
    settle(ui_engine::spawn(group.pull()));
    EXPECT_EQ(e.core->local["access_token"], "");
    EXPECT_FALSE(user.isLogin());
}

TEST_F(Models, APageWithoutTotalEndsTheReadAndTheUpgradeTip) {
    signIn();
    user.userName.set("ann");
    emptyGroups();
    answer(usersPage(1), 200, R"({"data":[{"name":"x"}]})");
    answer(peersPage(1), 200, page(0, {}));
    settle(ui_engine::spawn(group.pull()));
    EXPECT_EQ(requestsStartingWith("/api/users?"), 1);
    EXPECT_TRUE(group.users.get().empty());
    EXPECT_EQ(group.groupPullError.get(), "");
    answer(usersPage(1), 200, R"({"error":"Admin required!"})");
    settle(ui_engine::spawn(group.pull()));
    EXPECT_EQ(group.groupPullError.get(), "pull_group_failed_tip: upgrade_kestrova_server_pro_to_{1.1.10}_tip");
}

TEST_F(Models, PullGuards) {
    settle(ui_engine::spawn(group.pull()));
    EXPECT_TRUE(e.core->sent.empty()) << "nobody signed in";
    signIn();
    user.userName.set("ann");
    user.networkError.set("offline");
    settle(ui_engine::spawn(group.pull()));
    EXPECT_TRUE(e.core->sent.empty()) << "a network error holds the pulls";
    user.networkError.set("");
    group.initialized = true;
    settle(ui_engine::spawn(group.pull(false)));
    EXPECT_TRUE(e.core->sent.empty()) << "no forced pull once initialised";
}

TEST_F(Models, CacheOfThisTokenOnlyAndOnlyBeforeAPull) {
    signIn();
    user.userName.set("ann");
    emptyGroups();
    answer(usersPage(1), 200, page(1, {{{"name", "ann"}, {"display_name", "A"}}}));
    answer(peersPage(1), 200, page(1, {{{"id", "1"}, {"user_name", "ann"}}}));
    settle(ui_engine::spawn(group.pull()));
    std::string saved = e.core->groupCache;

    GroupModel fresh(e.context(), user);
    int updates = 0;
    fresh.addPeerUpdateListener("AllPeersLoader", [&] { ++updates; });
    settle(ui_engine::spawn(fresh.loadCache()));
    ASSERT_EQ(fresh.users.get().size(), 1u);
    EXPECT_EQ(fresh.users.get()[0].displayName, "A");
    ASSERT_EQ(fresh.peers->size(), 1u);
    EXPECT_EQ((*fresh.peers)[0].loginName, "ann");
    EXPECT_EQ(updates, 1);

    GroupModel other(e.context(), user);
    e.core->local["access_token"] = "tok-2";
    settle(ui_engine::spawn(other.loadCache()));
    EXPECT_TRUE(other.users.get().empty()) << "another account's cache is ignored";

    e.core->local["access_token"] = "tok-1";
    settle(ui_engine::spawn(group.loadCache()));
    EXPECT_EQ(group.cacheLoadOnceFlag, false) << "after a pull the cache is not read";
}

TEST(JsonDecodeResp, MessagesByStatusAndLength) {
    std::string longBody(200, 'x');
    struct Case {
        std::string body;
        int status;
        std::string message;
    } cases[] = {{"bad gateway", 502, "HTTP 502, bad gateway"}, {"bad gateway", 200, "bad gateway"},
                 {longBody, 502, "HTTP 502, the reply is not JSON"}, {"", 200, "the reply is not JSON"},
                 {"[1]", 200, "[1]"}};
    for (const auto& c : cases) {
        auto r = jsonDecodeResp(c.body, c.status);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error(), c.message);
    }
    EXPECT_TRUE(jsonDecodeResp("{}", 500));
}


// The main window's pages are built only once both caches are in, and the
// two loads run side by side rather than one after the other.
TEST(StartUpCaches, TheMainWindowIsBuiltOnceBothCachesAreLoaded) {
    app::testing::TestEngine e;
    auto core = std::make_shared<app::testing::FakeAccountCore>();
    core->local["access_token"] = "tok-1";
    core->loadClock = &e.process->scheduler;
    core->abLoadDelay = 100ms;
    core->groupLoadDelay = 200ms;
    e.context->registry().put<AccountCore>(core, {}, true);
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    EXPECT_EQ(core->loads, (std::vector<std::string>{"ab", "group"})) << "both loads start together";
    EXPECT_EQ(e.context->rootWidget, nullptr);
    e.process->scheduler.advance(100ms);
    EXPECT_EQ(core->loads.back(), "ab answered");
    EXPECT_EQ(e.context->rootWidget, nullptr) << "the group cache is still loading";
    e.process->scheduler.advance(100ms);
    EXPECT_EQ(core->loads.back(), "group answered");
    ASSERT_NE(e.context->rootWidget, nullptr);
    EXPECT_TRUE(e.logHas("[App] main window shown"));
    e.process->scheduler.advance(std::chrono::seconds(11));
}

}  // namespace
