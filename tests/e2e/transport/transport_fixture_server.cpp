// The server side of the transport whole-program tests: a framed echo server
// on 127.0.0.1 with an ephemeral port, secured with the server's key role.
// Usage: transport_fixture_server <exchange-file> <port-file>
// The port is written to <port-file> (through a temporary file and a rename)
// once the server listens; it then serves until it is stopped by a signal.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "exchange_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: transport_fixture_server <exchange-file> <port-file>\n");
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

    fixture::FramedServer server(boost::asio::ip::make_address("127.0.0.1"), fixture::echo_handler(*exchange));
    const std::string port_file = argv[2];
    {
        std::ofstream out(port_file + ".tmp");
        out << server.endpoint().port() << "\n";
    }
    std::filesystem::rename(port_file + ".tmp", port_file);
    std::fprintf(stderr, "listening on port %u\n", static_cast<unsigned>(server.endpoint().port()));

    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
