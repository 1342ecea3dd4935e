/*
 * Drives the HTTP client against local servers and proxies to pin down which connections it makes
 * and what it reports. For https the client tries the portable TLS back end and then the native
 * one, going on without certificate checks only where an option allows it, and remembers the
 * combination that worked. The tests count connections as well as requests, because a refused
 * handshake never becomes a request. Later tests cover proxies, body handling, time limits, error
 * kinds, log throttling and the connect-to map. The TLS cache, proxy and options are process-wide,
 * so the order in which a test sets them before a call matters.
 */
#include "zuns_http/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/http_post.h"
#include "config/options.h"
#include "config/server_settings.h"
#include "log/log.h"
#include "proxy/proxy_fixtures.h"
#include "security/platform_tls.h"
#include "test_support.h"
#include "testkit/virtual_clock.h"
#include "tls/tls_cache.h"

namespace {

using namespace std::chrono_literals;
namespace hc = kestrova::zuns_http::http_client;
namespace common = kestrova::common;
using hc::TlsType;
using kestrova::testkit::HttpFixture;
using macos_standin::security::PlatformTlsError;
using zun_common::log::Capture;
using zun_common::log::Level;

class HttpClient : public http_test::HttpSandbox {
protected:
    static hc::Request get(std::string url) {
        hc::Request request;
        request.url = std::move(url);
        return request;
    }
    // The fixture accepts on its own thread, maybe just after a refused handshake returned here.
    static int connections(const HttpFixture& server, int expected) {
        // Waits at most 100 * 5 ms, half a second, and stops as soon as the expected number is
        // reached. The real count is returned, so a shortfall still fails in the caller's
        // comparison.
        for (int i = 0; i < 100 && server.connections() < expected; ++i) std::this_thread::sleep_for(5ms);
        return server.connections();
    }
    static std::size_t count_with(const std::vector<std::string>& lines, std::string_view part) {
        return static_cast<std::size_t>(
            std::ranges::count_if(lines, [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

// --- the HEAD probe and its chain ---

struct ProbeCase {
    const char* name;
    // Whether the sandbox's system roots hold the authority that signed the server's certificate.
    bool trusted;
    bool insecure_allowed;
    // A handshake failure to inject into the native back end; empty means it behaves normally.
    std::optional<PlatformTlsError> platform_failure;
    // Answers given in turn to the requests that arrive, the last one repeating. A handshake
    // refused by the client uses up none of them.
    std::vector<HttpFixture::Response> script;
    int attempts;
    // Empty means that nothing may be left in the cache, and then the accept-invalid field below
    // is not looked at.
    std::optional<TlsType> remembered;
    bool remembered_accept_invalid;
};

TEST_F(HttpClient, TheProbeWalksTheChainAndRemembersOnlyWhatWorked) {
    const HttpFixture::Response ok{200, ""};
    HttpFixture::Response close_at_once;
    close_at_once.close = true;
    // In the four-attempt row the certificate is untrusted and the option is on. Portable with
    // checks fails on the certificate, portable without checks gets through but is dropped by the
    // first scripted answer, native with checks fails on the certificate again, and native without
    // checks receives the 200. The last row shows the contrast: the certificate is good and the
    // connection is dropped, so the client moves from portable to native with the checks on,
    // although the option would allow lifting them.
    const std::vector<ProbeCase> cases{
        {"trusted: one attempt", true, false, std::nullopt, {ok}, 1, TlsType::Portable, false},
        {"untrusted, checks stay on: portable then native", false, false, std::nullopt, {ok}, 2, std::nullopt, false},
        {"untrusted, allowed: portable without checks", false, true, std::nullopt, {ok}, 2, TlsType::Portable, true},
        {"four attempts", false, true, std::nullopt, {close_at_once, ok}, 4, TlsType::Platform, true},
        {"native back end's injected certificate failure", false, false, PlatformTlsError{"injected refusal", true},
         {ok}, 2, std::nullopt, false},
        {"a dropped connection never switches checks off", true, true, std::nullopt, {close_at_once}, 2,
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A choice remembered from an earlier row would shorten the chain and spoil the count.
        zun_common::tls::reset_tls_cache();
        // The untrusted rows still get a valid root certificate, just from another authority, so
        // the handshake fails for lack of trust and not because the roots are empty.
        testkit::tls::write_system_roots(root(), c.trusted ? authority_->certificate_pem()
                                                           : testkit::tls::TestAuthority("Other CA").certificate_pem());
        zun_common::config::set_option("allow-insecure-tls-fallback", c.insecure_allowed ? "Y" : "");
        // Runs for rows without a failure too, since passing the empty value clears what the row
        // before injected.
        macos_standin::security::testing::fail_handshakes(c.platform_failure);
        auto server = https_fixture();
        server->script("/probe", c.script);
        const std::string url = server->url("/probe");
        Capture capture;
        const auto accept = zun_common::tls::get_cached_tls_accept_invalid_cert(url);
        // The false after the TLS type says that the type is a first guess and not a cached
        // choice, which is what makes the client probe. The accept values are empty here because
        // the cache was just reset.
        hc::create_client_with_tls_fallback(url, url, TlsType::Portable, false, accept, accept);
        EXPECT_EQ(connections(*server, c.attempts), c.attempts);
        EXPECT_EQ(zun_common::tls::get_cached_tls_type(url), c.remembered);
        if (c.remembered) {
            EXPECT_EQ(zun_common::tls::get_cached_tls_accept_invalid_cert(url), c.remembered_accept_invalid);
        }
        // The four-attempt row is passed over, because there both back ends go on without checks.
        // In the other rows the warning is due once if the certificate is untrusted and the option
        // is on, and otherwise not at all.
        if (!c.insecure_allowed || c.script.size() == 1) {
            const auto warnings = capture.messages(Level::warn);
            EXPECT_EQ(count_with(warnings, "trying accept invalid cert"), c.insecure_allowed && !c.trusted ? 1u : 0u);
        }
        if (c.platform_failure) {
            EXPECT_TRUE(capture.contains("injected refusal"));
        }
        for (const auto& r : server->requests()) EXPECT_EQ(r.method, "HEAD");
    }
}

TEST_F(HttpClient, ACachedChoiceIsUsedWithoutAProbe) {
    auto server = https_fixture();
    const std::string url = server->url("/probe");
    // With the flag set to true the given type is taken as already proven, so building the client
    // opens no connection.
    auto client = hc::create_client_with_tls_fallback(url, url, TlsType::Platform, true, false, false);
    EXPECT_EQ(server->connections(), 0);
    EXPECT_EQ(hc::facts(client.settings()).tls, TlsType::Platform);
}

// --- JSON POSTs and their chain ---

TEST_F(HttpClient, PostsMakeOneTwoOrFourAttempts) {
    HttpFixture::Response close_at_once;
    close_at_once.close = true;
    {
        SCOPED_TRACE("a cached host: one attempt");
        trust_test_ca();
        auto server = https_fixture();
        server->script("/api/x", {{503, "busy"}});
        // The entry is stored under the server's base URL and found for "/api/x", so the path has
        // no part in the lookup.
        zun_common::tls::upsert_tls_cache(server->url(), TlsType::Portable, false);
        auto answer = run(common::post_request(server->url("/api/x"), "{}", ""));
        ASSERT_TRUE(answer) << answer.error();
        // A 503 is a complete answer and comes back as a value; the chain moves on for failed
        // transfers, not for bad statuses.
        EXPECT_EQ(answer->first, 503);
        EXPECT_EQ(answer->second, "busy");
        EXPECT_EQ(server->connections(), 1);
    }
    {
        SCOPED_TRACE("untrusted without the option: two attempts, both verifying");
        // These roots stay in place for the next block as well, which relies on the certificate
        // still being untrusted.
        testkit::tls::write_system_roots(root(), testkit::tls::TestAuthority("Other CA").certificate_pem());
        zun_common::tls::reset_tls_cache();
        auto server = https_fixture();
        auto answer = run(common::post_request(server->url("/api/x"), "{}", ""));
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().find("certificate"), std::string::npos) << answer.error();
        EXPECT_EQ(connections(*server, 2), 2);
        // Neither attempt succeeded, so nothing may be remembered. The next block needs this too,
        // as it does not reset the cache itself.
        EXPECT_FALSE(zun_common::tls::get_cached_tls_type(server->url()));
    }
    {
        SCOPED_TRACE("with the option: four attempts");
        allow_insecure_fallback();
        auto server = https_fixture();
        // The dropped connection is met by the portable attempt without checks and the 200 by the
        // native one without checks; the two verifying attempts end in the handshake before any
        // request is sent.
        server->script("/api/x", {close_at_once, {200, "{\"ok\":1}"}});
        auto answer = run(common::post_request(server->url("/api/x"), "{}", ""));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->second, "{\"ok\":1}");
        EXPECT_EQ(connections(*server, 4), 4);
        EXPECT_EQ(zun_common::tls::get_cached_tls_type(server->url()), TlsType::Platform);
        EXPECT_EQ(zun_common::tls::get_cached_tls_accept_invalid_cert(server->url()), true);
    }
}

TEST_F(HttpClient, APlainUrlIsOnePlainAttemptAndNothingIsRemembered) {
    HttpFixture server;
    server.script("/api/x", {{500, "down"}});
    auto answer = run(common::post_request(server.url("/api/x"), "{\"a\":1}", ""));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->first, 500);
    EXPECT_EQ(server.connections(), 1);
    // Asks under an https address with the same host and port, where a later secure request would
    // look for a remembered choice.
    EXPECT_FALSE(zun_common::tls::get_cached_tls_type("https://127.0.0.1:" + std::to_string(server.port())));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "{\"a\":1}");
    EXPECT_EQ(requests[0].headers.at("Content-Type"), "application/json");
}

TEST_F(HttpClient, AHeaderIsSentOnlyWhenItSplitsIntoTwoPieces) {
    HttpFixture server;
    // The text is split at ": " and must give exactly two pieces. "X-Key: v: w" gives three and
    // "X-Key:v" gives one, so both headers are dropped, yet their requests are still sent.
    for (const std::string header : {"X-Key: v", "X-Key: v: w", "X-Key:v"}) {
        run(common::post_request(server.url("/h"), "{}", header));
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].headers.at("X-Key"), "v");
    EXPECT_FALSE(requests[1].headers.contains("X-Key"));
    EXPECT_FALSE(requests[2].headers.contains("X-Key"));
}

// --- proxies ---

struct ProxyCase {
    const char* name;
    // Becomes the front of the configured proxy address and also decides which fixture is started.
    std::string scheme;
    bool credentials;
};

TEST_F(HttpClient, RequestsGoThroughTheConfiguredProxyWithItsCredentials) {
    trust_test_ca();
    auto server = https_fixture();
    server->script("/p", {{200, "through"}});
    const std::vector<ProxyCase> cases{
        {"HTTP", "http", false}, {"HTTP with credentials", "http", true},   {"HTTPS", "https", false},
        {"HTTPS with credentials", "https", true}, {"SOCKS5", "socks5", false}, {"SOCKS5 with credentials", "socks5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One of the two is filled in each round, and the checks after the request use that to
        // tell the kinds apart. They are declared outside the branch so that the proxy outlives
        // the request.
        std::unique_ptr<fixture::ConnectProxy> connect;
        std::unique_ptr<fixture::Socks5Server> socks;
        std::string address;
        if (c.scheme == "socks5") {
            fixture::Socks5Options options;
            if (c.credentials) options.credentials = std::pair<std::string, std::string>{"user", "s3cret"};
            socks = std::make_unique<fixture::Socks5Server>(options);
            address = socks->address();
        } else {
            // An https proxy is itself reached over TLS and shows the test server's certificate,
            // which the client accepts because the test authority was put into the roots above.
            connect = std::make_unique<fixture::ConnectProxy>(
                fixture::ConnectScript{}, c.scheme == "https" ? std::optional(*leaf_) : std::nullopt);
            address = connect->address();
        }
        // Despite its name this setting holds HTTP and HTTPS proxies too; the scheme in the
        // address tells them apart.
        zun_common::config::set_socks(zun_common::config::Socks5Server{
            c.scheme + "://" + address, c.credentials ? "user" : "", c.credentials ? "s3cret" : ""});
        Capture capture;
        auto answer = hc::create_http_client(TlsType::Portable, false).send(get(server->url("/p")));
        ASSERT_TRUE(answer) << answer.error().debug();
        EXPECT_EQ(answer->body, "through");
        if (connect) {
            ASSERT_EQ(connect->requests().size(), 1u);
            // The Basic scheme sends user and password joined by a colon and Base64-encoded. The
            // comparison works in both directions: the header must be present with credentials and
            // absent without.
            const bool sent = connect->requests()[0].find("Proxy-Authorization: Basic dXNlcjpzM2NyZXQ=") != std::string::npos;
            EXPECT_EQ(sent, c.credentials);
        } else {
            EXPECT_EQ(socks->logins().size(), c.credentials ? 1u : 0u);
            EXPECT_EQ(socks->requests().size(), 1u);
        }
        EXPECT_FALSE(capture.contains("s3cret"));
    }
}

TEST_F(HttpClient, AProxyWithAUserNameButNoPasswordGetsNoCredentials) {
    HttpFixture server;
    fixture::ConnectProxy proxy;
    trust_test_ca();
    auto target = https_fixture();
    // The user name alone is not enough: the request still goes through the proxy, but the
    // authorization header is left out.
    zun_common::config::set_socks(zun_common::config::Socks5Server{"http://" + proxy.address(), "user", ""});
    auto answer = hc::create_http_client(TlsType::Portable, false).send(get(target->url("/")));
    ASSERT_TRUE(answer) << answer.error().debug();
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].find("Proxy-Authorization"), std::string::npos);
}

TEST_F(HttpClient, TheEnvironmentsProxyIsIgnored) {
    // libcurl reads these variables by itself when no proxy is set on a transfer. If they were
    // honoured, the request would go to port 9 and not reach the fixture.
    testkit::ScopedEnv http_proxy("http_proxy", "http://127.0.0.1:9");
    testkit::ScopedEnv all_proxy("ALL_PROXY", "socks5://127.0.0.1:9");
    HttpFixture server;
    server.script("/direct", {{200, "direct"}});
    auto answer = hc::create_http_client(TlsType::Plain, false).send(get(server.url("/direct")));
    ASSERT_TRUE(answer) << answer.error().debug();
    EXPECT_EQ(answer->body, "direct");
}

TEST_F(HttpClient, ABrokenProxyIsNeverBypassed) {
    HttpFixture server;
    // The first address has a scheme that is not supported as a proxy, the second an IPv6 bracket
    // that is never closed.
    for (const std::string proxy : {"ftp://127.0.0.1:21", "http://user:pa55word@[::1"}) {
        SCOPED_TRACE(proxy);
        zun_common::config::set_socks(zun_common::config::Socks5Server{proxy, "", ""});
        Capture capture;
        auto blocking = hc::create_http_client(TlsType::Plain, false).send(get(server.url("/")));
        auto async = run(hc::create_http_client_async(TlsType::Plain, false)->send(get(server.url("/"))));
        for (const auto* outcome : {&blocking, &async}) {
            ASSERT_FALSE(*outcome);
            EXPECT_TRUE(outcome->error().message.starts_with("Failed to configure proxy: ")) << outcome->error().message;
            // An error outside the request kind stops the chain, so a bad proxy setting cannot
            // lead to a further attempt by another route.
            EXPECT_FALSE(outcome->error().is_request()) << "no other way may be tried";
        }
        // One line from the blocking client and one from the asynchronous client.
        EXPECT_EQ(count_with(capture.messages(Level::info), "Failed to configure proxy: "), 2u);
        EXPECT_FALSE(capture.contains("pa55word"));
    }
    EXPECT_EQ(server.connections(), 0);
}

// --- bodies, limits, the code table ---

TEST_F(HttpClient, ZstdBodiesAreDecodedAndLargeOnesStreamOrAreCapped) {
    HttpFixture server;
    // A run of one letter packs into far fewer than 1000 bytes, so the cap tested below can trip
    // only if it counts the decoded size.
    const std::string text(200000, 'k');
    HttpFixture::Response packed{200, text};
    packed.zstd = true;
    server.script("/z", {packed});
    auto answer = hc::create_http_client(TlsType::Plain, false).send(get(server.url("/z")));
    ASSERT_TRUE(answer) << answer.error().debug();
    EXPECT_EQ(answer->body, text);
    EXPECT_NE(server.requests()[0].headers.at("Accept-Encoding").find("zstd"), std::string::npos);

    std::string streamed;
    auto to_sink = get(server.url("/z"));
    // Receives the decoded body piece by piece; with a sink set, the answer's own body stays
    // empty.
    to_sink.sink = [&](std::span<const char> piece) {
        streamed.append(piece.data(), piece.size());
        return true;
    };
    auto sunk = hc::create_http_client(TlsType::Plain, false).send(std::move(to_sink));
    ASSERT_TRUE(sunk);
    EXPECT_EQ(streamed, text);
    EXPECT_TRUE(sunk->body.empty());

    auto capped = get(server.url("/z"));
    capped.max_body = 1000;
    auto refused = hc::create_http_client(TlsType::Plain, false).send(std::move(capped));
    ASSERT_FALSE(refused);
    // Too large a body is not of the request kind: the server was reached and did answer, so
    // another TLS back end would not help.
    EXPECT_FALSE(refused.error().is_request());
    EXPECT_NE(refused.error().message.find("exceeds 1000 bytes"), std::string::npos);
}

TEST_F(HttpClient, TimeLimitsAndTheStallLimitEndARequest) {
    HttpFixture server;
    HttpFixture::Response slow{200, "late"};
    // Longer than the limits below, so a request that ends early was ended by its limit and not by
    // the answer.
    slow.delay = 3000ms;
    server.script("/slow", {slow});

    auto limited = get(server.url("/slow"));
    limited.timeout = 300ms;
    auto timed_out = hc::create_http_client(TlsType::Plain, false).send(std::move(limited));
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().failure, hc::RequestFailure::TimedOut);
    EXPECT_TRUE(timed_out.error().is_request());

