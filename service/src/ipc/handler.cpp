#include "ipc/handler.h"

#include <thread>

#include "common/network_tests.h"
#include "config/app_paths.h"
#include "config/main_config.h"
#include "ipc/close.h"
#include "ipc/config_access.h"
#include "ipc/connection_state.h"
#include "ipc/hwcodec_messages.h"
#include "ipc/listener.h"
#include "ipc/option_effects.h"
#include "ipc/switch_sides.h"
#include "log/log.h"
#include "platform/macos/macos.h"
#include "text/utf8.h"
#include "trusted_devices/management.h"
#include "trusted_devices/sync.h"

namespace kestrova::ipc {

namespace zc = zun_common::config;

// A variant's position in the union, for the dispatch below.
template <typename T, typename... Ts>
consteval std::size_t position_in(std::variant<Ts...>*) {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
        if (same[i]) return i;
    }
    return sizeof...(Ts);
}
template <typename T>
inline constexpr std::size_t kind = position_in<T>(static_cast<Data::Value*>(nullptr));
static_assert(kind<data::SyncConfig> == 18 && kind<data::ControlPermissionsRemoteModify> == 60);

// The dispatch over the variants; the caller keeps the message alive.
Task<void> dispatch(Connection& connection, Data& message);

namespace {

std::string utf8_or_empty(const std::filesystem::path& path) {
    std::string text = path.string();
    return zun_common::text::is_valid_utf8(text) ? text : std::string();
}

std::string system_info_text() {
    return "log_path: " + utf8_or_empty(zc::log_path()) + ", config: " + utf8_or_empty(zc::config_file_path("")) +
           ", username: " + platform::macos::user_name();
}

Task<void> answer_configuration_query(Connection& connection) {
    auto work = [] { return config2_with_disk_trust_fields(); };
    auto config2 = co_await common::spawn_blocking(std::move(work));
    if (!config2) {
        const Data answer = security_config_error(config2.error());
        co_await send_answer(connection, answer);
        co_return;
    }
    const Data answer(data::SyncConfig{Box<ConfigPair>(ConfigPair{zc::get_config(), std::move(*config2)})});
    co_await send_answer(connection, answer);
}

Task<void> apply_configuration_sync(Connection& connection, ConfigPair& pair) {
    WatchedOptions before = snapshot_watched_options();
    auto work = [moved = std::move(pair)]() mutable {
        return trusted_devices::sync_config(std::move(moved.config), std::move(moved.config2));
    };
    auto synced = co_await common::spawn_blocking(std::move(work));
    const Data answer = synced ? Data(data::SyncConfig{}) : security_config_error(synced.error().text());
    co_await send_answer(connection, answer);
    apply_option_changes(std::move(before));
}

Task<void> manage_trusted_devices(Connection& connection, ipc::TrustedDeviceManagement& request) {
    auto work = [moved = std::move(request)] { return trusted_devices::management::handle(moved); };
    auto result = co_await common::spawn_blocking(std::move(work));
    const Data answer(data::TrustedDeviceResponse{trusted_devices::management::to_answer(std::move(result))});
    co_await send_answer(connection, answer);
}

void start_rendezvous_latency_test() {
    std::thread([] {
        auto runtime = common::Runtime::build();
        if (!runtime) {
            ZLOG_ERROR(kTarget, "Failed to build the run time of the latency test: {}", runtime.error());
            return;
        }
        (*runtime)->block_on(common::test_rendezvous_servers());
    }).detach();
}

class ServiceHandler final : public DataHandler {
public:
    Task<void> handle_data(Connection& connection, Data message) override {
        co_await dispatch(connection, message);
    }
};

}  // namespace

Task<void> send_answer(Connection& connection, const Data& answer, std::source_location where) {
    auto sent = co_await connection.send(answer);
    if (!sent) {
        ZLOG_DEBUG(kTarget, "{}, libkestrova::ipc:{}:{}:{}", sent.error().detailed(), where.file_name(), where.line(),
                   where.column());
    }
}

DataHandler& service_data_handler() {
    static ServiceHandler handler;
    return handler;
}

