#include "common/latency_test.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/network_tests.h"
#include "common/runtime.h"
#include "config/config2.h"
#include "config/options.h"
#include "config/server_settings.h"
#include "fixtures/rendezvous_server.h"
#include "tcp/framed_stream.h"
#include "testkit/sandbox.h"

namespace kestrova::common {
namespace {

using fixture::RendezvousServer;

struct Calls {
    std::vector<std::string> addresses;
};

LatencyProbe loopback_probe(std::shared_ptr<Calls> calls) {
    return LatencyProbe{
        [](std::string_view server, std::uint16_t port) {
            return server.find(':') == std::string_view::npos ? std::string(server) + ":" + std::to_string(port)
                                                              : std::string(server);
        },
        [calls](std::string address, std::uint64_t timeout_ms) {
            return [](std::shared_ptr<Calls> calls, std::string address,
                      std::uint64_t timeout_ms) -> Task<std::expected<void, std::string>> {
                calls->addresses.push_back(address);
                auto framed =
                    co_await zun_common::tcp::FramedStream::connect_target(address, std::nullopt, timeout_ms);
                if (!framed) co_return std::unexpected(framed.error().to_string());
                co_return std::expected<void, std::string>();
            }(calls, std::move(address), timeout_ms);
        }};
}

class LatencyTest : public testkit::SandboxTest {
protected:
    void run(LatencyProbe probe) {
        auto runtime = Runtime::build();
        (*runtime)->block_on(test_rendezvous_servers(std::move(probe)));
    }
};

TEST_F(LatencyTest, KeepsTheListeningServerAndMarksTheRefusedOne) {
    RendezvousServer listening;
    std::uint16_t closed_port = 0;
    {
        RendezvousServer gone;
        closed_port = gone.port();
    }
    const std::string refused = "127.0.0.1:" + std::to_string(closed_port);
    zun_common::config::set_option("custom-rendezvous-server", "");
    // The server list is read from serial 4 on.
    zun_common::config::with_config2_write([](zun_common::config::Config2& r) { r.serial = 4; });
    zun_common::config::set_option("rendezvous-servers", refused + "," + listening.address());
    zun_common::config::update_server_latency("stale.example:21116", 5);  // from an earlier run

    auto calls = std::make_shared<Calls>();
    run(loopback_probe(calls));
    EXPECT_EQ(calls->addresses.size(), 2u);
    const auto latencies = zun_common::config::server_latencies();
    ASSERT_EQ(latencies.size(), 2u) << "the map is emptied before the run and keeps its results";
    EXPECT_EQ(latencies.at(refused), -1);
    EXPECT_GE(latencies.at(listening.address()), 0);
    EXPECT_EQ(zun_common::config::get_rendezvous_server(), listening.address());
    // The probe ends at the connection; the server counts it on its own
    // thread, which may come to it after the probe has returned.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (listening.record().connections == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(listening.record().connections, 1u);
    zun_common::config::clear_server_latencies();
}

TEST_F(LatencyTest, OneServerIsNotMeasured) {
    zun_common::config::set_option("rendezvous-servers", "");
    zun_common::config::set_option("custom-rendezvous-server", "127.0.0.1:9");
    zun_common::config::clear_server_latencies();
    auto calls = std::make_shared<Calls>();
    run(loopback_probe(calls));
    EXPECT_TRUE(calls->addresses.empty());
    EXPECT_TRUE(zun_common::config::server_latencies().empty());
}

TEST_F(LatencyTest, AServerWithoutPortIsProbedOnTheDefaultPort) {
    auto calls = std::make_shared<Calls>();
    LatencyProbe probe = loopback_probe(calls);
    probe.connect = [calls](std::string address, std::uint64_t timeout_ms) {
        return [](std::shared_ptr<Calls> calls, std::string address,
                  std::uint64_t timeout_ms) -> Task<std::expected<void, std::string>> {
            calls->addresses.push_back(address + " " + std::to_string(timeout_ms));
            co_return std::unexpected(std::string("refused"));
        }(calls, std::move(address), timeout_ms);
    };
    zun_common::config::clear_server_latencies();
    auto runtime = Runtime::build();
    (*runtime)->block_on(probe_rendezvous_server("rs.example.net", probe));
    EXPECT_EQ(calls->addresses, std::vector<std::string>{"rs.example.net:21116 18000"});
    EXPECT_EQ(zun_common::config::server_latencies().at("rs.example.net"), -1);
    zun_common::config::clear_server_latencies();
}

TEST_F(LatencyTest, TheHandlersEntryProbesThroughTheConnectionEntry) {
    RendezvousServer listening;
    std::uint16_t closed_port = 0;
    {
        RendezvousServer gone;
        closed_port = gone.port();
    }
    const std::string refused = "127.0.0.1:" + std::to_string(closed_port);
    zun_common::config::set_option("custom-rendezvous-server", "");
    zun_common::config::with_config2_write([](zun_common::config::Config2& r) { r.serial = 4; });
    zun_common::config::set_option("rendezvous-servers", refused + "," + listening.address());

    auto runtime = Runtime::build();
    (*runtime)->block_on(test_rendezvous_servers());
    const auto latencies = zun_common::config::server_latencies();
    ASSERT_EQ(latencies.size(), 2u);
    EXPECT_EQ(latencies.at(refused), -1);
    EXPECT_GE(latencies.at(listening.address()), 0);
    EXPECT_EQ(zun_common::config::get_rendezvous_server(), listening.address());
    // The probe ends at the connection; the server counts it on its own
    // thread, which may come to it after the probe has returned.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (listening.record().connections == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(listening.record().connections, 1u);
    zun_common::config::clear_server_latencies();
}

}  // namespace
}  // namespace kestrova::common
