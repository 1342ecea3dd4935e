#include "server_role.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "bytes_codec/bytes_codec.h"
#include "config/app_paths.h"
#include "paths/paths.h"
#include "user_folder.h"

namespace shell {
namespace {

namespace bc = zun_common::bytes_codec;

native_core::ServerAnswer current_answer(const native_core::NativeCore& core) {
    const auto root = zun_common::paths::root_prefix();
    if (!root.empty()) {
        std::ifstream in(root / kServerAnswerFile);
        std::string word;
        if (in >> word) {
            if (auto answer = parse_server_answer(word)) return *answer;
        }
    }
    return core.server_answer();
}

bool send_frame(int fd, const std::string& json) {
    bc::BytesCodec codec;
    bc::BytesMut out;
    if (!codec.encode({reinterpret_cast<const std::uint8_t*>(json.data()), json.size()}, out)) return false;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void serve_client(native_core::NativeCore& core, int fd) {
    bc::BytesCodec codec;
    bc::BytesMut in(8192);
    for (;;) {
        auto frame = codec.decode(in);
        if (!frame) return;
        if (!*frame) {
            in.reserve(8192);
            const auto room = in.spare();
            const ssize_t n = ::recv(fd, room.data(), room.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            in.commit(static_cast<std::size_t>(n));
            continue;
        }
        const auto message = nlohmann::json::parse((*frame)->as_string_view(), nullptr, false);
        if (message.is_discarded() || !message.is_object() || message.value("t", "") != "HasNoActiveConns" ||
            !message.contains("c") || !message["c"].is_null()) {
            continue;
        }
        switch (current_answer(core)) {
            case native_core::ServerAnswer::Silent: continue;
            case native_core::ServerAnswer::Late: std::this_thread::sleep_for(std::chrono::milliseconds(1500)); [[fallthrough]];
            case native_core::ServerAnswer::True: send_frame(fd, R"({"t":"HasNoActiveConns","c":true})"); break;
            case native_core::ServerAnswer::False: send_frame(fd, R"({"t":"HasNoActiveConns","c":false})"); break;
            case native_core::ServerAnswer::OtherVariant: send_frame(fd, R"({"t":"ControllingSessionCount","c":1})"); break;
            case native_core::ServerAnswer::Connections:
                send_frame(fd, core.has_active_connections() ? R"({"t":"HasNoActiveConns","c":false})"
                                                             : R"({"t":"HasNoActiveConns","c":true})");
                break;
        }
    }
}

}  // namespace

std::optional<native_core::ServerAnswer> parse_server_answer(std::string_view word) {
    using A = native_core::ServerAnswer;
    if (word == "true") return A::True;
    if (word == "false") return A::False;
    if (word == "late") return A::Late;
    if (word == "other") return A::OtherVariant;
    if (word == "silent") return A::Silent;
    if (word == "connections") return A::Connections;
    return std::nullopt;
}

int run_server(native_core::NativeCore& core) {
    const std::string dir = zun_common::config::ipc_dir(::geteuid(), "");
    const std::string path = dir + "/ipc";
    // The daemon trusts this endpoint for the folder it lies in.
    auto folder = open_user_folder(dir, {"ipc", "ipc.pid"});
    if (!folder) {
        std::fprintf(stderr, "[server] cannot serve %s: %s\n", path.c_str(), folder.error().c_str());
        return 1;
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "[server] cannot serve %s\n", path.c_str());
        return 1;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    if (auto stale = kestrova::ipc::ipc_fs::remove_parent_entry(folder->fd.get(), dir, "ipc"); !stale) {
        std::fprintf(stderr, "[server] cannot serve %s: %s\n", path.c_str(), stale.error().to_string().c_str());
        return 1;
    }
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listener, 16) != 0) {
        std::fprintf(stderr, "[server] cannot serve %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "[server] serving %s\n", path.c_str());
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::fprintf(stderr, "[server] accept failed: %s\n", std::strerror(errno));
            return 1;
        }
        std::thread([&core, client] {
            serve_client(core, client);
            ::close(client);
        }).detach();
    }
}

}  // namespace shell
