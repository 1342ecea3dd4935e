#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <span>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/options.h"
#include "process.h"
#include "testkit/sandbox.h"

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

class Transport : public testkit::SandboxTest {};

TEST_F(Transport, SecuredFramesBetweenTwoProgramsAndAServerThatStopsMidFrame) {
    const auto exchange_file = home() / "exchange";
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

    e2e::Child server(TRANSPORT_SERVER, {exchange_file.string(), port_file.string()}, {});
    ASSERT_TRUE(server.wait_for_output("listening on port", 10s)) << server.output();
    std::string port;
    std::ifstream(port_file) >> port;
    ASSERT_FALSE(port.empty());

    // Configured the way the daemon is: through the configuration files in the sandbox.
    zun_common::config::set_option("custom-rendezvous-server", "127.0.0.1:" + port);

    e2e::Child client(TRANSPORT_CLIENT, {exchange_file.string()}, {});
    const auto status = client.wait_exit(30s);
    const std::string& out = client.output();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("target 127.0.0.1:" + port), std::string::npos) << out;
    for (const char* size : {"0", "1", "64", "65536", "1048576"}) {
        EXPECT_NE(out.find(std::string("echo ") + size + " ok"), std::string::npos) << out;
    }
    EXPECT_NE(out.find("error: bytes remaining on stream\nend of stream"), std::string::npos) << out;
}

}  // namespace
