/*
 * Relays TCP connections from a loopback port to a loopback target, with one accepting thread per
 * forward and two pumping threads per established connection. listen() builds a Forward, starts
 * its acceptor and then registers it in forwards_. remove(), sessionClosed() and the destructor
 * take forwards out under mutex_ and call stop() after releasing it, because stop() joins threads
 * and may take a while. Inside a Forward, its own mutex guards the stopping flag, the socket list
 * and the connection threads; stop() shuts the listed sockets down to wake pumps that are blocked
 * on them.
 */
#include "native_core/peer_tunnels.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "config/config_file.h"

namespace native_core {

namespace {

// Resets the descriptor to -1, so a second call does nothing instead of closing a number the
// process may have handed out again.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// One direction of a connection: what `from` sends goes to `to`; its end
// closes only that direction, so the other side can still answer.
void pump(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
        if (n == 0) break;
        // Unlike an end of stream, a read error ends both directions: shutting `to` down fully
        // also wakes the opposite pump, which reads from it.
        if (n < 0) {
            if (errno == EINTR) continue;
            ::shutdown(to, SHUT_RDWR);
            return;
        }
        // send may take less than it is offered: with 65536 bytes read and 40000 taken, the next
        // round offers the remaining 25536 from offset 40000.
        ssize_t sent = 0;
        while (sent < n) {
            // With MSG_NOSIGNAL a receiver that is gone gives an error here; otherwise SIGPIPE
            // would by default end the whole process.
            const ssize_t w = ::send(to, buffer.data() + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EINTR) continue;
                ::shutdown(from, SHUT_RDWR);
                return;
            }
            sent += w;
        }
    }
    ::shutdown(to, SHUT_WR);
}

// A connected socket to host:port within the limit, or -1.
int connectWithin(const std::string& host, int port, std::chrono::milliseconds limit) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int result = -1;
    for (addrinfo* a = found; a && result < 0; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and the poll below can bound the wait.
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc < 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // poll also answers 1 for a refused connection, so SO_ERROR has to decide; a timeout
            // answers 0 and becomes -1 here.
            rc = ::poll(&p, 1, static_cast<int>(limit.count())) == 1 ? 0 : -1;
            int err = 0;
            socklen_t len = sizeof err;
            if (rc == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)) rc = -1;
        }
        // The connected socket goes back to blocking mode, since pump() would take EAGAIN for a
        // broken connection.
        if (rc == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            result = fd;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    return result;
}

}  // namespace

// One listening port with its connections. Its threads work on a raw pointer to it, so it must
// stay alive until stop() has joined them.
struct PeerTunnels::Forward {
    std::string sessionId;
    int localPort = 0;
    std::string remoteHost;
    int remotePort = 0;
    int listenFd = -1;
    // A pipe whose read end acceptLoop() polls beside the listener; a byte from stop() ends that
    // otherwise unlimited wait.
    int wake[2] = {-1, -1};
    std::thread acceptor;
    std::mutex mutex;
    bool stopping = false;
    std::vector<int> sockets;  // every open socket of its connections
    std::vector<std::thread> connections;

    void track(int fd) {
        std::lock_guard lock(mutex);
        sockets.push_back(fd);
    }
    // Called before the descriptor is closed: a closed number left in the list could belong to
    // something else by the time stop() shuts it down.
    void untrack(int fd) {
        std::lock_guard lock(mutex);
        std::erase(sockets, fd);
    }

    // Runs on the connection's own thread and owns the client socket, which acceptLoop() has
    // already tracked.
    void serve(int client) {
        int target = connectWithin(remoteHost, remotePort, kConnectLimit);
        if (target < 0) {
            untrack(client);
            ::close(client);
            return;
        }
        {
            // stop() may have run during the connect. Checking the flag and adding the target
            // under one lock ensures that the target is either refused here or seen by stop().
            std::lock_guard lock(mutex);
            if (stopping) {
                ::close(target);
                std::erase(sockets, client);
                ::close(client);
                return;
            }
            sockets.push_back(target);
        }
        // This thread carries client to target, the second one target to client. Both use both
        // descriptors, so neither is closed before the join.
        std::thread back([client, target] { pump(target, client); });
        pump(client, target);
        back.join();
        untrack(client);
        untrack(target);
        ::close(client);
        ::close(target);
    }

    void acceptLoop() {
        for (;;) {
            pollfd p[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the listener, so a client waiting at the moment of the stop is not
            // accepted any more.
            if (p[1].revents) return;
            if (!(p[0].revents & POLLIN)) continue;
            int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Held until the thread is stored, so stop() never misses a connection that got past
            // the check.
            std::lock_guard lock(mutex);
            if (stopping) {
                ::close(client);
                return;
            }
            sockets.push_back(client);
            connections.emplace_back([this, client] { serve(client); });
        }
    }

    // Must not run on one of the forward's own threads, which it joins. The acceptor is joined
    // first; after that no new connection thread can appear.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (int fd : sockets) ::shutdown(fd, SHUT_RDWR);
        }
        if (wake[1] >= 0) {
            const char b = 1;
            (void)!::write(wake[1], &b, 1);
        }
        if (acceptor.joinable()) acceptor.join();
        closeFd(listenFd);
        // The threads are moved out and joined without the lock, because serve() needs it to
        // untrack its sockets and would otherwise never finish.
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex);
            running.swap(connections);
            for (int fd : sockets) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : running) t.join();
        closeFd(wake[0]);
        closeFd(wake[1]);
    }
};