    auto stalled = get(server.url("/slow"));
    // Unlike the total time limit, this one ends a transfer in which no data moves; libcurl
    // reports both with the same code.
    stalled.stall_limit = 1s;
    const auto start = std::chrono::steady_clock::now();
    auto stall = hc::create_http_client(TlsType::Plain, false).send(std::move(stalled));
    ASSERT_FALSE(stall);
    EXPECT_EQ(stall.error().curl_code, CURLE_OPERATION_TIMEDOUT);
    // The bound lies just under the server's delay of 3000 ms, which leaves a slow machine plenty
    // of room beyond the one-second limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2900ms);

    // The asynchronous client: a time limit of the caller removes the transfer at once.
    auto cancelled = run(common::with_timeout(200ms, hc::create_http_client_async(TlsType::Plain, false)->send(
                                                         get(server.url("/slow")))));
    EXPECT_FALSE(cancelled);
    // Checked right after the time limit struck, while the server is still holding back its
    // answer, so a transfer left to run on would be counted.
    EXPECT_EQ(hc::testing::live_async_transfers(), 0u);
}

TEST_F(HttpClient, TheCurlCodeTableSortsCodesIntoTheRequestKind) {
    // Failures to reach a server, to agree on TLS or to get any answer are given a kind. None is
    // for cases where another attempt over a different back end would end the same way, such as a
    // malformed URL or too many redirects.
    const std::vector<std::pair<int, hc::RequestFailure>> rows{
        {CURLE_COULDNT_RESOLVE_HOST, hc::RequestFailure::Resolve}, {CURLE_COULDNT_RESOLVE_PROXY, hc::RequestFailure::Resolve},
        {CURLE_COULDNT_CONNECT, hc::RequestFailure::Connect},      {CURLE_PROXY, hc::RequestFailure::Proxy},
        {CURLE_PEER_FAILED_VERIFICATION, hc::RequestFailure::Tls}, {CURLE_SSL_CONNECT_ERROR, hc::RequestFailure::Tls},
        {CURLE_OPERATION_TIMEDOUT, hc::RequestFailure::TimedOut},  {CURLE_SEND_ERROR, hc::RequestFailure::Send},
        {CURLE_GOT_NOTHING, hc::RequestFailure::Send},             {CURLE_TOO_MANY_REDIRECTS, hc::RequestFailure::None},
        {CURLE_BAD_CONTENT_ENCODING, hc::RequestFailure::None},    {CURLE_WRITE_ERROR, hc::RequestFailure::None},
        {CURLE_URL_MALFORMAT, hc::RequestFailure::None},
    };
    for (const auto& [code, failure] : rows) EXPECT_EQ(hc::request_failure(code), failure) << code;

    // A refused connection is of the request kind, and the error names no secret.
    std::uint16_t closed = 0;
    {
        HttpFixture gone;
        closed = gone.port();
    }
    auto refused = hc::create_http_client(TlsType::Plain, false)
                       .send(get("http://user:pw@127.0.0.1:" + std::to_string(closed) + "/a?token=t"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().failure, hc::RequestFailure::Connect);
    // The URL in the error has lost its user, password and query but keeps the port and path, so
    // it still shows which request failed.
    EXPECT_EQ(refused.error().url, "http://127.0.0.1:" + std::to_string(closed) + "/a");
    EXPECT_EQ(refused.error().debug().find("pw"), std::string::npos);
}

TEST_F(HttpClient, HeartbeatWarningsAreWrittenOncePerTenMinutesWithTheirCount) {
    // Time moves only when the test advances it, so the ten-minute window can be crossed without
    // waiting.
    testkit::VirtualClock clock;
    common::set_http_log_clock(&clock);
    std::uint16_t closed = 0;
    {
        HttpFixture gone;
        closed = gone.port();
    }
    const std::string base = "https://127.0.0.1:" + std::to_string(closed);
    Capture capture;
    auto post = [&](const std::string& path) {
        return run(common::post_json_request(base + path, "{}", "", base, std::nullopt, false, false));
    };
    post("/api/heartbeat");
    post("/api/heartbeat");
    // One second past the ten minutes. The first heartbeat was logged and the second held back, so
    // the third is logged with "(x2)", counting itself and the one before it.
    clock.advance(601s);
    post("/api/heartbeat");
    post("/api/other");
    post("/api/other");
    const auto warnings = capture.messages(Level::warn, common::kCommonTarget);
    std::vector<std::string> heartbeat, other;
    // Sorts the warnings by path, since other paths are not throttled and their two posts must
    // give two lines.
    for (const auto& w : warnings) (w.find("/api/heartbeat") != std::string::npos ? heartbeat : other).push_back(w);
    ASSERT_EQ(heartbeat.size(), 2u);
    EXPECT_EQ(heartbeat[0].find(" (x"), std::string::npos);
    EXPECT_TRUE(heartbeat[1].ends_with(" (x2)")) << heartbeat[1];
    EXPECT_EQ(other.size(), 2u);
    // The refused portable attempt is what writes the warning, as it announces the step to the
    // native back end.
    EXPECT_NE(other[0].find("try again with native TLS"), std::string::npos) << other[0];
}

TEST_F(HttpClient, TheConnectToMapLeadsAHostToALoopbackPort) {
    HttpFixture server;
    server.script("/feed", {{200, "mapped"}});
    // The key needs the port even though the URL below names none; 80 is the default for http.
    // Names under ".example" are reserved and do not resolve, so the answer can come only by way
    // of the map.
    hc::set_connect_to({{"updates.kestrova.example:80", server.port()}});
    auto answer = hc::create_http_client(TlsType::Plain, false).send(get("http://updates.kestrova.example/feed"));
    ASSERT_TRUE(answer) << answer.error().debug();
    EXPECT_EQ(answer->body, "mapped");
}

}  // namespace
