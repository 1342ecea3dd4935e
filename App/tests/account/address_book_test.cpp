// The address books over the fake core on virtual time: the decoders, paging,
// the list pulls and their 404s, the force levels, the cache, the timer's
// sync, the edits, the legacy book and the re-added check.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_account_core.h"
#include "fake_dialog_core.h"
#include "models/ab_legacy.h"
#include "models/ab_model.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"

namespace {

using namespace app;
using namespace std::chrono_literals;
using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

struct Books : ::testing::Test {
    app::testing::AccountEngine e;
    std::shared_ptr<app::testing::FakeDialogCore> dialogs = std::make_shared<app::testing::FakeDialogCore>();
    UserModel user{e.context(), nullptr};
    AbModel ab{e.context(), user};
    Books() {
        e.context().registry().put<DialogCore>(dialogs, {}, true);
        user.setOtherModels(&ab, nullptr);
        e.core->local["access_token"] = "tok-1";
        user.userName.set("ann");
    }

    std::string url(const std::string& path) const { return e.core->apiServer + path; }
    void answer(const std::string& path, int status, const std::string& body) {
        e.core->httpStatus[url(path)] = {json{{"status_code", status}, {"headers", json::object()}, {"body", body}}.dump()};
    }
    int requests(const std::string& path) const {
        int n = 0;
        for (auto& s : e.core->sent) n += s.url == url(path);
        return n;
    }
    std::vector<ordered> bodies(const std::string& path) const {
        std::vector<ordered> out;
        for (auto& s : e.core->sent)
            if (s.url == url(path) && s.body) out.push_back(ordered::parse(*s.body));
        return out;
    }
    template <typename T>
    void settle(const T&) {
        e.run();
        e.scheduler().advance(5s);
        e.run();
    }
    static std::string peersPath(const std::string& guid, int page) {
        return "/api/ab/peers?current=" + std::to_string(page) + "&pageSize=100&ab=" + guid;
    }
    static std::string page(std::optional<int> total, std::vector<json> data) {
        json o = {{"data", data}};
        if (total) o["total"] = *total;
        return o.dump();
    }
    static json peer(const std::string& id, const std::string& extraKey = "", const std::string& extra = "") {
        json p = {{"id", id}};
        if (!extraKey.empty()) p[extraKey] = extra;
        return p;
    }
    // A server with the personal book "P" (and the given shared profiles).
    void server(std::vector<json> shared = {}, std::vector<json> personalPeers = {peer("1")}) {
        answer("/api/ab/personal", 200, R"({"guid":"P"})");
        answer("/api/ab/settings", 200, R"({"max_peer_one_ab":0})");
        answer("/api/ab/shared/profiles?current=1&pageSize=100", 200, page(int(shared.size()), shared));
        answer(peersPath("P", 1), 200, page(int(personalPeers.size()), personalPeers));
        answer("/api/ab/tags/P", 200, R"([{"name":"work","color":4278190335}])");
        for (const auto& s : shared) {
            auto g = s["guid"].get<std::string>();
            answer(peersPath(g, 1), 200, page(1, {peer("s-" + g)}));
            answer("/api/ab/tags/" + g, 200, "[]");
        }
    }
    void pull(std::optional<ForcePullAb> force = ForcePullAb::listAndCurrent) {
        auto r = ui_engine::spawn(ab.pullAb(force));
        settle(r);
        ASSERT_TRUE(*r);
    }
    static json profile(const std::string& guid, const std::string& name, int rule) {
        return {{"guid", guid}, {"name", name}, {"owner", "bob"}, {"rule", rule}, {"info", {{"password", "dflt"}}}};
    }
};

TEST(AbDecoders, ActionRepliesAndMaps) {
    struct Case {
        int status;
        std::string body, message;
    } cases[] = {{200, "", ""},
                 {200, "{}", ""},  // a done edit, not "null"
                 {200, R"({"error":null})", ""},
                 {200, R"({"error":"x"})", "x"},
                 {500, "oops", "HTTP 500, oops"},
                 {200, "oops", "oops"},
                 {500, "", "HTTP 500"},
                 {500, "{}", "HTTP 500, {}"}};
    for (const auto& c : cases) EXPECT_EQ(jsonDecodeActionResp(c.body, c.status), c.message) << c.status << c.body;
    EXPECT_EQ(jsonDecodeRespMap("[1]", 200).error(), "[1]");
    EXPECT_EQ(jsonDecodeRespMap("bad", 502).error(), "HTTP 502, bad");
    EXPECT_TRUE(jsonDecodeRespList("[]", 200).has_value());
    EXPECT_FALSE(AbProfile::fromJson(json{{"rule", "2"}}));
    EXPECT_FALSE(AbTag::fromJson(json{{"name", "a"}}));
}

TEST_F(Books, PagingKeepsTheFirstPlaceAndAFailureKeepsEarlierPages) {
    std::vector<json> first, second;
    for (int i = 0; i < 100; ++i) first.push_back(peer(std::to_string(i)));
    second.push_back(peer("0", "alias", "later"));
    server();
    answer(peersPath("P", 1), 200, page(250, first));
    answer(peersPath("P", 2), 200, page(250, second));
    answer(peersPath("P", 3), 200, page(250, {peer("x")}));
    pull();
    auto& cur = ab.current();
    EXPECT_TRUE(cur.initialized);
    ASSERT_EQ(cur.peers->size(), 101u);
    EXPECT_EQ((*cur.peers)[0].alias, "later");
    EXPECT_EQ(cur.peers->back().id, "x");
    EXPECT_GE(requests(peersPath("P", 3)), 1);
    EXPECT_EQ(requests(peersPath("P", 4)), 0);

    answer(peersPath("P", 2), 500, "down");
    pull(ForcePullAb::current);
    EXPECT_FALSE(ab.current().initialized);
    EXPECT_EQ(ab.current().peers->size(), 100u);
    EXPECT_EQ(ab.current().pullError.get(), "pull_ab_failed_tip: HTTP 500, down");
}

// More peers than the first page announced, with ids repeated within a
// page and across pages: every peer keeps the place of its first record and
// takes its last.
TEST_F(Books, PeersBeyondTheTotalKeepTheirPlaces) {
    std::vector<json> first, second;
    for (int i = 0; i < 100; ++i) first.push_back(peer("p" + std::to_string(i)));
    first.push_back(peer("p7", "alias", "same page"));
    for (int i = 100; i < 200; ++i) {
        second.push_back(peer("p" + std::to_string(i)));
        if (i == 150) second.push_back(peer("p150", "alias", "twice"));
    }
    second.push_back(peer("p5", "alias", "later page"));
    server();
    answer(peersPath("P", 1), 200, page(101, first));
    answer(peersPath("P", 2), 200, page(101, second));
    pull();
    const auto& list = *ab.current().peers;
    ASSERT_EQ(list.size(), 200u);
    for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i].id, "p" + std::to_string(i));
    EXPECT_EQ(list[5].alias, "later page");
    EXPECT_EQ(list[7].alias, "same page");
    EXPECT_EQ(list[150].alias, "twice");
    EXPECT_EQ(list[151].alias, "");
    EXPECT_EQ(requests(peersPath("P", 3)), 0);
}

