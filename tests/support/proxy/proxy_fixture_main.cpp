// The proxy fixtures as a program, for whole-program tests.
// Usage: proxy_fixture connect <port-file>
//        proxy_fixture https <port-file> <certificate-pem-file> <key-pem-file>
//        proxy_fixture socks5 <port-file> [<user> <password>]
// The port is written to <port-file> (through a temporary file and a rename)
// once it listens; then one line per request it served ("request CONNECT ...",
// "login <user>") until it is stopped by a signal.

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "proxy/proxy_fixtures.h"

namespace {

std::string read_file(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_port(const std::string& port_file, std::uint16_t port) {
    {
        std::ofstream out(port_file + ".tmp");
        out << port << "\n";
    }
    std::filesystem::rename(port_file + ".tmp", port_file);
    std::fprintf(stderr, "listening on port %u\n", static_cast<unsigned>(port));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc >= 3 ? argv[1] : "";
    const bool usable = (kind == "connect" && argc == 3) || (kind == "https" && argc == 5) ||
                        (kind == "socks5" && (argc == 3 || argc == 5));
    if (!usable) {
        std::fprintf(stderr, "usage: proxy_fixture connect|https|socks5 <port-file> [...]\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::unique_ptr<fixture::ConnectProxy> connect;
    std::unique_ptr<fixture::Socks5Server> socks;
    if (kind == "socks5") {
        fixture::Socks5Options options;
        if (argc == 5) {
            options.credentials = {argv[3], argv[4]};
        }
        socks = std::make_unique<fixture::Socks5Server>(options);
        write_port(argv[2], socks->port());
    } else {
        std::optional<testkit::tls::Credential> tls;
        if (kind == "https") {
            tls = testkit::tls::Credential{read_file(argv[3]), read_file(argv[4])};
        }
        connect = std::make_unique<fixture::ConnectProxy>(fixture::ConnectScript{}, tls);
        write_port(argv[2], connect->port());
    }

    std::size_t reported = 0;
    const timespec poll{0, 20'000'000};
    for (;;) {
        int received = 0;
        if (sigtimedwait(&stop, nullptr, &poll) > 0) {
            (void)received;
            return 0;
        }
        std::vector<std::string> lines;
        if (connect) {
            for (const auto& request : connect->requests()) {
                lines.push_back("request " + request.substr(0, request.find('\r')));
            }
        } else {
            for (const auto& login : socks->logins()) {
                lines.push_back("login " + login.first);
            }
            for (const auto& request : socks->requests()) {
                lines.push_back("request " + request.host + ":" + std::to_string(request.port));
            }
        }
        for (; reported < lines.size(); ++reported) {
            std::fprintf(stderr, "%s\n", lines[reported].c_str());
        }
    }
}
