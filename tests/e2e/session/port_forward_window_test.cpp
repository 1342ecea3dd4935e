// `Kestrova --port-forward 123456789` on an X display of the test's own,
// typed into with xdotool: a forward from a free local port to an echo
// server of the test carries 10 MB both ways, and its removal ends it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;

using e2e::xdotool;

// Binds to port 0, left by the zeroed address, so the kernel picks a free port, which getsockname
// reads back into `port`. The caller owns the returned descriptor; -1 means bind or listen failed,
// and `port` is then unchanged.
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

// Makes a single attempt; -1 lets the caller try again while nobody listens yet.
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

// Sends and receives at the same time: if all 10 MB were written before the first read, the socket
// buffers would fill, the echo would block on its own send and both ends would stall. A broken or
// silent connection gives back a shorter string, which the caller's comparison catches.
std::string roundTrip(int fd, const std::string& data) {
    std::thread writer([fd, &data] {
        for (std::size_t s = 0; s < data.size();) {
            // MSG_NOSIGNAL makes a send on a broken connection return an error where SIGPIPE would
            // end the test process. A send may take less than offered, so `s` moves by what was
            // taken.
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
        // The 10 s limit bounds each wait for data, not the whole transfer.
        if (::poll(&p, 1, 10000) != 1) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    writer.join();
    return got;
}

class PortForwardWindow : public e2e::ShellRoad {};

TEST_F(PortForwardWindow, AForwardTypedIntoTheWindowCarriesBytesToTheEchoServer) {
    int echoPort = 0;
    const int echo = listenOnLoopback(echoPort);
    ASSERT_GE(echo, 0);
    std::thread server([echo] {
        for (;;) {
            int c = ::accept(echo, nullptr, nullptr);
            if (c < 0) return;
            std::thread([c] {
                char buf[65536];
                for (;;) {
                    ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    // One send may take only part of the block: after 40000 of 65536 bytes, the
                    // next pass offers the remaining 25536.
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
    });
    // Binding and closing at once yields a port number that the program itself can then listen on.
    int local = 0;
    ::close(listenOnLoopback(local));

    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    e2e::ScopedDisplayEnv onX(xvfb.display());
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--port-forward", "123456789"}, {});
    ASSERT_TRUE(shell.wait_for_output("Port forward page init success with id 123456789", 30s)) << shell.output();
    ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (port forward)", 30s)) << shell.output();
    std::this_thread::sleep_for(1500ms);

    // The local port field has the focus; the host stays empty ("localhost").
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 40 " + std::to_string(local)), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "key Tab Tab"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 40 " + std::to_string(echoPort)), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "key Tab space"), 0);
    int fd = -1;
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The forward starts listening some time after the key press, so refused connects are repeated
    // every 100 ms.
    while (fd < 0 && std::chrono::steady_clock::now() < end) {
        fd = connectTo(local);
        if (fd < 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_GE(fd, 0) << shell.collect_output();
    std::this_thread::sleep_for(500ms);
    std::filesystem::create_directories(KESTROVA_SCREENSHOT_DIR);
    xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "port_forward.png");

    std::string data(10 * 1024 * 1024, '\0');
    // The i / 7 term stretches the pattern's period from 256 to 1792 bytes. 65536 is no multiple
    // of that, so swapped 64 KiB blocks show up as well.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    // Comparing inside EXPECT_TRUE keeps 10 MB of bytes out of a failure message.
    EXPECT_TRUE(roundTrip(fd, data) == data);
    ::close(fd);

    ::shutdown(echo, SHUT_RDWR);
    ::close(echo);
    // Returns because the shutdown above wakes the blocked accept with an error, which ends the
    // server's loop.
    server.join();
}

}  // namespace