TEST_F(Books, WithoutTotalOnePageAndATagWithoutColourFails) {
    server();
    answer(peersPath("P", 1), 200, page(std::nullopt, {peer("1")}));
    answer("/api/ab/tags/P", 200, R"([{"name":"a","color":1},{"name":"b"}])");
    pull();
    EXPECT_EQ(requests(peersPath("P", 2)), 0);
    EXPECT_EQ(ab.current().tags.get(), std::vector<std::string>{"a"});
    EXPECT_FALSE(ab.current().initialized);
}


// The guid is the server's text: in the peers request's query it is sent so
// that a server reads it back whole, its '+' as "%2B" (a bare '+' reads as a
// blank) and its '&' as "%26".
TEST_F(Books, AGuidIsSentEscapedInThePeersQuery) {
    const std::string guid = "P+1&x";
    server();
    answer("/api/ab/personal", 200, json{{"guid", guid}}.dump());
    answer("/api/ab/peers?current=1&pageSize=100&ab=P%2B1%26x", 200, page(1, {peer("7")}));
    answer("/api/ab/tags/" + guid, 200, "[]");
    pull();
    EXPECT_GE(requests("/api/ab/peers?current=1&pageSize=100&ab=P%2B1%26x"), 1);
    EXPECT_EQ(requests("/api/ab/peers?current=1&pageSize=100&ab=P+1%26x"), 0);
    ASSERT_EQ(ab.current().peers->size(), 1u);
    EXPECT_EQ((*ab.current().peers)[0].id, "7");
    EXPECT_TRUE(ab.current().initialized);
}
TEST_F(Books, ListPulls) {
    struct Case {
        const char* what;
        int personalStatus;
        std::string personalBody;
        int settingsStatus, profilesStatus;
        std::vector<std::string> names;
        bool legacy;
    } cases[] = {
        {"legacy server", 404, "", 200, 200, {kLegacyAbName}, true},
        {"guid null", 200, R"({"guid":null})", 200, 200, {kLegacyAbName}, true},
        {"no settings", 200, R"({"guid":"P"})", 404, 200, {kPersonalAbName, "team"}, false},
        {"no shared books", 200, R"({"guid":"P"})", 200, 404, {kPersonalAbName}, false},
        {"profiles fail", 200, R"({"guid":"P"})", 200, 500, {kPersonalAbName}, false},
    };
    for (const auto& c : cases) {
        e.core->sent.clear();
        auto r0 = ui_engine::spawn(ab.reset());
        settle(r0);
        server({profile("T", "team", 2)});
        answer("/api/ab/personal", c.personalStatus, c.personalBody);
        if (c.settingsStatus != 200) answer("/api/ab/settings", c.settingsStatus, "");
        if (c.profilesStatus != 200) answer("/api/ab/shared/profiles?current=1&pageSize=100", c.profilesStatus, "");
        answer("/api/ab", 200, R"({"data":"{\"tags\":[],\"peers\":[]}"})");
        pull();
        EXPECT_EQ(ab.addressBookNames(), c.names) << c.what;
        EXPECT_EQ(ab.legacyMode.get(), c.legacy) << c.what;
        EXPECT_EQ(ab.currentName.get(), c.names.front()) << c.what;
        if (c.legacy) {
            EXPECT_EQ(requests("/api/ab/settings"), 0) << c.what;
        }
        EXPECT_EQ(ab.listPullError.get().empty(), c.profilesStatus != 500) << c.what;
    }
}

