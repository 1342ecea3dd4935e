// The network tests as a whole: the host serves the daemon's handler, a client
// switches its settings and asks for the latency test, and the results land in
// the host's configuration file. Everything stays on loopback: the STUN list
// and the route-probe target of the IPv6 detection are replaced at set-up.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "fixtures/rendezvous_server.h"
#include "host_fixture.h"
#include "ipc/data.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::HandlerHost;
using fixture::RendezvousScript;
using fixture::RendezvousServer;
using kestrova::ipc::Data;
namespace data = kestrova::ipc::data;

class RendezvousRoad : public HandlerHost {
protected:
    // STUN at a closed loopback port and a documentation-range probe target.
    static std::vector<std::string> network_setup() {
        return {"--setup", "stun-servers=[::1]:9", "--setup", "route-probe=2001:db8::1,9"};
    }

    fs::path config2() const { return prefs_dir() / "Kestrova2.toml"; }

    std::string config2_text() const {
        std::ifstream in(config2());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool wait_for_config2(const std::string& needle, std::chrono::milliseconds limit = 15s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (config2_text().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

TEST_F(RendezvousRoad, SwitchingWebSocketOffMeasuresTheNatType) {
    auto [upper, lower] = RendezvousServer::make_pair(RendezvousScript{}, RendezvousScript{});
    auto setup = network_setup();
    for (const std::string& option : {std::string("allow-websocket=Y"), "custom-rendezvous-server=" + upper->address()}) {
        setup.push_back("--setup");
        setup.push_back("option=" + option);
    }
    start(setup);

    // The whole map is stored, so the server stays and WebSocket goes off.
    const std::map<std::string, std::string> options{{"custom-rendezvous-server", upper->address()}};
    auto answer = ask(Data(data::Options{options}));
    ASSERT_TRUE(answer.has_value()) << host().output();
    ASSERT_TRUE(wait_for_config2("nat_type = 1")) << config2_text() << "\n" << log_text();
    EXPECT_EQ(upper->record().connections, 1u);
    EXPECT_EQ(lower->record().connections, 1u);
    EXPECT_TRUE(wait_for_log("Tested nat type: ASYMMETRIC")) << log_text();
}

TEST_F(RendezvousRoad, TheLatencyTestKeepsTheListeningServerAndOnlineStatusGivesIt) {
    RendezvousServer listening;
    std::uint16_t closed_port = 0;
    {
        RendezvousServer gone;
        closed_port = gone.port();
    }
    const std::string refused = "127.0.0.1:" + std::to_string(closed_port);
    // The server list is read from serial 4 on.
    fs::create_directories(prefs_dir());
    std::ofstream(config2()) << "serial = 4\n";
    auto setup = network_setup();
    setup.push_back("--setup");
    setup.push_back("option=rendezvous-servers=" + refused + "," + listening.address());
    start(setup);

    tell(Data(data::TestRendezvousServer{}));
    ASSERT_TRUE(wait_for_config2("rendezvous_server = '" + listening.address() + "'"))
        << config2_text() << "\n" << log_text();
    EXPECT_EQ(listening.record().connections, 1u);

    auto status = ask(Data(data::OnlineStatus{}));
    ASSERT_TRUE(status.has_value()) << host().output();
    const auto* online = status->get_if<data::OnlineStatus>();
    ASSERT_NE(online, nullptr);
    ASSERT_TRUE(online->value.has_value());
    EXPECT_GT(std::get<0>(*online->value), 0) << "the listening server's latency in microseconds";
}

}  // namespace