Task<void> handle_data(Connection& connection, Data message) {
    co_await dispatch(connection, message);
}

Task<void> dispatch(Connection& connection, Data& message) {
    auto& state = connection_state::state();
    switch (message.index()) {
    case kind<data::SystemInfo>: {
        const Data answer(data::SystemInfo{system_info_text()});
        co_await send_answer(connection, answer);
        break;
    }
    case kind<data::ClickTime>: {
        const Data answer(data::ClickTime{state.last_click_stamp.load(std::memory_order_acquire)});
        co_await send_answer(connection, answer);
        break;
    }
    case kind<data::MouseMoveTime>: {
        const Data answer(data::MouseMoveTime{state.last_move_stamp.load(std::memory_order_acquire)});
        co_await send_answer(connection, answer);
        break;
    }
    case kind<data::Close>:
        co_await handle_close();
        break;
    case kind<data::OnlineStatus>:
        co_await handle_online_status(connection);
        break;
    case kind<data::Config>:
        co_await handle_config(connection, std::get<data::Config>(message.value));
        break;
    case kind<data::Options>:
        co_await handle_options(connection, std::get<data::Options>(message.value));
        break;
    case kind<data::NatType>:
        co_await handle_nat_type(connection);
        break;
    case kind<data::ConfirmedKey>:
        co_await handle_confirmed_key(connection, std::get<data::ConfirmedKey>(message.value));
        break;
    case kind<data::Socks>:
        co_await handle_socks(connection, std::get<data::Socks>(message.value));
        break;
    case kind<data::SyncConfig>: {
        auto& sync = std::get<data::SyncConfig>(message.value);
        if (!sync.value) {
            co_await answer_configuration_query(connection);
        } else {
            co_await apply_configuration_sync(connection, **sync.value);
        }
        break;
    }
    case kind<data::TestRendezvousServer>:
        start_rendezvous_latency_test();
        break;
    case kind<data::Deployed>:
        rendezvous_mediator::request_restart();
        break;
    case kind<data::SwitchSidesRequest>:
        co_await handle_switch_sides_request(connection, std::get<data::SwitchSidesRequest>(message.value));
        break;
    case kind<data::SwitchSidesUuid>:
        co_await handle_switch_sides_uuid(connection, std::get<data::SwitchSidesUuid>(message.value));
        break;
    case kind<data::CheckHwcodec>:
        co_await handle_check_hwcodec();
        break;
    case kind<data::VideoConnCount>:
        if (!std::get<data::VideoConnCount>(message.value).value) {
            const Data answer(data::VideoConnCount{connection_state::video_conn_count()});
            co_await send_answer(connection, answer);
        }
        break;
    case kind<data::WaylandScreencastRestoreToken>:
        co_await handle_wayland_token(connection, std::get<data::WaylandScreencastRestoreToken>(message.value));
        break;
    case kind<data::HwCodecConfig>:
        co_await handle_hwcodec_config(connection, std::get<data::HwCodecConfig>(message.value));
        break;
    case kind<data::TrustedDeviceManagement>: {
        co_await manage_trusted_devices(connection, *std::get<data::TrustedDeviceManagement>(message.value).value);
        break;
    }
    case kind<data::ControllingSessionCount>:
        state.control_session_total.store(std::get<data::ControllingSessionCount>(message.value).value,
                                          std::memory_order_release);
        break;
    case kind<data::SocksWs>:
        co_await handle_socks_ws(connection, std::get<data::SocksWs>(message.value));
        break;
    case kind<data::HasNoActiveConns>:
        if (!std::get<data::HasNoActiveConns>(message.value).value) {
            const Data answer(data::HasNoActiveConns{connection_state::has_no_active_conns()});
            co_await send_answer(connection, answer);
        }
        break;
    case kind<data::ControlPermissionsRemoteModify>: {
        const Data answer(data::ControlPermissionsRemoteModify{connection_state::remote_modify_setting()});
        co_await send_answer(connection, answer);
        break;
    }
    default:
        // Every other variant is not for this side: dropped without a word.
        break;
    }
}

}  // namespace kestrova::ipc
