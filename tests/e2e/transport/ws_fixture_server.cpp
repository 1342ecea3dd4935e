// The WebSocket server of the transport whole-program tests: the test kit's
// HTTP fixture with a WebSocket route at "/ws/id" and "/" that echoes each binary
// message, secured with the server's key role, on 127.0.0.1 and an
// ephemeral port; with a certificate and key it speaks TLS (wss://).
// Usage: ws_fixture_server <exchange-file> <port-file> [<cert.pem> <key.pem>]
// The port is written to <port-file> (through a temporary file and a rename)
// once the server listens; it then serves until it is stopped by a signal.
// The message "close-mid-frame" is answered with a close.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

#include "exchange_file.h"
#include "fixtures/http_fixture.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: ws_fixture_server <exchange-file> <port-file> [<cert.pem> <key.pem>]\n");
        return 2;
    }
    auto exchange = transport_e2e::read_exchange(argv[1]);
    if (!exchange) {
        std::fprintf(stderr, "unreadable exchange file\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::optional<kestrova::testkit::HttpFixture::TlsIdentity> tls;
    if (argc == 5) tls = kestrova::testkit::HttpFixture::TlsIdentity{read_file(argv[3]), read_file(argv[4])};
    kestrova::testkit::HttpFixture server(tls);

    // One client at a time: each session starts from fresh keys.
    auto keys = std::make_shared<std::optional<zun_common::tcp::SessionKeys>>();
    kestrova::testkit::HttpFixture::WsRoute route;
    route.on_open = [keys, secret = *exchange] {
        auto key = secret.secret;
        auto derived = zun_common::tcp::derive_session_keys(key, false, secret.transcript());
        if (derived) {
            keys->emplace(std::move(*derived));
        } else {
            keys->reset();
        }
    };
    route.answer = [keys](const std::string& received) -> std::optional<std::string> {
        if (!*keys) return std::nullopt;
        zun_common::bytes_codec::BytesMut frame(received.size());
        frame.extend(std::span(reinterpret_cast<const std::uint8_t*>(received.data()), received.size()));
        if (!(*keys)->open(frame)) {
            std::fprintf(stderr, "a message did not open\n");
            return std::nullopt;
        }
        if (frame.as_string_view() == fixture::kCloseMidFrame) return std::string(kestrova::testkit::HttpFixture::kCloseAnswer);
        auto sealed = (*keys)->seal(frame.span());
        if (!sealed) return std::nullopt;
        return std::string(sealed->begin(), sealed->end());
    };
    server.websocket("/ws/id", route);
    server.websocket("/", route);  // the URL of an IP literal has no path

    const std::string port_file = argv[2];
    {
        std::ofstream out(port_file + ".tmp");
        out << server.port() << "\n";
    }
    std::filesystem::rename(port_file + ".tmp", port_file);
    std::fprintf(stderr, "listening on port %u\n", static_cast<unsigned>(server.port()));

    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
