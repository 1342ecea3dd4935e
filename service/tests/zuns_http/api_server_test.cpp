/*
 * Checks how the API server's address is worked out from the options and how a POST travels to it.
 * The request normally goes out over HTTP, and when that fails at the self-hosted server it is
 * sent again through the rendezvous server's TCP connection. An HTTP fixture and a scripted
 * rendezvous server play the two ends, and their connection counts show which route was taken.
 * Options and built-in settings are shared by the whole process, so the table tests reset the
 * settings before setting up a row.
 */
#include "common/api_server.h"

#include <gtest/gtest.h>

#include "common/url_for_log.h"
#include "config/options.h"
#include "config/server_settings.h"
#include "config/settings.h"
#include "fixtures/rendezvous_server.h"
#include "log/log.h"
#include "test_support.h"
#include "ui_interface/ui_interface.h"

namespace {

namespace common = kestrova::common;
namespace protos = zun_common::protos;
using fixture::RendezvousScript;
using fixture::RendezvousServer;
using kestrova::testkit::HttpFixture;
using zun_common::config::SettingsTable;
using zun_common::log::Capture;
using zun_common::log::Level;

class ApiServer : public http_test::HttpSandbox {
protected:
    // A self-hosted API server (the HTTP fixture) beside a rendezvous server.
    void self_hosted(const HttpFixture& api, const RendezvousServer& rendezvous) {
        zun_common::config::set_option("api-server", api.url());
        zun_common::config::set_option("custom-rendezvous-server", rendezvous.address());
        zun_common::config::set_option("key", rendezvous.signing_key_base64());
    }
    // The status stays 200 even when an error text is given, so a failure reported through this
    // reply rests on the error field alone.
    static protos::HttpProxyResponse reply(std::string body, std::string error = "") {
        protos::HttpProxyResponse r;
        r.status = 200;
        r.body = protos::Bytes(body.begin(), body.end());
        r.error = std::move(error);
        return r;
    }
};

TEST_F(ApiServer, TheAddressIsDerivedFromTheOptions) {
    struct Case {
        std::string api, custom;
        std::vector<std::pair<std::string, std::string>> builtin;
        std::string expected;
    };
    // Without an API option the port is the rendezvous port minus two: 30000 gives 29998, and no
    // port gives 21114. A bare IPv6 address gains brackets. A given API address wins over the
    // custom server, but an https one loses port 21114 unless the built-in setting allows it; http
    // keeps the port. Switching off register-device empties the result even when an address was
    // given.
    const std::vector<Case> cases{
        {"", "rs.example.net:21116", {}, "http://rs.example.net:21114"},
        {"", "rs.example.net", {}, "http://rs.example.net:21114"},
        {"", "2001:db8::1", {}, "http://[2001:db8::1]:21114"},
        {"", "rs.example.net:30000", {}, "http://rs.example.net:29998"},
        {"https://api.example.net:21114/", "", {}, "https://api.example.net"},
        {"https://api.example.net:21114/", "", {{"allow-https-21114", "Y"}}, "https://api.example.net:21114"},
        {"http://api.example.net:21114", "rs.example.net", {}, "http://api.example.net:21114"},
        {"", "", {}, "https://admin.kestrova.example"},
        {"https://api.example.net", "", {{"register-device", "N"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.api + " | " + c.custom);
        // Drops the built-in settings of the row before, or allow-https-21114 and register-device
        // would carry over into later rows.
        zun_common::config::testing::reset_settings();
        for (const auto& [k, v] : c.builtin) zun_common::config::put_setting(SettingsTable::builtin_settings, k, v);
        EXPECT_EQ(common::get_api_server(c.api, c.custom), c.expected);
    }
}

// Without a custom server the process-wide fallback rendezvous server stands
// in, and the API server beside it is derived from it.
TEST_F(ApiServer, TheFallbackRendezvousServerStandsInForAnEmptyCustomOne) {
    zun_common::config::set_rendezvous_fallback("rs.fallback.net:21116");
    EXPECT_EQ(common::get_custom_rendezvous_server(""), "rs.fallback.net:21116");
    // A custom server that is given takes precedence, so the fallback counts just for the empty
    // string.
    EXPECT_EQ(common::get_custom_rendezvous_server("rs.example.net"), "rs.example.net");
    EXPECT_EQ(common::get_api_server("", ""), "http://rs.fallback.net:21114");
    EXPECT_EQ(common::get_api_server("", "rs.example.net"), "http://rs.example.net:21114");
    // With the fallback gone and both arguments empty, the answer returns to the default address,
    // which shows that the earlier result was not kept.
    zun_common::config::set_rendezvous_fallback("");
    EXPECT_EQ(common::get_custom_rendezvous_server(""), "");
    EXPECT_EQ(common::get_api_server("", ""), "https://admin.kestrova.example");
}

TEST_F(ApiServer, OnlyTheSelfHostedServersHostCounts) {
    struct Case {
        std::string api, url;
        bool register_disabled;
        bool expected;
    };
    // Hosts are compared without regard to case, scheme or port, so the first row matches although
    // all three differ. The maker's own host gives false even when it is the configured one, and
    // so do an empty option, an unparsable URL and a build with register-device off. The
    // byte-escaped literal is split before "example" because a hex escape swallows the hex digits
    // after it, and "e" is one.
    const std::vector<Case> cases{
        {"http://API.example.net:1", "https://api.example.net/x", false, true},
        {"http://api.example.net", "http://other.example.net/x", false, false},
        {"https://api.kestrova.example", "https://api.kestrova.example/x", false, false},
        {"", "https://admin.kestrova.example/x", false, false},
        {"http://api.example.net", "http://api.example.net/x", true, false},
        {"http://api.example.net", "not a url", false, false},
        // The maker's host however it is spelt: the URL parser's host decides.
        {"https://admin.kestrova%2Eexample", "https://admin.kestrova.example/x", false, false},
        {"https://admin.kestrova%2Eexample", "https://admin.kestrova%2Eexample/x", false, false},
        {"https://admin.kestrova\xEF\xBC\x8E" "example", "https://admin.kestrova.example/x", false, false},
        {"https://ADMIN.KESTROVA.EXAMPLE./", "https://admin.kestrova.example./x", false, false},
        {"admin.kestrova.example", "https://admin.kestrova.example/x", false, false},
        {"admin.kestrova.example:21114", "http://admin.kestrova.example:21114/x", false, false},
        // A host that only holds the maker's name is someone else's.
        {"https://kestrova.example.net", "https://kestrova.example.net/x", false, true},
        {"https://notkestrova.example", "https://notkestrova.example/x", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.api + " | " + c.url);
        // The row that turns register-device off would otherwise make the last two rows, which
        // expect true, fail.
        zun_common::config::testing::reset_settings();
        if (c.register_disabled) zun_common::config::put_setting(SettingsTable::builtin_settings, "register-device", "N");
        // A changed option counts at once, without a restart.
        zun_common::config::set_option("api-server", c.api);
        EXPECT_EQ(common::is_api_server_url(c.url), c.expected);
    }
}

TEST_F(ApiServer, LogsAndTheRendezvousPathGetTheirOwnForms) {
    // Credentials, query and fragment are left out of the logged form. Port 8443 stays, while port
    // 80 goes because it is the default for http. Input that cannot be parsed is replaced by a
    // fixed text, so none of it reaches the log.
    EXPECT_EQ(common::url_for_log("https://u:p@api.example.net:8443/a/b?token=1#f"), "https://api.example.net:8443/a/b");
    EXPECT_EQ(common::url_for_log("http://[::1]:80/x"), "http://[::1]/x");
    EXPECT_EQ(common::url_for_log("nonsense"), "<invalid-url>");

    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Copies the header entries into pairs, which can be compared with an expected list in one
    // step, order included.
    auto entries = [](std::string_view header) {
        Entries out;
        for (const auto& e : common::tcp_proxy_headers(header)) out.emplace_back(e.name, e.value);
        return out;
    };
    // A JSON Content-Type is put first unless the caller's header already names one, in whatever
    // case. The header text must split at ": " into exactly two pieces; "a: b: c" gives three and
    // is dropped.
    EXPECT_EQ(entries(""), (Entries{{"Content-Type", "application/json"}}));
    EXPECT_EQ(entries("Authorization: Bearer t"),
              (Entries{{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}}));
    EXPECT_EQ(entries("content-TYPE: text/plain"), (Entries{{"content-TYPE", "text/plain"}}));
    EXPECT_EQ(entries("a: b: c"), (Entries{{"Content-Type", "application/json"}}));

    // The summary of an answer carries the status but not the body, here "x".
    EXPECT_EQ(common::result_summary(std::pair<std::uint16_t, std::string>{503, "x"}), "Ok(503)");
    EXPECT_EQ(common::result_summary(std::unexpected(std::string("boom"))), "Err(\"boom\")");
}

TEST_F(ApiServer, FallsBackOnlyOnAnErrorOrAServerErrorOfTheSelfHostedServer) {
    RendezvousScript script;
    script.http_reply = reply("{\"via\":\"rendezvous\"}");
    RendezvousServer rendezvous(script);
    HttpFixture api;
    self_hosted(api, rendezvous);
    // A 404 is a proper answer from the server and goes back to the caller; the 503 below is what
    // sets off the second route.
    api.script("/api/missing", {{404, "no such route"}});
    api.script("/api/busy", {{503, "busy"}});

    auto missing = run(common::http_request_with_fallback(api.url("/api/missing"), "{}", ""));
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(*missing, "no such route");
    EXPECT_EQ(rendezvous.record().connections, 0u);

    Capture capture;
    auto busy = run(common::http_request_with_fallback(api.url("/api/busy?x=1"), "{\"a\":1}", ""));
    ASSERT_TRUE(busy) << busy.error();
    EXPECT_EQ(*busy, "{\"via\":\"rendezvous\"}");
    // The logged URL lacks the "?x=1" that was requested, while the path handed to the rendezvous
    // server further down keeps it.
    EXPECT_TRUE(capture.contains("HTTP POST to " + api.url("/api/busy") +
                                 " failed or 5xx (result: Ok(503)), trying TCP proxy fallback"));
    const auto record = rendezvous.record();
    EXPECT_TRUE(record.secured);
    ASSERT_FALSE(record.received.empty());
    // The request is the last message the server received; earlier ones may belong to securing the
    // connection.
    const auto* request = record.received.back().get_if<protos::HttpProxyRequest>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/api/busy?x=1");
    // The empty header argument adds no entry, which leaves just the default Content-Type.
    ASSERT_EQ(request->headers.size(), 1u);
    EXPECT_EQ(request->headers[0].name, "Content-Type");
    EXPECT_EQ(std::string(request->body.begin(), request->body.end()), "{\"a\":1}");

    // A refused connection falls back too.
    std::uint16_t closed = 0;
    {
        // The fixture takes a port and gives it up at the end of the block, so a later connection
        // to that port is refused.
        HttpFixture gone;
        closed = gone.port();
    }
    // This port is not the one in the api-server option, yet the URL still counts as the
    // self-hosted server because the port plays no part in the match.
    auto refused = run(common::http_request_with_fallback(
        "http://127.0.0.1:" + std::to_string(closed) + "/api/busy", "{}", ""));
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(*refused, "{\"via\":\"rendezvous\"}");
    EXPECT_EQ(rendezvous.record().connections, 2u);

    // Not the configured server, or WebSocket on: the 503 body is the answer.
    HttpFixture other;
    other.script("/api/busy", {{503, "elsewhere"}});
    // "localhost" reaches the same machine but is a different host name from the configured one,
    // so this URL is not taken for the self-hosted server.
    const std::string other_url = "http://localhost:" + std::to_string(other.port()) + "/api/busy";
    EXPECT_EQ(run(common::http_request_with_fallback(other_url, "{}", "")).value_or(""), "elsewhere");
    zun_common::config::set_option("allow-websocket", "Y");
    EXPECT_EQ(run(common::http_request_with_fallback(api.url("/api/busy"), "{}", "")).value_or(""), "busy");
    // The count is still the two from the busy and the refused request, so neither of the last two
    // calls tried the rendezvous server.
    EXPECT_EQ(rendezvous.record().connections, 2u);
}

TEST_F(ApiServer, TheRendezvousPathReportsWhatWentWrong) {
    struct Case {
        const char* name;
        RendezvousScript::HttpAnswer answer;
        std::string error_text;
        std::string expected;
    };
    // The error text matters for the Reply row alone; in the others the scripted reply does not
    // reach the client as a proxy response.
    const std::vector<Case> cases{
        {"another message", RendezvousScript::HttpAnswer::WrongMember, "", "Unexpected response from TCP proxy"},
        {"the server's error", RendezvousScript::HttpAnswer::Reply, "upstream down", "TCP proxy error: upstream down"},
        {"closed", RendezvousScript::HttpAnswer::Close, "", "TCP proxy connection closed without response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RendezvousScript script;
        script.http_answer = c.answer;
        script.http_reply = reply("unused", c.error_text);
        RendezvousServer rendezvous(script);
        HttpFixture api;
        api.script("/api/busy", {{503, "busy"}});
        self_hosted(api, rendezvous);
        // Called directly, the rendezvous route hands its own error to the caller.
        auto direct = run(common::post_via_tcp_proxy(api.url("/api/busy"), "{}", ""));
        ASSERT_FALSE(direct);
        EXPECT_EQ(direct.error(), c.expected);

        // Through the fallback the caller sees the HTTP answer instead.
        Capture capture;
        auto fallback = run(common::http_request_with_fallback(api.url("/api/busy"), "{}", ""));
        ASSERT_TRUE(fallback);
        // The 503 body from the first route is kept while the second is tried, so a failed
        // fallback costs the caller nothing and shows up in the log only.
        EXPECT_EQ(*fallback, "busy");
        EXPECT_TRUE(capture.contains("TCP proxy fallback also failed: " + c.expected));
    }
}

TEST_F(ApiServer, TheBuildCanSendApiRequestsOverTheRendezvousConnectionFirst) {
    RendezvousScript script;
    script.http_reply = reply("raw");
    RendezvousServer rendezvous(script);
    HttpFixture api;
    self_hosted(api, rendezvous);
    zun_common::config::put_setting(SettingsTable::builtin_settings, "use-raw-tcp-for-api", "Y");
    auto answer = run(common::http_request_with_fallback(api.url("/api/x"), "{}", ""));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "raw");
    // No connection at all means that HTTP was not tried first and then given up; the setting
    // swaps the order of the routes.
    EXPECT_EQ(api.connections(), 0);
}

}  // namespace
