#include "ipc/main_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include "config/app_paths.h"
#include "config/options.h"
#include "config/server_settings.h"
#include "ipc/auth/ipc_auth.h"
#include "ipc/client.h"
#include "ipc/listener.h"
#include "log/log.h"

namespace kestrova::ipc {

namespace {

constexpr std::string_view kMainChannel = "";

// The root daemon's main channel lives in uid 0's folder under the shared
// /tmp; only a folder that root owns and keeps private can hold a server
// worth believing.
bool main_channel_folder_trusted() {
    if (::geteuid() != 0) {
        return true;  // an ordinary user's folder: the user's own business
    }
    const std::string folder = zun_common::config::ipc_dir(0, kMainChannel);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        return true;  // no folder, no server: the connect fails on its own
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != 0 || (status.st_mode & 07777) != 0700) {
        ZLOG_WARN(kTarget, "Ignored main ipc channel in untrusted folder: path={}, uid={}, mode={:o}", folder,
                  status.st_uid, status.st_mode & 07777);
        return false;
    }
    return true;
}

// Connects, asks, and gives the answer when there is one to believe.
Task<std::optional<Data>> ask_main_channel(Data question, MainChannelTimeouts timeouts) {
    if (!main_channel_folder_trusted()) {
        co_return std::nullopt;
    }
    auto connection = co_await connect(static_cast<std::uint64_t>(timeouts.connect.count()), kMainChannel);
    if (!connection) {
        co_return std::nullopt;
    }
    if (::geteuid() == 0 && !ipc_auth::authorize_answering_peer(connection->native_handle(), kMainChannel)) {
        co_return std::nullopt;
    }
    auto sent = co_await connection->send(question);
    if (!sent) {
        co_return std::nullopt;
    }
    auto answer = co_await connection->next_timeout(static_cast<std::uint64_t>(timeouts.reply.count()));
    if (!answer || !answer->has_value()) {
        co_return std::nullopt;
    }
    co_return std::move(**answer);
}  // the connection closes here, before any result is given

}  // namespace

Task<SocksWs> get_socks_ws_async(MainChannelTimeouts timeouts) {
    auto answer = co_await ask_main_channel(socks_ws_query(), timeouts);
    if (answer) {
        if (auto pair = socks_ws_answer(*answer)) {
            zun_common::config::set_socks(pair->first);
            zun_common::config::set_option("allow-websocket", pair->second);
            co_return std::move(*pair);
        }
    }
    auto socks = zun_common::config::get_socks();
    co_return SocksWs(std::move(socks), zun_common::config::get_option("allow-websocket"));
}

Task<std::map<std::string, std::string>> get_options_async(MainChannelTimeouts timeouts) {
    auto answer = co_await ask_main_channel(options_query(), timeouts);
    if (answer) {
        if (auto options = options_answer(*answer)) {
            zun_common::config::set_options(*options);
            co_return std::move(*options);
        }
    }
    co_return zun_common::config::get_options();
}

}  // namespace kestrova::ipc
