/*
 * Forks a child that listens on a Unix socket owned by the chosen user and copies what callers
 * send into a pipe. The constructor waits on a second pipe for one byte saying the child listens,
 * received() drains the data pipe, and the destructor kills and reaps the child.
 */
#include "testkit/planted_listener.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace testkit {
namespace {

gid_t stranger_gid() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_gid : 65534;
}

// The child's whole life; only system calls, as after a fork of a threaded process.
[[noreturn]] void plant(const char* socket_path, const char* lock_path, uid_t uid, gid_t gid, int ready, int data) {
    // The descriptor is never closed here, so the lock lasts as long as the child does.
    if (lock_path != nullptr) {
        const int lock = ::open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0 || ::fchown(lock, uid, gid) != 0 || ::fchmod(lock, 0666) != 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(2);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path, sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket_path, 0666) != 0 || ::chown(socket_path, uid, gid) != 0) {
        ::_exit(3);
    }
    // The listener's credentials are taken at listen(): it is the stranger's from here on.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(4);
    // The byte goes out only after listen(), so a test that sees ready() can connect at once.
    if (::listen(listener, 16) != 0 || ::write(ready, "r", 1) != 1) ::_exit(5);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        char buf[4096];
        for (;;) {
            pollfd p{client, POLLIN, 0};
            // A message ends when the caller shuts its writing side or stays silent for two
            // seconds; only then comes the answer. Callers are served one at a time.
            if (::poll(&p, 1, 2000) <= 0) break;
            const ssize_t n = ::read(client, buf, sizeof buf);
            if (n <= 0) break;
            // The pipe does not block, so a full one ends the child with status 6 instead of
            // stalling it.
            if (::write(data, buf, static_cast<size_t>(n)) != n) ::_exit(6);
        }
        (void)!::send(client, "ok\n", 3, MSG_NOSIGNAL);
        ::close(client);
    }
}

}  // namespace

uid_t stranger_uid() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

PlantedListener::PlantedListener(const std::filesystem::path& socket, const std::optional<std::filesystem::path>& held_lock)
    : uid_(::geteuid() == 0 ? stranger_uid() : ::geteuid()) {
    int ready[2], data[2];
    // If either pipe fails, pid_ and data_ stay -1: ready() is false and the destructor has
    // nothing to do.
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(data, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    // Both strings are built before the fork, so the child allocates no memory.
    const std::string socket_path = socket.string();
    const std::string lock_path = held_lock ? held_lock->string() : std::string();
    const gid_t gid = ::geteuid() == 0 ? stranger_gid() : ::getegid();
    pid_ = ::fork();
    if (pid_ == 0) plant(socket_path.c_str(), held_lock ? lock_path.c_str() : nullptr, uid_, gid, ready[1], data[1]);
    ::close(ready[1]);
    ::close(data[1]);
    data_ = data[0];
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    // With the parent's writing end closed, a child that exits early wakes poll() by hanging up;
    // read() then gives 0, not 1, and ready_ is false without the full five-second wait.
    ready_ = pid_ > 0 && ::poll(&p, 1, 5000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
}

PlantedListener::~PlantedListener() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (data_ >= 0) ::close(data_);
}

std::string PlantedListener::received() {
    char buf[4096];
    for (;;) {
        // An empty pipe gives -1 at once and a closed one 0; earlier text stays in received_, so
        // each call returns everything so far.
        const ssize_t n = data_ >= 0 ? ::read(data_, buf, sizeof buf) : -1;
        if (n <= 0) break;
        received_.append(buf, static_cast<std::size_t>(n));
    }
    return received_;
}

}  // namespace testkit
