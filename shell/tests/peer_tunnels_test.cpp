/*
 * Forwards local ports through PeerTunnels to an echo server on the loopback address and checks
 * that bytes come back unchanged, that refusals give their reason, and that a forward ends when it
 * is removed or its session closes. Helpers open real sockets: a listener on a port the kernel
 * picks, a client connection, and a round trip that sends, half-closes and collects the reply. A
 * failed connection afterwards is the sign that a forward no longer listens.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "native_core/peer_tunnels.h"
#include "testkit/sandbox.h"

namespace native_core {
namespace {

// The port in the address stays 0, so the kernel picks a free one and getsockname tells which. On
// failure the result is -1 and the port is left as it was.
int listenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) return -1;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// An echo server on an ephemeral port: every connection gets its bytes back,
// and its half-close answered with one.
struct EchoServer {
    // The order of these members is needed: port is set to 0, then the initialiser of fd writes
    // the real port into it, and the thread starts last because it accepts on fd.
    int port = 0;
    int fd = listenOnLoopback(port);
    std::thread thread{[this] {
        for (;;) {
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            // The connection's thread takes only its socket, by value, so it may run on after the
            // server object is gone.
            std::thread([c] {
                char buf[65536];
                for (;;) {
                    ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    // send may take fewer bytes than offered, so the rest is sent from where it
                    // stopped.
                    for (ssize_t s = 0; s < n;) {
                        ssize_t w = ::send(c, buf + s, static_cast<size_t>(n - s), MSG_NOSIGNAL);
                        if (w <= 0) break;
                        s += w;
                    }
                }
                ::shutdown(c, SHUT_WR);
                ::close(c);
            }).detach();
        }
    }};
    // Closing alone need not wake a thread blocked in accept; the shutdown makes accept fail, the
    // loop returns and join can finish.
    ~EchoServer() {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        thread.join();
    }
};

int freePort() {
    int port = 0;
    int fd = listenOnLoopback(port);
    ::close(fd);
    return port;
}

// Sends `data` and reads until the peer half-closes; the writer runs apart so neither side stalls.
std::string roundTrip(int fd, const std::string& data) {
    std::thread writer([fd, &data] {
        for (std::size_t s = 0; s < data.size();) {
            ssize_t w = ::send(fd, data.data() + s, std::min<std::size_t>(65536, data.size() - s), MSG_NOSIGNAL);
            if (w <= 0) break;
            s += static_cast<std::size_t>(w);
        }
        ::shutdown(fd, SHUT_WR);
    });
    std::string got;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Ten seconds without data end the reading, so a stalled forward shows as a short reply
        // and not as a hanging test.
        if (::poll(&p, 1, 10000) != 1) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    // The writer holds a reference to the caller's data, so it must end before this function
    // returns.
    writer.join();
    return got;
}

TEST(PeerTunnelsTest, TenMegabytesComeBackThroughAForwardUntilItIsRemoved) {
    EchoServer echo;
    ASSERT_GT(echo.fd, 0);
    PeerTunnels tunnels;
    const int local = freePort();
    ASSERT_EQ(tunnels.add("s1", local, "localhost", echo.port), std::nullopt);
    std::string data(10 * 1024 * 1024, '\0');
    std::mt19937 random(7);
    for (auto& c : data) c = static_cast<char>(random());
    int fd = connectTo(local);
    ASSERT_GE(fd, 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of ten megabytes.
    EXPECT_TRUE(roundTrip(fd, data) == data);
    ::close(fd);
    EXPECT_TRUE(tunnels.remove("s1", local));
    EXPECT_LT(connectTo(local), 0);  // removal refuses new connections
}

TEST(PeerTunnelsTest, RefusalsSayWhy) {
    PeerTunnels tunnels;
    int busyPort = 0;
    // This listener stays open until the loop is over, so that its port is taken when the second
    // case asks for it.
    int busy = listenOnLoopback(busyPort);
    struct Case {
        int local;
        std::string host;
        std::string says;
    };
    // Each row has one thing wrong: the first two name a loopback host with a bad port, the last
    // two a free port with a host that is not loopback.
    const std::vector<Case> cases = {
        {0, "localhost", "is not a port to listen on"},
        {busyPort, "127.0.0.1", "cannot be used"},
        {freePort(), "192.168.1.10", "is not a loopback address"},
        {freePort(), "example.com", "is not a loopback address"},
    };
    for (const auto& c : cases) {
        auto error = tunnels.add("s1", c.local, c.host, 22);
        ASSERT_TRUE(error) << c.host;
        EXPECT_NE(error->find(c.says), std::string::npos) << *error;
    }
    ::close(busy);
    EXPECT_TRUE(PeerTunnels::isLoopbackHost("127.0.0.2"));
    EXPECT_TRUE(PeerTunnels::isLoopbackHost("::1"));
}

TEST(PeerTunnelsTest, ASessionsCloseEndsItsForwardsAndNewRdpReachesItsFixture) {
    EchoServer rdp;
    const testkit::TempDir root("kestrova-tunnels");
    const testkit::ScopedEnv root_env("KESTROVA_ROOT", root.path().string());
    // The fixture's port is handed over through the environment, so newRdp forwards to the echo
    // server.
    const testkit::ScopedEnv port_env("KESTROVA_PEER_RDP_PORT", std::to_string(rdp.port));
    PeerTunnels tunnels;
    int local = 0;
    // newRdp takes no port from the caller; it reports the one it listens on through the second
    // argument, and the port file must hold the same number.
    ASSERT_EQ(tunnels.newRdp("s2", local), std::nullopt);
    std::ifstream file(PeerTunnels::rdpPortFile());
    int written = 0;
    file >> written;
    EXPECT_EQ(written, local);
    int fd = connectTo(local);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(roundTrip(fd, "hello"), "hello");
    ::close(fd);
    tunnels.sessionClosed("s2");
    EXPECT_LT(connectTo(local), 0);
}

}  // namespace
}  // namespace native_core