TEST_F(Books, ASharedBookThatDisappearsFallsBackAndForceLevels) {
    server({profile("T", "team", 2)});
    dialogs->uiOptions["current-ab-name"] = "team";
    pull();
    EXPECT_EQ(ab.currentName.get(), "team");
    EXPECT_TRUE(ab.book(kPersonalAbName)->initialized) << "the personal book is pulled beside a shared current one";
    EXPECT_EQ(ab.getdefaultSharedPassword(), "dflt");

    auto before = e.core->sent.size();
    pull(std::nullopt);
    EXPECT_EQ(e.core->sent.size(), before) << "no force after a completed pull does nothing";
    pull(ForcePullAb::current);
    EXPECT_EQ(requests("/api/ab/personal"), 1);
    EXPECT_EQ(requests(peersPath("T", 1)), 2);

    answer("/api/ab/shared/profiles?current=1&pageSize=100", 200, page(0, {}));
    pull();
    EXPECT_EQ(ab.addressBookNames(), std::vector<std::string>{kPersonalAbName});
    EXPECT_EQ(ab.currentName.get(), kPersonalAbName);
}

TEST_F(Books, ARefusedShownPullSignsOut) {
    server();
    answer(peersPath("P", 1), 401, R"({"error":"Unauthorized"})");
    pull();
    EXPECT_FALSE(user.isLogin());
    EXPECT_EQ(e.core->local["access_token"], "");
}