PeerTunnels::~PeerTunnels() {
    std::vector<std::shared_ptr<Forward>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(forwards_);
    }
    for (auto& f : all) f->stop();
}

bool PeerTunnels::isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return (ntohl(a.s_addr) >> 24) == 127;
    return false;
}

std::optional<std::string> PeerTunnels::listen(const std::string& sessionId, int localPort, const std::string& remoteHost,
                                               int remotePort, int& boundPort) {
    if (remotePort < 1 || remotePort > 65535) return "The remote port " + std::to_string(remotePort) + " is not a port";
    if (!isLoopbackHost(remoteHost))
        return "The simulated peer reaches only its own services: " + remoteHost + " is not a loopback address";
    auto f = std::make_shared<Forward>();
    f->sessionId = sessionId;
    // The brackets belong to the host:port notation; getaddrinfo takes the bare address.
    f->remoteHost = remoteHost == "[::1]" ? "::1" : remoteHost;
    f->remotePort = remotePort;
    f->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (f->listenFd < 0) return std::string("Cannot open a socket: ") + std::strerror(errno);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(localPort));
    if (::bind(f->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(f->listenFd, 64) != 0) {
        // Copied first, since closing the socket may overwrite errno.
        const std::string why = std::strerror(errno);
        closeFd(f->listenFd);
        return "The local port " + std::to_string(localPort) + " cannot be used: " + why;
    }
    // For port 0 the kernel has picked a free one; reading it back gives the caller, and later
    // remove(), the real number.
    socklen_t len = sizeof addr;
    ::getsockname(f->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort = ntohs(addr.sin_port);
    f->localPort = boundPort;
    if (::pipe2(f->wake, O_CLOEXEC) != 0) {
        closeFd(f->listenFd);
        return std::string("Cannot start the forward: ") + std::strerror(errno);
    }
    f->acceptor = std::thread([raw = f.get()] { raw->acceptLoop(); });
    std::lock_guard lock(mutex_);
    forwards_.push_back(std::move(f));
    return std::nullopt;
}

std::optional<std::string> PeerTunnels::add(const std::string& sessionId, int localPort, const std::string& remoteHost,
                                            int remotePort) {
    // Port 0 is refused here although listen() takes it: this caller gets no bound port back.
    if (localPort < 1 || localPort > 65535) return "The local port " + std::to_string(localPort) + " is not a port to listen on";
    int bound = 0;
    return listen(sessionId, localPort, remoteHost, remotePort, bound);
}

bool PeerTunnels::remove(const std::string& sessionId, int localPort) {
    std::shared_ptr<Forward> found;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(forwards_.begin(), forwards_.end(),
                               [&](const auto& f) { return f->sessionId == sessionId && f->localPort == localPort; });
        if (it == forwards_.end()) return false;
        // This reference keeps the Forward alive through stop() once the list has dropped its own.
        found = *it;
        forwards_.erase(it);
    }
    found->stop();
    return true;
}

void PeerTunnels::sessionClosed(const std::string& sessionId) {
    std::vector<std::shared_ptr<Forward>> ending;
    {
        std::lock_guard lock(mutex_);
        for (auto it = forwards_.begin(); it != forwards_.end();) {
            if ((*it)->sessionId == sessionId) {
                ending.push_back(*it);
                it = forwards_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& f : ending) f->stop();
}

std::string PeerTunnels::rdpPortFile() {
    if (const char* r = std::getenv("KESTROVA_ROOT"); r && *r) return std::string(r) + "/peer_tunnel/rdp_port";
    return "/tmp/kestrova-peer-tunnel-" + std::to_string(getuid()) + "/rdp_port";
}

std::optional<std::string> PeerTunnels::newRdp(const std::string& sessionId, int& localPort) {
    int rdp = 3389;
    // Text that is not a number becomes 0, which listen() refuses as a remote port.
    if (const char* p = std::getenv("KESTROVA_PEER_RDP_PORT"); p && *p) rdp = std::atoi(p);
    if (auto error = listen(sessionId, 0, "127.0.0.1", rdp, localPort)) return error;
    // The forward works without the file; only a test that looks for it misses it.
    const std::string file = rdpPortFile();
    if (auto stored = zun_common::config::store_text(file, std::to_string(localPort) + "\n"); !stored) {
        std::fprintf(stderr, "[stand-in core] %s is not stored: %s (%s)\n", file.c_str(), stored.error().text().c_str(),
                     stored.error().system_error().message().c_str());
    }
    return std::nullopt;
}

PeerTunnels& peerTunnels() {
    static PeerTunnels tunnels;
    return tunnels;
}

}  // namespace native_core
