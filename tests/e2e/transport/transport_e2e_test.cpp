#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <span>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "config/options.h"
#include "config/server_settings.h"
#include "e2e/process.h"
#include "testkit/sandbox.h"
#include "tls/test_certificates.h"

namespace {

using namespace std::chrono_literals;

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

class Transport : public testkit::SandboxTest {
protected:
    // The exchange file, the fixture server started, and its port.
    std::string start_server();
    // Runs the client and checks every step of its exchange.
    void run_client_and_check(const std::string& port);
    // The exchange file written and the WebSocket fixture server started
    // (with TLS when given a certificate and key); its port.
    std::string start_ws_server(std::vector<std::string> tls_files = {});
    // Runs the client through the transport-choosing entry; checks its exchange.
    void run_ws_client_and_check(const std::string& target);

    std::string start_process(const char* program, std::vector<std::string> extra);

    std::filesystem::path exchange_file_;
    std::optional<e2e::Child> server_;
};

std::string Transport::start_server() {
    const std::string port = start_process(TRANSPORT_SERVER, {});
    return port;
}

std::string Transport::start_ws_server(std::vector<std::string> tls_files) {
    return start_process(WS_SERVER, std::move(tls_files));
}

std::string Transport::start_process(const char* program, std::vector<std::string> extra) {
    const auto exchange_file = home() / "exchange";
    exchange_file_ = exchange_file;
    {
        std::array<std::uint8_t, 32> secret{}, client{}, server{};
        for (std::size_t i = 0; i < 32; ++i) {
            secret[i] = static_cast<std::uint8_t>(i * 5 + 1);
            client[i] = static_cast<std::uint8_t>(i * 3 + 2);
            server[i] = static_cast<std::uint8_t>(i * 11 + 3);
        }
        std::ofstream out(exchange_file);
        out << to_hex(secret) << "\n" << to_hex(client) << "\n" << to_hex(server) << "\n1\n1\n";
    }
    ::chmod(exchange_file.c_str(), 0600);
    const auto port_file = home() / "port";

    std::vector<std::string> args{exchange_file.string(), port_file.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    server_.emplace(program, args, std::vector<std::string>{});
    EXPECT_TRUE(server_->wait_for_output("listening on port", 10s)) << server_->output();
    std::string port;
    std::ifstream(port_file) >> port;
    EXPECT_FALSE(port.empty());
    return port;
}

void Transport::run_client_and_check(const std::string& port) {
    // Configured the way the daemon is: through the configuration files in the sandbox.
    zun_common::config::set_option("custom-rendezvous-server", "127.0.0.1:" + port);

    e2e::Child client(TRANSPORT_CLIENT, {exchange_file_.string()}, {});
    const auto status = client.wait_exit(30s);
    const std::string& out = client.output();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("target 127.0.0.1:" + port), std::string::npos) << out;
    for (const char* size : {"0", "1", "64", "65536", "1048576"}) {
        EXPECT_NE(out.find(std::string("echo ") + size + " ok"), std::string::npos) << out;
    }
    EXPECT_NE(out.find("error: bytes remaining on stream\nend of stream"), std::string::npos) << out;
}

void Transport::run_ws_client_and_check(const std::string& target) {
    e2e::Child client(TRANSPORT_CLIENT, {exchange_file_.string(), "stream"}, {});
    const auto status = client.wait_exit(30s);
    const std::string& out = client.output();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("target " + target + "\ntransport websocket\n"), std::string::npos) << out;
    for (const char* size : {"0", "1", "64", "65536", "1048576"}) {
        EXPECT_NE(out.find(std::string("echo ") + size + " ok"), std::string::npos) << out;
    }
    EXPECT_NE(out.find("end of stream"), std::string::npos) << out;
}

TEST_F(Transport, SecuredFramesBetweenTwoProgramsAndAServerThatStopsMidFrame) {
    const std::string port = start_server();
    ASSERT_FALSE(port.empty());
    run_client_and_check(port);
}

// A proxy fixture program started on an ephemeral port; its port.
std::string start_proxy(std::optional<e2e::Child>& proxy, const std::filesystem::path& port_file,
                        std::vector<std::string> args) {
    args.insert(args.begin() + 1, port_file.string());
    proxy.emplace(PROXY_FIXTURE, args, std::vector<std::string>{});
    EXPECT_TRUE(proxy->wait_for_output("listening on port", 10s)) << proxy->output();
    std::string port;
    std::ifstream(port_file) >> port;
    return port;
}