// A book's refused pull signs out once its error is shown: a quiet pull
// shows none and leaves that to the next pull the user sees.
TEST_F(Books, AQuietlyRefusedBookPullKeepsTheUserUntilAShownOne) {
    server();
    pull();
    ASSERT_TRUE(user.isLogin());
    answer(peersPath("P", 1), 401, R"({"error":"Unauthorized"})");
    auto personal = ab.book(kPersonalAbName);
    ASSERT_NE(personal, nullptr);
    auto quiet = ui_engine::spawn(personal->pullAb(true));
    settle(quiet);
    EXPECT_TRUE(user.isLogin()) << "a quiet pull shows no error";
    auto shown = ui_engine::spawn(personal->pullAb(false));
    settle(shown);
    EXPECT_FALSE(user.isLogin());
}

TEST_F(Books, CacheHoldsThePersonalAndCurrentBooksAndSurvivesARebuild) {
    server({profile("T", "team", 2), profile("U", "other", 2)}, {json{{"id", "1"}, {"hash", "h1"}, {"password", "pw"}}});
    answer(peersPath("T", 1), 200, page(1, {json{{"id", "2"}, {"hash", "h2"}}}));
    dialogs->uiOptions["current-ab-name"] = "team";
    pull();
    auto cache = json::parse(e.core->abCache);
    EXPECT_NE(cache["access_token"], "tok-1");
    EXPECT_EQ(cache["access_token"].get<std::string>().size(), 64u);
    ASSERT_EQ(cache["ab_entries"].size(), 2u);
    EXPECT_EQ(cache["ab_entries"][0]["name"], kPersonalAbName);
    EXPECT_EQ(cache["ab_entries"][0]["peers"][0]["hash"], "h1");
    EXPECT_FALSE(cache["ab_entries"][0]["peers"][0].contains("password"));
    EXPECT_EQ(cache["ab_entries"][1]["name"], "team");
    EXPECT_FALSE(cache["ab_entries"][1]["peers"][0].contains("hash"));
    EXPECT_EQ(json::parse(cache["ab_entries"][0]["tag_colors"].get<std::string>()), (json{{"work", 4278190335u}}));

    auto stored = e.core->abCache;
    AbModel fresh{e.context(), user};
    auto r = ui_engine::spawn(fresh.loadCache());
    settle(r);
    EXPECT_EQ(fresh.addressBookNames(), (std::vector<std::string>{kPersonalAbName, "team"}));
    EXPECT_EQ(fresh.currentName.get(), "team");
    EXPECT_EQ(fresh.book("team")->peers->size(), 1u);
    EXPECT_EQ(e.core->abCache, stored) << "a rebuild keeps the stored cache";

    e.core->local["access_token"] = "tok-2";
    AbModel other{e.context(), user};
    auto r2 = ui_engine::spawn(other.loadCache());
    settle(r2);
    EXPECT_TRUE(other.addressBookNames().empty());
}

// The cache file as the tree-building writer of earlier versions wrote it:
// the direct writer must give the same bytes, so either reads the other's.
std::string treeWrittenCache(const AbModel::Books& books, const std::string& currentName, const std::string& digest) {
    ordered record = ordered::object();
    record["access_token"] = digest;
    record["ab_entries"] = ordered::array();
    for (const auto& [name, book] : books) {
        if (!book->isPersonal() && name != currentName) continue;
        ordered entry = ordered::object();
        auto* paged = dynamic_cast<const Ab*>(book.get());
        entry["guid"] = paged ? paged->sharedProfile().guid : std::string();
        entry["name"] = name;
        entry["tags"] = book->tags.get();
        ordered peers = ordered::array();
        for (const auto& p : *book->peers) peers.push_back(p.toCustomJson(book->isPersonal()));
        entry["peers"] = std::move(peers);
        ordered colours = ordered::object();
        for (const auto& [tag, colour] : book->tagColors.get()) colours[tag] = colour;
        entry["tag_colors"] = colours.dump();
        record["ab_entries"].push_back(std::move(entry));
    }
    return record.dump();
}

