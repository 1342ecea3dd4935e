#include "ipc/active_connections.h"

#include <filesystem>
#include <system_error>

#include "config/app_paths.h"
#include "config/runtime.h"
#include "ipc/auth/ipc_auth.h"
#include "ipc/client.h"
#include "ipc/data.h"
#include "paths/paths.h"
#include "platform/macos/gui_sessions.h"

namespace kestrova::ipc {
namespace {

bool peer_is_expected(int fd, std::uint32_t uid, const macos_standin::process::ProcessInfo& info) {
    const auto peer_uid = info.peer_uid(fd);
    if (!peer_uid) return false;
    const auto pid = info.peer_pid(fd);
    if (!pid || *pid < 1) return false;
    if (*peer_uid != uid) return false;
    auto executable = ipc_auth::peer_executable_path_with(*pid, info);
    if (!executable) return false;
    std::error_code ec;
    const auto expected = std::filesystem::canonical(expected_server_program(), ec);
    if (ec) return false;
    return ipc_auth::executables_match(*executable, expected);
}

}  // namespace

std::string expected_server_program() {
    const std::string app = zun_common::config::app_name();
    return zun_common::paths::system_path("/Applications/" + app + ".app/Contents/MacOS/" + app).string();
}

common::Task<std::expected<bool, std::string>> query_active_connections_with(
    std::vector<std::uint32_t> uids, const macos_standin::process::ProcessInfo& info) {
    for (const std::uint32_t uid : uids) {
        const std::string u = std::to_string(uid);
        const std::string path = zun_common::config::ipc_dir(uid, "") + "/ipc";
        auto connection = co_await connect_with_timeout(path, kActiveConnectionsConnectMs);
        if (!connection) {
            co_return std::unexpected("IPC connection failed for uid " + u + ": " + connection.error().to_string());
        }
        if (!peer_is_expected(connection->native_handle(), uid, info)) {
            co_return std::unexpected("IPC connection failed for uid " + u + ": Rejected user IPC peer for uid " + u);
        }
        Data question(data::HasNoActiveConns{std::nullopt});
        if (auto sent = co_await connection->send(std::move(question)); !sent) {
            co_return std::unexpected("IPC send failed for uid " + u + ": " + sent.error().to_string());
        }
        auto answer = co_await connection->next_timeout(kActiveConnectionsAnswerMs);
        if (!answer) {
            co_return std::unexpected("active-connection IPC failed for uid " + u + ": " + answer.error().to_string());
        }
        if (!*answer) co_return std::unexpected("active-connection IPC closed for uid " + u);
        const auto* reply = (*answer)->get_if<data::HasNoActiveConns>();
        if (reply == nullptr || !reply->value) {
            co_return std::unexpected("unexpected active-connection IPC response for uid " + u);
        }
        if (!*reply->value) co_return false;
    }
    co_return true;
}

common::Task<std::expected<bool, std::string>> query_active_connections() {
    co_return co_await query_active_connections_with(platform::macos::gui_session_uids(),
                                                     macos_standin::process::system_process_info());
}

}  // namespace kestrova::ipc
