// The streaming readers of a peers page and of the address-book cache
// against the tree readers they replace (kept here): over good, truncated,
// repeated, nested and wrongly typed texts both give the same result.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_account_core.h"
#include "fake_dialog_core.h"
#include "models/ab_legacy.h"
#include "models/ab_model.h"
#include "models/peer_page_scan.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"

namespace {

using namespace app;
using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// A page as the tree reader read it: the body parsed whole, then each record.
std::expected<PeerPage, std::string> treePage(const std::string& body, int status, PeerList& into) {
    auto object = jsonDecodeRespMap(body, status);
    if (!object) return std::unexpected(object.error());
    PeerPage page;
    if (auto it = object->find("error"); it != object->end()) page.error = *it;
    if (auto it = object->find("total"); it != object->end()) page.total = *it;
    if (auto data = object->find("data"); data != object->end() && data->is_array()) {
        for (const auto& record : *data) {
            auto peer = Peer::fromJson(record);
            if (!peer) {
                page.peerError = peer.error();
                break;
            }
            into.push_back(std::move(*peer));
        }
    }
    return page;
}

// A page read onto a list that already holds a peer.
template <typename Reader>
std::string describe(Reader read, const std::string& body, int status) {
    PeerList list(1);
    list[0].id = "before";
    auto page = read(body, status, list);
    std::string out;
    for (const auto& p : list) out += p.toJson().dump() + "\n";
    if (!page) return out + "failed: " + page.error();
    out += "error " + (page->error ? page->error->dump() : "-") + ", total " + (page->total ? page->total->dump() : "-");
    return out + "\npeer error " + page->peerError.value_or("-");
}

TEST(AbPageReader, ReadsEveryPageAsTheTreeReaderDid) {
    const std::string full = R"({"id":"1","hash":"h","password":"p","username":"u","hostname":"n","platform":"Linux",)"
                             R"("alias":"a","tags":["x",1,{"b":[null,true,-2,2.5]}],"forceAlwaysRelay":"true","rdpPort":"3389",)"
                             R"("rdpUsername":"r","loginName":"l","device_group_name":"g","note":"memo","same_server":false})";
    const std::string bodies[] = {
        R"({"total":2,"data":[)" + full + R"(,{"id":"2"}]})",
        R"({"data":[{"id":null,"tags":null,"same_server":null,"note":null,"forceAlwaysRelay":null,"alias":""}]})",
        // A repeated member counts with its last value.
        R"({"data":[{"id":5,"id":"x","tags":[1],"tags":null,"note":"a","note":3,"forceAlwaysRelay":"true","forceAlwaysRelay":true,"same_server":"no","same_server":true}]})",
        R"({"data":[{"id":"x","id":5}]})",
        R"({"data":[{"tags":[1],"tags":{"a":1}}]})",
        // The first failing member in the record's check order is the one told.
        R"({"data":[{"id":"1"},{"same_server":"x","tags":"t","alias":[1],"hash":{"a":1}},{"id":"3"}]})",
        R"({"data":[{"same_server":1,"tags":"t"}]})",
        R"({"data":[{"same_server":[true]}]})",
        R"({"data":[{"rdpPort":3389}]})",
        R"({"data":[{"device_group_name":false}]})",
        R"({"data":[{"note":{"a":"b"},"forceAlwaysRelay":["true"],"id":"1"}]})",
        R"({"data":[{"id":"1"},7,{"id":"2"}]})",
        R"({"data":[[{"id":"1"}],{"id":"2"}]})",
        R"({"data":[{"extra":{"id":5,"tags":"x","deep":[[{"same_server":"z"}]]},"id":"1","more":[1,{"id":2}]}],"meta":{"data":[5],"error":1}})",
        R"({"data":[{"id":"\u00e9\n\"\\\ud83d\ude00","tags":["\u0001"]}]})",
        R"({"data":{"id":"1"},"total":1})",
        R"({"data":null})",
        R"({"data":[]})",
        R"({"data":[{"id":"1"}],"data":[{"id":"2"}]})",
        R"({"data":[{"id":1}],"data":[{"id":"2"}]})",
        R"({"data":[{"id":"1"}],"data":5})",
        R"({"error":"nope","data":[{"id":"1"}]})",
        R"({"error":null})",
        R"({"error":{"code":[1,2]},"error":"b"})",
        R"({"error":"a","error":{"code":[1,{"x":null}]}})",
        R"({"total":250})",
        R"({"total":-1})",
        R"({"total":1.5})",
        R"({"total":"3"})",
        R"({"total":18446744073709551615})",
        R"({"total":1,"total":[2]})",
        R"({"total":1e999})",
        "",
        "{",
        R"({"data":[{"id":"1"}])",
        R"({"data":[{"id":"1"}]} x)",
        R"({"data":[{"id":"1",}]})",
        "{\"data\":[{\"id\":\"\xff\"}]}",
        "[1,2]",
        R"("text")",
        "null",
        std::string(200, 'x'),
        "[" + std::string(100, '1') + "," + std::string(100, '2') + "]",
        R"({"pad":")" + std::string(200, ' ') + R"(","data":[{"id":"1"}])",
    };
    for (const auto& body : bodies) {
        for (int status : {200, 500}) EXPECT_EQ(describe(jsonDecodePeerPage, body, status), describe(treePage, body, status)) << status << " " << body;
    }
}