TEST_F(Books, CacheTextIsByteForByteTheTreeWritersText) {
    auto personal = std::make_shared<Ab>(e.context(), ab, AbProfile{"P\"1", kPersonalAbName, "ann", "", nullptr, 1}, true);
    Peer odd;
    odd.id = "1\\2\"3";
    odd.username = "tab\there\nnew\rline\b\f\x01\x1f\x7f";
    odd.hostname = "h\xc3\xa9te \xe2\x98\x83 \xf0\x9f\x98\x80";
    odd.hash = "h/1";
    odd.password = "never";
    odd.tags = json::array({"w\"ork", 7, nullptr, json{{"b", 1}, {"a", 2.5}}});
    Peer plain;
    plain.id = "2";
    plain.tags = json::array();
    Peer noList;
    noList.id = "3";
    noList.tags = "x";
    personal->setPeers({odd, plain, noList});
    personal->tags.set({"w\"ork", "\xc3\xa9t\xc3\xa9", ""});
    personal->tagColors.set({{"b", 1u}, {"a", 4278190335u}, {"b", 3u}});
    auto current = std::make_shared<Ab>(e.context(), ab, AbProfile{"T", "te\\am", "bob", "", nullptr, 2}, false);
    current->setPeers({odd});
    auto skipped = std::make_shared<Ab>(e.context(), ab, AbProfile{"U", "other", "bob", "", nullptr, 2}, false);
    skipped->setPeers({plain});
    auto empty = std::make_shared<Ab>(e.context(), ab, AbProfile{"E", "empty", "bob", "", nullptr, 2}, false);
    auto legacy = std::make_shared<LegacyAb>(e.context(), ab);
    legacy->setPeers({plain, odd});

    auto digestOf = [](const std::string& text) { return json::parse(text)["access_token"].get<std::string>(); };
    for (const auto& current_name : {std::string("te\\am"), std::string("empty"), std::string("gone")}) {
        AbModel::Books books{{kPersonalAbName, personal}, {"other", skipped}, {"te\\am", current}, {"empty", empty}, {kLegacyAbName, legacy}};
        auto text = abCacheText(books, current_name, "tok-1");
        EXPECT_EQ(text, treeWrittenCache(books, current_name, digestOf(text))) << current_name;
    }
    EXPECT_EQ(abCacheText({}, "", ""), treeWrittenCache({}, "", digestOf(abCacheText({}, "", ""))));
}

TEST_F(Books, TimerSyncsEveryThreeSecondsOnlyWhenAskedAndWritable) {
    struct Case {
        const char* what;
        std::string option;
        int rule;
        bool sends;
    } cases[] = {{"on", "Y", 2, true}, {"off", "", 2, false}, {"read-only", "Y", 1, false}};
    for (const auto& c : cases) {
        AbModel m{e.context(), user};
        user.setOtherModels(&m, nullptr);
        e.core->sent.clear();
        e.core->local["sync-ab-with-recent-sessions"] = c.option;
        server({profile("T", "team", c.rule)});
        dialogs->uiOptions["current-ab-name"] = "team";
        auto r = ui_engine::spawn(m.pullAb(ForcePullAb::listAndCurrent));
        settle(r);
        e.core->recentPeersForAb = json::array({{{"id", "s-T"}, {"hostname", "box"}}}).dump();
        answer("/api/ab/peer/update/T", 200, "");
        m.startTimer();
        e.scheduler().advance(600ms);
        e.run();
        EXPECT_EQ(requests("/api/ab/peer/update/T"), c.sends ? 1 : 0) << c.what;
        if (c.sends) {
            EXPECT_EQ(bodies("/api/ab/peer/update/T")[0].dump(), R"({"hostname":"box","id":"s-T"})");
            e.core->newStoredPeers = R"(["s-T"])";
            e.core->recentPeersForAb = json::array({{{"id", "s-T"}, {"hostname", "box2"}}}).dump();
            e.scheduler().advance(2s);
            e.run();
            EXPECT_EQ(requests("/api/ab/peer/update/T"), 1) << "not before 3 s";
            e.scheduler().advance(1s);
            e.run();
            EXPECT_EQ(requests("/api/ab/peer/update/T"), 2);
        }
    }
    user.setOtherModels(&ab, nullptr);
}

