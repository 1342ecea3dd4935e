/*
 * Checks `ws_url_for_target`, which turns a "host:port" target into a WebSocket URL or hands it
 * back unchanged, by comparing whole strings. The result depends on process-wide options and
 * server texts, and its warnings on a process-wide limiter, so the tests first bring that shared
 * state into a known condition. One table covers the rule itself; two further tests cover which
 * hosts take the configured port and what an unusable port value does.
 */
#include <gtest/gtest.h>

#include <map>

#include "../config/config_sandbox.h"
#include "config/options.h"
#include "config/server_settings.h"
#include "log/log.h"
#include "websocket/websocket.h"

namespace {

using zun_common::websocket::ws_url_for_target;

class WsUrl : public config_test::ConfigSandbox {
protected:
    // A warning logged by an earlier test in the same process could still hold the limiter and
    // hide the one that the last test counts.
    WsUrl() { zun_common::websocket::websocket_port_warning_limiter().reset(); }
    // Both texts are process-wide and are not set through `set_option`, so the loop that clears
    // options does not reach them. Left set, they would change which hosts later tests match.
    ~WsUrl() override {
        zun_common::config::set_rendezvous_override("");
        zun_common::config::set_rendezvous_fallback("");
    }
};

TEST_F(WsUrl, TargetsBecomeUrlsByTheRule) {
    using Options = std::map<std::string, std::string>;
    const Options on{{"allow-websocket", "Y"}};
    // With R as the rendezvous port, an IP target on R-1 or R goes to R+2 and another port p to
    // p+2: 21115 and 21116 both give 21118, 21117 gives 21119. A name on R-1 or R gets "/ws/id",
    // on another port "/ws/relay", so 21116 counts as a relay port once R is 30000.
    const struct {
        Options options;
        const char* target;
        const char* url;
    } cases[] = {
        // Only the exact "Y" turns WebSocket on.
        {{{"allow-websocket", "y"}}, "1.2.3.4:21116", "1.2.3.4:21116"},
        {{{"allow-websocket", "Yes"}}, "1.2.3.4:21116", "1.2.3.4:21116"},
        {{}, "1.2.3.4:21116", "1.2.3.4:21116"},
        // IP literals: "ws", no path; the rendezvous port is 21116 here.
        {on, "1.2.3.4:21116", "ws://1.2.3.4:21118"},
        {on, "1.2.3.4:21117", "ws://1.2.3.4:21119"},
        {on, "1.2.3.4:21115", "ws://1.2.3.4:21118"},
        {on, "[fe80::1]:21116", "ws://[fe80::1]:21118"},
        // The IPv6 expression needs a hexadecimal group first, so "[::1]:…"
        // is neither split as IPv6 nor at a single ":" and stays as it is.
        {on, "[::1]:21116", "[::1]:21116"},
        {on, "::1", "::1"},
        {on, "1.2.3.4", "1.2.3.4"},
        {on, "1.2.3.4:0", "1.2.3.4:0"},
        {on, "1.2.3.4:-5", "1.2.3.4:-5"},
        {on, "1.2.3.4:21a", "1.2.3.4:21a"},
        {on, "", ""},
        {on, "ws://1.2.3.4:21116", "ws://1.2.3.4:21116"},
        {on, "wss://rs.example.com/ws/id", "wss://rs.example.com/ws/id"},
        // Names: the path by the port; the scheme by "api-server".
        {on, "rs.example.com:21116", "ws://rs.example.com/ws/id"},
        {on, "rs.example.com:21115", "ws://rs.example.com/ws/id"},
        {on, "rs.example.com:21117", "ws://rs.example.com/ws/relay"},
        {{{"allow-websocket", "Y"}, {"api-server", "https://api.example.com"}}, "rs.example.com:21117",
         "wss://rs.example.com/ws/relay"},
        {{{"allow-websocket", "Y"}, {"api-server", "http://api.example.com"}}, "rs.example.com:21116",
         "ws://rs.example.com/ws/id"},
        {{{"allow-websocket", "Y"}, {"api-server", "HTTPS://api.example.com"}}, "rs.example.com:21116",
         "ws://rs.example.com/ws/id"},
        // "websocket-port" applies only to the configured servers' hosts, ignoring case.
        {{{"allow-websocket", "Y"}, {"websocket-port", "443"}, {"custom-rendezvous-server", "RS.Example.com:21116"}},
         "rs.example.com:21116", "ws://rs.example.com:443/ws/id"},
        {{{"allow-websocket", "Y"}, {"websocket-port", "+443"}, {"relay-server", "relay.example.com"}},
         "relay.example.com:21117", "ws://relay.example.com:443/ws/relay"},
        {{{"allow-websocket", "Y"}, {"websocket-port", "443"}, {"custom-rendezvous-server", "rs.example.com:21116"}},
         "other.example.com:21116", "ws://other.example.com/ws/id"},
        // Another rendezvous port moves the rule with it.
        {{{"allow-websocket", "Y"}, {"custom-rendezvous-server", "rs.example.com:30000"}}, "1.2.3.4:29999",
         "ws://1.2.3.4:30002"},
        {{{"allow-websocket", "Y"}, {"custom-rendezvous-server", "rs.example.com:30000"}}, "rs.example.com:21116",
         "ws://rs.example.com/ws/relay"},
        // No upper bound of 65535: the URL carries the port past it, and only
        // a port that is no signed 32-bit number leaves the target unchanged.
        {on, "1.2.3.4:65533", "ws://1.2.3.4:65535"},
        {on, "1.2.3.4:65534", "ws://1.2.3.4:65536"},
        {on, "1.2.3.4:70000", "ws://1.2.3.4:70002"},
        {on, "rs.example.com:70000", "ws://rs.example.com/ws/relay"},
        {on, "1.2.3.4:2147483647", "ws://1.2.3.4:2147483649"},
        {on, "1.2.3.4:2147483648", "1.2.3.4:2147483648"},
    };
    for (const auto& c : cases) {
        // Options last from one case to the next, so the keys the table uses are cleared before a
        // case sets its own. A new key in the table must be added here too, or its value leaks
        // into the cases after it.
        for (const auto& key : {"allow-websocket", "api-server", "websocket-port", "custom-rendezvous-server",
                                "relay-server"}) {
            zun_common::config::set_option(key, "");
        }
        for (const auto& [key, value] : c.options) {
            zun_common::config::set_option(key, value);
        }
        EXPECT_EQ(ws_url_for_target(c.target), c.url) << c.target;
    }
}

TEST_F(WsUrl, TheProcessWideServerTextsMatchForThePortSuffixToo) {
    zun_common::config::set_option("allow-websocket", "Y");
    zun_common::config::set_option("websocket-port", "8443");
    zun_common::config::set_rendezvous_override("override.example.com:21116");
    zun_common::config::set_rendezvous_fallback("fallback.example.com");
    // Matching ignores case, but the URL keeps the host as the target spells it.
    EXPECT_EQ(ws_url_for_target("OVERRIDE.example.com:21116"), "ws://OVERRIDE.example.com:8443/ws/id");
    // The fallback is not the server in use while the override is set, as the next line shows, yet
    // its host still takes the port.
    EXPECT_EQ(ws_url_for_target("fallback.example.com:21116"), "ws://fallback.example.com:8443/ws/id");
    EXPECT_EQ(zun_common::config::get_rendezvous_server(), "override.example.com:21116");
}

TEST_F(WsUrl, AnInvalidPortOptionIsIgnoredWithOneWarningPerMinute) {
    zun_common::config::set_option("allow-websocket", "Y");
    // Makes the target's host a configured one; for another host the port option would not apply
    // and the bad values would go untested.
    zun_common::config::set_option("custom-rendezvous-server", "rs.example.com:21116");
    zun_common::log::Capture capture;
    for (const char* value : {"0", "-1", "65536", "letters"}) {
        zun_common::config::set_option("websocket-port", value);
        EXPECT_EQ(ws_url_for_target("rs.example.com:21116"), "ws://rs.example.com/ws/id") << value;
    }
    const auto warnings = capture.messages(zun_common::log::Level::warn, "zun_common::websocket");
    // Four bad values give one warning, and it names the first, "0": the limiter holds back the
    // other three.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Ignoring invalid websocket-port: 0");
}

}  // namespace