// The one-pass scan of the usual page: what it takes it reads as the tree
// reader does; what it declines leaves the list as it was (and the general
// reader then decides, the whole decoder still equal to the tree reader).
struct ScanCase {
    std::string body;
    bool taken;
};

// Pages the one-pass scan takes, and texts it declines.
std::vector<ScanCase> scanCases() {
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    return {
        {R"({"total":2,"data":[{"id":"1","username":"u","hostname":"h","platform":"Linux","alias":"","tags":["work","lab"],"hash":""},{"id":"2","tags":["work","lab"]}]})", true},
        {" \t\n\r{ \"data\" : [ { \"id\" : \"1\" , \"tags\" : [ ] } ] , \"total\" : 1 } \n", true},
        {"{}", true},
        {R"({"data":[]})", true},
        {R"({"data":[{}]})", true},
        {R"({"data":[{"id":"a\"b\\c\/d\b\f\n\r\t\u00e9\u20AC\u0000z","tags":["\u0041","x\ty"]}]})", true},
        {"{\"data\":[{\"id\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\xed\x9f\xbf\xee\x80\x80\x7f\"}]}", true},
        {R"({"data":[{"id":"x","id":"y","tags":["a"],"tags":null,"same_server":true,"same_server":null,"note":"n","note":null,"forceAlwaysRelay":"true","forceAlwaysRelay":false}]})", true},
        {R"({"data":[{"same_server":false,"note":true,"forceAlwaysRelay":"TRUE","alias":null,"rdpPort":"3389","loginName":"l","device_group_name":"g","rdpUsername":"r","password":"p"}]})", true},
        {R"({"data":[{"id":"1","forceAlwaysRelay":"true","tags":null}]})", true},
        {R"({"error":"nope","total":-0,"data":[{"id":"1"}]})", true},
        {R"({"error":null})", true},
        {R"({"error":true,"error":"b"})", true},
        {R"({"total":999999999999999999})", true},
        {R"({"total":-5})", true},
        {R"({"total":"3"})", true},
        {R"({"total":1,"total":2})", true},
        {R"({"meta":{"a":[1,-2,0,true,false,null,"x",{"b":[]}]},"data":[{"id":"1","extra":{"deep":[[["z"]]]},"tags":[]}],"data2":[5]})", true},
        {R"({"d\u0061ta":[{"\u0069d":"1"}]})", true},
        {R"({"meta":)" + std::string(10, '[') + std::string(10, ']') + "}", true},
        {R"({"total":1.5})", false},
        {R"({"total":1e2})", false},
        {R"({"total":1234567890123456789})", false},
        {R"({"total":01})", false},
        {R"({"total":-})", false},
        {R"({"total":18446744073709551616})", false},
        {R"({"meta":[0.5]})", false},
        {R"({"meta":)" + std::string(400, '9') + "}", false},
        {R"({"error":{"code":1}})", false},
        {R"({"error":[1]})", false},
        {R"({"data":null})", false},
        {R"({"data":{"id":"1"}})", false},
        {R"({"data":[1]})", false},
        {R"({"data":[[{"id":"1"}]]})", false},
        {R"({"data":[{"id":5}]})", false},
        {R"({"data":[{"id":"1"},{"id":true},{"id":"3"}]})", false},
        {R"({"data":[{"tags":[1]}]})", false},
        {R"({"data":[{"tags":["a",null]}]})", false},
        {R"({"data":[{"tags":"x"}]})", false},
        {R"({"data":[{"tags":{}}]})", false},
        {R"({"data":[{"same_server":"yes"}]})", false},
        {R"({"data":[{"same_server":1}]})", false},
        {R"({"data":[{"note":5}]})", false},
        {R"({"data":[{"forceAlwaysRelay":["true"]}]})", false},
        {R"({"data":[{"alias":true}]})", false},
        {R"({"data":[],"data":[]})", false},
        {R"({"data":[{"id":"1"}],"data":[{"id":"2"}]})", false},
        {R"({"data":[{"id":"\ud83d\ude00"}]})", false},
        {R"({"data":[{"id":"\ud800"}]})", false},
        {R"({"data":[{"id":"\udc00x"}]})", false},
        {R"({"data":[{"id":"\x"}]})", false},
        {R"({"data":[{"id":"\u12"}]})", false},
        {R"({"data":[{"id":"\u12g4"}]})", false},
        {"{\"data\":[{\"id\":\"\xc0\xaf\"}]}", false},
        {"{\"data\":[{\"id\":\"\xe0\x80\x80\"}]}", false},
        {"{\"data\":[{\"id\":\"\xed\xa0\x80\"}]}", false},
        {"{\"data\":[{\"id\":\"\xf4\x90\x80\x80\"}]}", false},
        {"{\"data\":[{\"id\":\"\xf0\x8f\xbf\xbf\"}]}", false},
        {"{\"data\":[{\"id\":\"\xe2\x82\"}]}", false},
        {"{\"data\":[{\"id\":\"\x80\"}]}", false},
        {"{\"data\":[{\"id\":\"\xff\"}]}", false},
        {"{\"data\":[{\"id\":\"a\x01\"}]}", false},
        {"{\"data\":[{\"id\":\"a\x7f\xc3\"}]}", false},
        {"\xEF\xBB\xBF{\"data\":[{\"id\":\"1\"}]}", false},
        {std::string("{\"data\":[]}\0", 12), false},
        {R"({"meta":)" + deep + "}", false},
        {R"({"data":[]} x)", false},
        {R"({"data":[]},)", false},
        {R"({"data":[{"id":"1"}])", false},
        {R"({"data":[{"id":"1"})", false},
        {R"({"data":[{"id":"1)", false},
        {R"({"data":[{"id":"1",}]})", false},
        {R"({"data":[{"id":"1"},]})", false},
        {R"({"data":[{"id" "1"}]})", false},
        {R"({"a":tru})", false},
        {R"({"a":nul})", false},
        {R"({"a":nullx})", false},
        {R"({"a":-0.0})", false},
        {R"({"a":1e5})", false},
        {R"({"a":'x'})", false},
        {R"({,})", false},
        {R"({"a"})", false},
        {"[]", false},
        {R"("x")", false},
        {"", false},
        {" ", false},
    };
}

