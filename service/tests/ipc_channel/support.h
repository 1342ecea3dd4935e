#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "common/runtime.h"
#include "ipc/connection.h"

namespace ipc_test {

// Runs one task to its end on a fresh run time.
template <typename T>
T run(kestrova::common::Task<T> task) {
    auto runtime = kestrova::common::Runtime::build();
    return (*runtime)->block_on(std::move(task));
}

// The uid of `nobody`, the stranger of these tests.
uid_t nobody_uid();
gid_t nobody_gid();

bool running_as_root();

// Two connected sockets on `context`.
std::pair<kestrova::ipc::Socket, kestrova::ipc::Socket> socket_pair(boost::asio::io_context& context);

// A client process started from `program`, connected to the Unix socket at
// `socket_path`, optionally as another user. It holds the connection until the
// server side closes it; the destructor reaps it.
class PeerProcess {
public:
    PeerProcess(const std::filesystem::path& program, const std::filesystem::path& socket_path,
                std::optional<uid_t> as_uid = std::nullopt);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A plain listening Unix socket (no IPC rules), for tests of single steps.
class PlainListener {
public:
    explicit PlainListener(const std::filesystem::path& path);
    ~PlainListener();
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    // The next connection's descriptor, or -1 after `limit`.
    int accept(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};

}  // namespace ipc_test
