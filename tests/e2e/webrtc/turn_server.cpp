#include "turn_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <fstream>

namespace webrtc_e2e {
namespace {

// A UDP port nobody holds now, for coturn's listener and its relay range.
std::uint16_t free_udp_port() {
    boost::asio::io_context context;
    boost::asio::ip::udp::socket socket(context,
                                        boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return socket.local_endpoint().port();
}

}  // namespace

TurnServer::TurnServer() : dir_("kestrova-turn") {
    port_ = free_udp_port();
    const auto config = dir_.path() / "turnserver.conf";
    {
        std::ofstream out(config);
        out << "listening-ip=127.0.0.1\n"
            << "listening-port=" << port_ << "\n"
            << "relay-ip=127.0.0.1\n"
            << "min-port=" << (port_ < 60000 ? port_ + 1 : 49152) << "\n"
            << "max-port=" << (port_ < 60000 ? port_ + 200 : 49352) << "\n"
            << "realm=kestrova.test\n"
            << "user=kestrova:relay%pass\n"
            << "lt-cred-mech\nfingerprint\nallow-loopback-peers\n"
            << "no-tls\nno-dtls\nno-cli\nno-multicast-peers\n"
            << "pidfile=" << (dir_.path() / "turn.pid").string() << "\n"
            << "userdb=" << (dir_.path() / "turndb").string() << "\n"
            << "log-file=stdout\nsimple-log\n";
    }
    child_ = std::make_unique<e2e::Child>("/usr/bin/turnserver", std::vector<std::string>{"-c", config.string()},
                                          std::vector<std::string>{});
    running_ = child_->wait_for_output("Total General servers", std::chrono::seconds(10));
}

TurnServer::~TurnServer() {
    if (child_) {
        child_->signal(SIGTERM);
        child_->wait_exit(std::chrono::seconds(5));
    }
}

const std::string& TurnServer::output() const { return child_->output(); }

std::string TurnServer::turn_url() const {
    return "turn://kestrova:relay%25pass@127.0.0.1:" + std::to_string(port_);
}

std::string TurnServer::stun_url() const { return "stun:127.0.0.1:" + std::to_string(port_); }

}  // namespace webrtc_e2e