TEST(AbPageScan, TakesTheUsualPageAndDeclinesTheRest) {
    for (const auto& c : scanCases()) {
        PeerList list(1);
        list[0].id = "before";
        const bool taken = peer_scan::scanPage(c.body, list).has_value();
        EXPECT_EQ(taken, c.taken) << c.body;
        if (!taken) {
            EXPECT_EQ(list.size(), 1u) << c.body;
        }
        for (int status : {200, 500}) EXPECT_EQ(describe(jsonDecodePeerPage, c.body, status), describe(treePage, c.body, status)) << status << " " << c.body;
    }
}

// A page is judged before its records are read: the check takes what the
// scan takes, with the same "error" and "total", and keeps nothing.
TEST(AbPageScan, TheCheckDecidesAsTheScan) {
    for (const auto& c : scanCases()) {
        PeerList list;
        const auto scanned = peer_scan::scanPage(c.body, list);
        const auto checked = peer_scan::checkPage(c.body);
        ASSERT_EQ(checked.has_value(), scanned.has_value()) << c.body;
        if (!checked) continue;
        EXPECT_EQ(checked->error, scanned->error) << c.body;
        EXPECT_EQ(checked->total, scanned->total) << c.body;
        EXPECT_FALSE(checked->peerError) << c.body;
    }
}

// One tag list decoded for many peers: each peer holds its own equal copy,
// and a list of other bytes (spacing, an escape, an extra name) is its own.
TEST(AbPageScan, PeersWithTheSameTagsHoldTheirOwnLists) {
    const std::string body = R"({"data":[{"id":"1","tags":["a","b"]},{"id":"2","tags":[ "a","b" ]},{"id":"3","tags":["a","b"]},)"
                             R"({"id":"4","tags":["b"]},{"id":"5","tags":["\u0061","b"]},{"id":"6","tags":["a","b","c"]},{"id":"7"},{"id":"8","tags":["a","b"]}]})";
    PeerList list;
    ASSERT_TRUE(peer_scan::scanPage(body, list).has_value());
    ASSERT_EQ(list.size(), 8u);
    const json ab = json::array({"a", "b"});
    const json expected[] = {ab, ab, ab, json::array({"b"}), ab, json::array({"a", "b", "c"}), json::array(), ab};
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].tags, expected[i]) << list[i].id;
    list[0].tags.push_back("mine");
    list[0].tags[0] = "changed";
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i].tags, expected[i]) << list[i].id;
}