TEST_F(Books, Edits) {
    server({profile("T", "team", 2)});
    pull();
    answer("/api/ab/tag/add/P", 200, "");
    auto r = ui_engine::spawn(ab.addTags({"Untagged", "home"}));
    settle(r);
    EXPECT_TRUE(**r);
    auto added = bodies("/api/ab/tag/add/P");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].begin().key(), "name");
    EXPECT_EQ(added[0]["name"], "home");

    auto before = e.core->sent.size();
    auto exists = ui_engine::spawn(ab.renameTag("home", "work"));
    settle(exists);
    EXPECT_FALSE(**exists);
    EXPECT_EQ(requests("/api/ab/tag/rename/P"), 0);
    (void)before;

    ab.current().selectedTags.set({"work"});
    answer("/api/ab/tag/rename/P", 200, "{}");
    auto renamed = ui_engine::spawn(ab.renameTag("work", "job"));
    settle(renamed);
    EXPECT_TRUE(**renamed);
    EXPECT_EQ(ab.current().selectedTags.get(), std::vector<std::string>{"job"});

    auto shared = ui_engine::spawn(ab.changeSharedPassword(kPersonalAbName, "1", "pw"));
    settle(shared);
    EXPECT_FALSE(**shared);
    EXPECT_EQ(requests("/api/ab/peer/update/P"), 0);

    ab.maxPeerOneAb = 1;
    auto full = ui_engine::spawn(ab.addIdToCurrent("9", "", "", {}, ""));
    settle(full);
    EXPECT_EQ(**full, std::optional<std::string>("exceed_max_devices"));
    auto dup = ui_engine::spawn(ab.addIdToCurrent("1", "", "", {}, ""));
    settle(dup);
    EXPECT_EQ(**dup, std::optional<std::string>("1 already exists in address book My address book"));
    EXPECT_EQ(requests("/api/ab/peer/add/P"), 0);

    ab.maxPeerOneAb = 0;
    answer("/api/ab/peer/add/P", 200, "");
    std::vector<ordered> maps{ordered{{"id", "9"}, {"password", "pw"}, {"hash", "hh"}, {"tags", {"work", "nope"}}}};
    auto add = ui_engine::spawn(ab.addPeersTo(maps, kPersonalAbName));
    settle(add);
    EXPECT_EQ(**add, std::nullopt);
    auto sent = bodies("/api/ab/peer/add/P");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].contains("password"));
    EXPECT_EQ(sent[0]["hash"], "hh");
    EXPECT_EQ(sent[0]["tags"], ordered::array({"work"})) << "the re-pull brought the server's tags back";
}

TEST_F(Books, ARequestThatCannotBeSentAnswersItsTextAndEndsTheSyncRound) {
    server({}, {peer("1"), peer("2")});
    pull();
    // The core's reply is no reply: the request failed on the way.
    e.core->httpStatus[url("/api/ab/peer/add/P")] = {"not a reply"};
    std::vector<ordered> maps{ordered{{"id", "9"}}};
    auto add = ui_engine::spawn(ab.addPeersTo(maps, kPersonalAbName));
    settle(add);
    ASSERT_TRUE(**add);
    EXPECT_EQ((**add)->rfind("Failed to parse response.", 0), 0u) << "the failure's own text, not a fixed one: " << ***add;

    e.core->httpStatus[url("/api/ab/peer/update/P")] = {"not a reply"};
    Peer one, two;
    one.id = "1";
    one.hostname = "box-1";
    two.id = "2";
    two.hostname = "box-2";
    auto sync = ui_engine::spawn(ab.current().syncFromRecent({one, two}));
    settle(sync);
    EXPECT_EQ(requests("/api/ab/peer/update/P"), 1) << "the failed request ends the loop";
    EXPECT_EQ(ab.current().peers->front().hostname, "box-1") << "what was copied into the peer stays";
}