TEST_F(Transport, SecuredFramesThroughEachKindOfProxyConfiguredAsTheDaemonStoresIt) {
    // The sealed proxy password is bound to the machine's identifier.
    std::filesystem::create_directories(root() / "etc");
    std::ofstream(root() / "etc/machine-id") << "6c1a3e0f9b2d4c58a7e1f03b5d2c9e41\n";
    testkit::tls::TestAuthority authority;
    testkit::tls::CertificateRequest request;
    request.common_name = "proxy.test";
    request.ip_addresses = {"127.0.0.1"};
    const auto leaf = authority.issue(request);
    std::ofstream(home() / "proxy.crt") << leaf.certificate_pem;
    std::ofstream(home() / "proxy.key") << leaf.private_key_pem;
    ::chmod((home() / "proxy.key").c_str(), 0600);
    // The client trusts the test CA through the sandbox's system store.
    testkit::tls::write_system_roots(root(), authority.certificate_pem());

    const std::string port = start_server();
    ASSERT_FALSE(port.empty());
    const struct {
        const char* scheme;
        std::vector<std::string> args;
        const char* username;
        const char* password;
        std::string seen;  // what the proxy reports for the one connection
    } cases[] = {
        {"http", {"connect"}, "", "", "request CONNECT 127.0.0.1:" + port + " HTTP/1.1"},
        {"https", {"https", (home() / "proxy.crt").string(), (home() / "proxy.key").string()}, "", "",
         "request CONNECT 127.0.0.1:" + port + " HTTP/1.1"},
        {"socks5", {"socks5", "e2e-user", "e2e-password"}, "e2e-user", "e2e-password",
         "login e2e-user\nrequest 127.0.0.1:" + port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        std::optional<e2e::Child> proxy;
        const std::string proxy_port = start_proxy(proxy, home() / (std::string(c.scheme) + ".port"), c.args);
        ASSERT_FALSE(proxy_port.empty());
        zun_common::config::set_socks(zun_common::config::Socks5Server{
            std::string(c.scheme) + "://127.0.0.1:" + proxy_port, c.username, c.password});
        run_client_and_check(port);
        EXPECT_TRUE(proxy->wait_for_output(c.seen, 5s)) << proxy->output();
    }
}

// The rendezvous server's address, with "allow-websocket" on, becomes the
// WebSocket URL of the fixture: an IP literal directly (ws://, the port
// two above the server's), a name through the CONNECT proxy (wss://, the
// "websocket-port" of the configured server's host).
TEST_F(Transport, SecuredFramesOverWebSocketDirectlyAndThroughTheConnectProxyToTheSecureServer) {
    zun_common::config::set_option("allow-websocket", "Y");
    {
        const std::string port = start_ws_server();
        ASSERT_FALSE(port.empty());
        const std::string server = "127.0.0.1:" + std::to_string(std::stoi(port) - 2);
        zun_common::config::set_option("custom-rendezvous-server", server);
        SCOPED_TRACE("ws:// directly");
        run_ws_client_and_check(server);
        server_.reset();
    }
    testkit::tls::TestAuthority authority;
    testkit::tls::CertificateRequest request;
    request.common_name = "localhost";
    request.dns_names = {"localhost"};
    const auto leaf = authority.issue(request);
    std::ofstream(home() / "ws.crt") << leaf.certificate_pem;
    std::ofstream(home() / "ws.key") << leaf.private_key_pem;
    ::chmod((home() / "ws.key").c_str(), 0600);
    testkit::tls::write_system_roots(root(), authority.certificate_pem());
    const std::string port = start_ws_server({(home() / "ws.crt").string(), (home() / "ws.key").string()});
    ASSERT_FALSE(port.empty());
    std::optional<e2e::Child> proxy;
    const std::string proxy_port = start_proxy(proxy, home() / "connect.port", {"connect"});
    ASSERT_FALSE(proxy_port.empty());
    zun_common::config::set_option("custom-rendezvous-server", "localhost:21116");
    zun_common::config::set_option("websocket-port", port);
    zun_common::config::set_option("api-server", "https://localhost");
    zun_common::config::set_socks(zun_common::config::Socks5Server{"http://127.0.0.1:" + proxy_port, "", ""});
    SCOPED_TRACE("wss:// through the CONNECT proxy");
    run_ws_client_and_check("localhost:21116");
    EXPECT_TRUE(proxy->wait_for_output("request CONNECT localhost:" + port + " HTTP/1.1", 5s)) << proxy->output();
}

}  // namespace