struct AbCacheReader : ::testing::Test {
    app::testing::AccountEngine e;
    std::shared_ptr<app::testing::FakeDialogCore> dialogs = std::make_shared<app::testing::FakeDialogCore>();
    UserModel user{e.context(), nullptr};
    AbModel ab{e.context(), user};
    std::string digest;

    AbCacheReader() {
        e.context().registry().put<DialogCore>(dialogs, {}, true);
        e.core->local["access_token"] = "tok-1";
        user.userName.set("ann");
        digest = json::parse(abCacheText({}, "", "tok-1"))["access_token"].get<std::string>();
    }

    // The books a fresh model rebuilds from the text, the cache's log lines
    // and the peer-update calls.
    std::string load(const std::string& text) {
        e.core->abCache = text;
        AbModel fresh{e.context(), user};
        int updates = 0;
        fresh.addPeerUpdateListener("count", [&] { ++updates; });
        auto logged = e.engine.process->log.size();
        auto r = ui_engine::spawn(fresh.loadCache());
        e.run();
        EXPECT_TRUE(*r);
        std::string out;
        for (const auto& [name, book] : fresh.addressbooks.get()) {
            auto* paged = dynamic_cast<const Ab*>(book.get());
            out += "book " + name + (paged ? " guid " + paged->sharedProfile().guid : std::string(" legacy")) + "\n";
            out += "tags " + json(book->tags.get()).dump() + "\n";
            for (const auto& p : *book->peers) out += p.toJson().dump() + "\n";
            for (const auto& [tag, colour] : book->tagColors.get()) out += "colour " + tag + " " + std::to_string(colour) + "\n";
        }
        for (auto i = logged; i < e.engine.process->log.size(); ++i) {
            const auto& line = e.engine.process->log[i];
            if (line.find("load ab cache") != std::string::npos) out += "log " + line.substr(line.find("load ab cache")) + "\n";
        }
        return out + "updates " + std::to_string(updates);
    }

    // The same as the tree reader made it: the text parsed whole, then each
    // entry and record.
    std::string treeLoad(const std::string& text) {
        auto cache = json::parse(text, nullptr, false);
        if (cache.is_discarded()) return std::string("log load ab cache: the cache ") + (text.empty() ? "is empty" : "is not JSON") + "\nupdates 0";
        auto stored = cache.is_object() ? cache.find("access_token") : cache.end();
        if (!cache.is_object() || stored == cache.end() || !stored->is_string() || *stored != digest) return "updates 0";
        auto entries = cache.find("ab_entries");
        if (entries == cache.end() || !entries->is_array()) return "updates 0";
        std::vector<std::pair<std::string, std::string>> books;  // insertion-ordered, a repeated name replaced in place
        std::string logs;
        for (const auto& entry : *entries) {
            if (!entry.is_object()) continue;
            auto name = entry.find("name");
            auto guid = entry.find("guid");
            bool legacy = name != entry.end() && *name == kLegacyAbName;
            if (!legacy && (name == entry.end() || !name->is_string() || guid == entry.end() || !guid->is_string())) continue;
            std::string out = "book " + name->get<std::string>() + (legacy ? std::string(" legacy") : " guid " + guid->get<std::string>()) + "\n";
            std::vector<std::string> tags;
            if (auto t = entry.find("tags"); t != entry.end() && t->is_array())
                for (const auto& x : *t) tags.push_back(x.is_string() ? x.get<std::string>() : x.dump());
            out += "tags " + json(tags).dump() + "\n";
            if (auto p = entry.find("peers"); p != entry.end() && p->is_array()) {
                for (const auto& record : *p) {
                    if (!record.is_object()) continue;
                    if (auto peer = Peer::fromJson(record)) out += peer->toJson().dump() + "\n";
                    else logs += "log load ab cache: " + peer.error() + "\n";
                }
            }
            if (auto c = entry.find("tag_colors"); c != entry.end() && c->is_string()) {
                auto colours = ordered::parse(c->get<std::string>(), nullptr, false);
                if (colours.is_object())
                    for (const auto& [tag, v] : colours.items())
                        if (v.is_number_integer()) out += "colour " + tag + " " + std::to_string(v.get<std::uint32_t>()) + "\n";
            }
            auto at = std::find_if(books.begin(), books.end(), [&](const auto& b) { return b.first == name->get<std::string>(); });
            if (at != books.end()) at->second = out;
            else books.emplace_back(name->get<std::string>(), out);
        }
        std::string out;
        for (const auto& [name, book] : books) out += book;
        return out + logs + "updates " + (entries->empty() ? "0" : "1");
    }
};

