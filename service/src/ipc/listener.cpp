#include "ipc/listener.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "config/app_paths.h"
#include "ipc/endpoint.h"
#include "log/log.h"
#include "process/process_info.h"

namespace kestrova::ipc {

namespace asio = boost::asio;
using Protocol = asio::local::stream_protocol;

namespace {

struct SocketPath {
    std::string parent;
    std::string name;
};

std::expected<SocketPath, Error> split_socket_path(const std::string& path) {
    const std::filesystem::path fs_path(path);
    if (!fs_path.has_parent_path() || !fs_path.has_filename() || fs_path.parent_path() == fs_path) {
        return std::unexpected(Error(ErrorKind::InvalidInput, "invalid ipc path: " + path));
    }
    return SocketPath{fs_path.parent_path().string(), fs_path.filename().string()};
}

// Whether the pid file names a running process of our own kind; only then is
// a first probe worth making before the general one.
bool pid_names_sibling_process(const std::string& pid_path) {
    const auto pid = ipc_fs::read_pid_file(pid_path);
    if (!pid) {
        return false;
    }
    const auto& info = macos_standin::process::system_process_info();
    const auto theirs = info.process_name(static_cast<pid_t>(*pid));
    const auto ours = info.process_name(::getpid());
    return theirs && ours && *theirs == *ours;
}

// (co_await stays out of && and ?: here: g++ 12 miscompiles it there.)
common::Task<bool> live_server_answers(std::string postfix, std::string pid_path, std::chrono::milliseconds timeout) {
    if (pid_names_sibling_process(pid_path)) {
        const bool live = co_await ipc_fs::probe_server(postfix, timeout);
        if (live) {
            co_return true;
        }
    }
    const bool live = co_await ipc_fs::probe_server(postfix, timeout);
    co_return live;
}

void remove_stale_socket(std::string_view postfix, const std::string& path) {
    auto result = [&]() -> std::expected<void, Error> {
        auto parts = split_socket_path(path);
        if (!parts) {
            return std::unexpected(parts.error());
        }
        auto dir = ipc_fs::open_dir_nofollow(parts->parent);
        if (!dir) {
            return std::unexpected(Error(zun_common::bytes_codec::kind_from_errno(dir.error()),
                                         "failed to open ipc parent dir for stale socket cleanup (no-follow): path=" +
                                             path + ", parent=" + parts->parent +
                                             ", err=" + Error::from_errno(dir.error()).to_string()));
        }
        return ipc_fs::remove_parent_entry(dir->get(), parts->parent, parts->name);
    }();
    if (!result) {
        ZLOG_DEBUG(ipc_fs::kTarget, "Failed to remove stale ipc socket via secure parent fd: postfix={}, err={}",
                   postfix, result.error().to_string());
    }
}

std::expected<void, Error> scrub(std::string_view postfix, const SocketPath& parts) {
    auto dir = ipc_fs::open_dir_nofollow(parts.parent);
    if (!dir) {
        return std::unexpected(Error(zun_common::bytes_codec::kind_from_errno(dir.error()),
                                     "failed to open ipc parent dir for scrub (no-follow): postfix=" +
                                         std::string(postfix) + ", parent=" + parts.parent +
                                         ", err=" + Error::from_errno(dir.error()).to_string()));
    }
    if (auto removed = ipc_fs::remove_parent_entry(dir->get(), parts.parent, parts.name); !removed) {
        return removed;
    }
    return ipc_fs::remove_parent_entry(dir->get(), parts.parent, parts.name + ".pid");
}

std::expected<Listener, Error> bind_and_listen(asio::any_io_executor executor, const std::string& path) {
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        return std::unexpected(Error(ErrorKind::InvalidInput, "path must be shorter than SUN_LEN"));
    }
    if (path.find('\0') != std::string::npos) {
        return std::unexpected(Error(ErrorKind::InvalidInput, "paths must not contain interior null bytes"));
    }
    Listener listener(executor);
    boost::system::error_code code;
    listener.open(Protocol(), code);
    if (!code) {
        listener.bind(Protocol::endpoint(path), code);
    }
    if (!code) {
        listener.listen(kListenBacklog, code);
    }
    if (code) {
        return std::unexpected(error_from(code));
    }
    return listener;
}

}  // namespace

bool is_protected_postfix(std::string_view postfix) {
    return zun_common::config::is_protected_ipc_postfix(postfix);
}

common::Task<std::expected<Listener, Error>> new_listener(std::string_view postfix_view, ListenerOptions options) {
    const std::string postfix(postfix_view);
    const bool protected_endpoint = is_protected_postfix(postfix);

    // 1. Socket path and its parent.
    const std::string path = zun_common::config::ipc_path(postfix);
    auto parts = split_socket_path(path);
    if (!parts) {
        co_return std::unexpected(parts.error());
    }
    if (const auto nul = parts->parent.find('\0'); nul != std::string::npos) {
        co_return std::unexpected(Error(ErrorKind::InvalidInput, "invalid ipc parent path: nul byte found in provided "
                                                                 "data at position: " + std::to_string(nul)));
    }

    // 2. Parent folder.
    auto parent = ipc_fs::prepare_parent(postfix, parts->parent, protected_endpoint);
    if (!parent) {
        co_return std::unexpected(parent.error());
    }

    // 3. Live server. A protected folder that had to be repaired was not made by
    // a server of ours, so nothing it holds is trusted as a live server.
    const std::string pid_path = path + ".pid";
    const bool untrusted = protected_endpoint && parent->repaired;
    bool live = false;
    if (!untrusted) {
        live = co_await live_server_answers(postfix, pid_path, options.probe_timeout);
    }

    if (!live) {
        // 4. Stale socket.
        remove_stale_socket(postfix, path);
        // 5. Scrub what a repaired folder holds.
        if (parent->repaired) {
            if (auto scrubbed = scrub(postfix, *parts); !scrubbed) {
                co_return std::unexpected(scrubbed.error());
            }
        }
    }

    // 6. Bind.
    auto listener = bind_and_listen(co_await asio::this_coro::executor, path);
    if (!listener) {
        ZLOG_ERROR(kTarget, "Failed to start ipc{} server at path {}: {}", postfix, path, listener.error().to_string());
        co_return std::unexpected(listener.error());
    }

    // 7.
    if (postfix == "_service") {
        ZLOG_INFO(kTarget, "Started protected ipc service server: postfix={}", postfix);
    } else {
        ZLOG_INFO(kTarget, "Started ipc{} server at path: {}", postfix, path);
    }

    // 8. Socket mode.
    if (::chmod(path.c_str(), protected_endpoint ? 0666 : 0600) != 0) {
        const Error error = last_os_error();
        ZLOG_ERROR(kTarget, "Failed to set permissions on ipc{} socket at path {}: {}", postfix, path,
                   error.to_string());
        ::unlink(path.c_str());
        boost::system::error_code ignored;
        listener->close(ignored);
        co_return std::unexpected(error);
    }

    // 9. Pid file.
    if (auto written = ipc_fs::write_pid_file(pid_path); !written) {
        ZLOG_WARN(ipc_fs::kTarget, "Failed to write pid file for postfix '{}', path='{}', err={}", postfix, pid_path,
                  written.error().to_string());
    }
    co_return std::move(*listener);
}

}  // namespace kestrova::ipc