struct Legacy : Books {
    Legacy() {
        answer("/api/ab/personal", 404, "");
    }
    std::string book(const std::string& peersJson, const std::string& tags = "[]", const std::string& colours = "{}") {
        ordered b = ordered::object();
        b["tags"] = ordered::parse(tags);
        b["peers"] = ordered::parse(peersJson);
        b["tag_colors"] = colours;
        return ordered{{"data", b.dump()}}.dump();
    }
    LegacyAb& legacy() { return static_cast<LegacyAb&>(*ab.book(kLegacyAbName)); }
};

TEST_F(Legacy, PullRepliesAndColours) {
    answer("/api/ab", 200, book(R"([{"id":"1","alias":"a"}])", R"(["t"])"));
    pull();
    EXPECT_TRUE(legacy().initialized);
    ASSERT_TRUE(legacy().tagColor("t"));

    answer("/api/ab", 200, R"({"data":"null"})");
    pull();
    EXPECT_TRUE(legacy().initialized);
    EXPECT_EQ(legacy().peers->size(), 1u);

    answer("/api/ab", 200, "NULL");
    pull();
    EXPECT_FALSE(legacy().initialized);
    EXPECT_TRUE(legacy().peers->empty());
    EXPECT_EQ(requests("/api/ab/settings"), 0);
}

TEST_F(Legacy, MergePushesAndFailures) {
    answer("/api/ab", 200, book(R"([{"id":"1","alias":"mine","tags":["t"],"hostname":"old"}])", R"(["t"])"));
    pull();
    answer("/api/ab", 200, "null");
    std::vector<ordered> maps{ordered{{"id", "1"}, {"alias", "theirs"}, {"hostname", "new"}, {"password", "pw"}}};
    auto r = ui_engine::spawn(ab.addPeersTo(maps, kLegacyAbName));
    settle(r);
    EXPECT_EQ(**r, std::nullopt);
    const auto& p = (*legacy().peers)[0];
    EXPECT_EQ(p.alias, "mine");
    EXPECT_EQ(p.hostname, "new");
    EXPECT_EQ(p.tags, json::array({"t"}));
    auto pushed = ordered::parse(bodies("/api/ab").back()["data"].get<std::string>());
    EXPECT_EQ(pushed["peers"].size(), 1u);
    EXPECT_FALSE(pushed["peers"][0].contains("password"));

    struct Case {
        int status;
        std::string body, error;
    } cases[] = {{403, R"({"error":"x"})", "push_ab_failed_tip: x"}, {500, "oops", "push_ab_failed_tip: HTTP 500, oops"}};
    for (const auto& c : cases) {
        e.core->httpStatus.erase(url("/api/ab"));
        answer("/api/ab", c.status, c.body);
        auto ok = ui_engine::spawn(legacy().pushAb());
        settle(ok);
        EXPECT_FALSE(**ok) << c.body;
        EXPECT_EQ(legacy().pushError.get(), c.error);
    }

    auto pushes = bodies("/api/ab").size();
    auto same = ui_engine::spawn(legacy().changePersonalHashPassword("1", p.hash));
    settle(same);
    EXPECT_TRUE(**same);
    EXPECT_EQ(bodies("/api/ab").size(), pushes) << "an unchanged hash sends nothing";

    user.userName.set("");
    auto signedOut = ui_engine::spawn(legacy().pushAb());
    settle(signedOut);
    EXPECT_FALSE(**signedOut);
    EXPECT_EQ(bodies("/api/ab").size(), pushes);
}

TEST_F(Legacy, DeletedPeerReaddedByTheCoreIsToldAfterTwoSeconds) {
    answer("/api/ab", 200, book(R"([{"id":"1"}])"));
    pull();
    e.core->local["sync-ab-with-recent-sessions"] = "Y";
    e.core->existingPeers.insert("1");
    answer("/api/ab", 200, "");
    ab.syncAllFromRecent = false;
    auto r = ui_engine::spawn(ab.deletePeers({"1"}));
    e.run();
    e.scheduler().advance(1900ms);
    e.run();
    EXPECT_FALSE(ab.syncAllFromRecent);
    e.scheduler().advance(200ms);
    e.run();
    EXPECT_TRUE(ab.syncAllFromRecent);
    EXPECT_TRUE(legacy().peers->empty());
}

}  // namespace