TEST_F(AbCacheReader, ReadsEveryCacheAsTheTreeReaderDid) {
    auto personal = std::make_shared<Ab>(e.context(), ab, AbProfile{"P", kPersonalAbName, "ann", "", nullptr, 1}, true);
    Peer odd;
    odd.id = "1\\2\"3";
    odd.username = "tab\there\x01";
    odd.hostname = "h\xc3\xa9te \xf0\x9f\x98\x80";
    odd.hash = "h1";
    odd.tags = json::array({"work", 7, json{{"b", 1}}});
    Peer plain;
    plain.id = "2";
    personal->setPeers({odd, plain});
    personal->tags.set({"work", "lab"});
    personal->tagColors.set({{"work", 1u}, {"lab", 4278190335u}});
    auto team = std::make_shared<Ab>(e.context(), ab, AbProfile{"T", "team", "bob", "", nullptr, 2}, false);
    team->setPeers({plain});
    auto legacy = std::make_shared<LegacyAb>(e.context(), ab);
    legacy->setPeers({odd});
    const std::string good = abCacheText({{kPersonalAbName, personal}, {"team", team}}, "team", "tok-1");
    const std::string withLegacy = abCacheText({{kLegacyAbName, legacy}}, "", "tok-1");
    const std::string token = R"("access_token":")" + digest + R"(")";
    auto cache = [&](const std::string& entries) { return "{" + token + R"(,"ab_entries":)" + entries + "}"; };

    const std::string texts[] = {
        good,
        withLegacy,
        abCacheText({{kPersonalAbName, personal}}, "", "tok-2"),
        good.substr(0, good.size() - 10),
        good + " x",
        "",
        "[" + good + "]",
        R"({"ab_entries":[]})",
        R"({"access_token":1,"ab_entries":[]})",
        R"({"access_token":"wrong",)" + token + R"(,"ab_entries":[{"guid":"G","name":"n"}]})",
        "{" + token + R"(,"access_token":"wrong","ab_entries":[{"guid":"G","name":"n"}]})",
        "{" + token + "}",
        cache("{}"),
        cache("[]"),
        cache("[1,[2],null]"),
        cache(R"([{"guid":"G","name":"n"}],"ab_entries":[{"guid":"H","name":"m"}])"),
        "{" + token + R"(,"ab_entries":[{"guid":"G","name":"n"}],"ab_entries":5})",
        cache(R"([{"name":"n"},{"guid":"G"},{"guid":"G","name":7},{"guid":5,"name":"n"},{"name":")" + kLegacyAbName + R"("}])"),
        cache(R"([{"guid":"G","name":"n","tags":["a"]},{"guid":"H","name":"n","tags":["b"]}])"),
        cache(R"([{"guid":"G","name":"n","name":"m","guid":"H","extra":{"name":"x","peers":[{"id":"9"}]}}])"),
        cache(R"([{"guid":"G","name":"n","tags":"a"},{"guid":"H","name":"m","tags":["a",1,null,{"z":[1]}],"tags":["b"]}])"),
        cache(R"([{"guid":"G","name":"n","peers":{"id":"1"}},{"guid":"H","name":"m","peers":[{"id":"1"},5,[{"id":"x"}],{"id":2},{"tags":"t"},{"id":"3","tags":["q"]}]}])"),
        cache(R"([{"guid":"G","name":"n","peers":[{"id":"1"}],"peers":[{"id":"2"},{"id":false}]}])"),
        cache(R"([{"guid":"G","name":"n","peers":[{"id":"1"}],"peers":null}])"),
        cache(R"([{"guid":"G","name":"n","tag_colors":{"a":1}},{"guid":"H","name":"m","tag_colors":"nope"}])"),
        cache(R"([{"guid":"G","name":"n","tag_colors":"{\"a\":1,\"b\":\"x\",\"c\":-1,\"a\":2,\"d\":1.5}"}])"),
        cache(R"([{"guid":"G","name":"n","peers":[{"id":"1","same_server":true,"note":"m","forceAlwaysRelay":"true","loginName":"l"}]}])"),
    };
    for (const auto& text : texts) EXPECT_EQ(load(text), treeLoad(text)) << text;
}

}  // namespace
