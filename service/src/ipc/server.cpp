#include "ipc/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cerrno>
#include <cstdio>

#include "common/main_queue.h"
#include "config/options.h"
#include "config/server_settings.h"
#include "ipc/auth/ipc_auth.h"
#include "log/log.h"
#include "process/process_info.h"

namespace kestrova::ipc {

namespace asio = boost::asio;

namespace {

class UnavailableHandler final : public DataHandler {
public:
    Task<void> handle_data(Connection& connection, Data message) override {
        if (is_sync_config(message)) {
            const Data answer = security_config_error("the configuration handler is not available");
            auto sent = co_await connection.send(answer);
            if (!sent) {
                ZLOG_DEBUG(kTarget, "{}, libkestrova::ipc:{}:{}", sent.error().detailed(), __FILE__, __LINE__);
            }
            co_return;
        }
        ZLOG_DEBUG(kTarget, "No handler for ipc message: data_kind={}", kind_text(message));
    }
};

// Accept errors that come from exhausted resources repeat at once; a short
// pause keeps the loop from spinning and flooding the log meanwhile.
bool is_resource_exhaustion(const boost::system::error_code& code) {
    const int value = code.value();
    return code.category() == boost::system::system_category() &&
           (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM);
}

}  // namespace

DataHandler& unavailable_data_handler() {
    static UnavailableHandler handler;
    return handler;
}

Task<void> handle_connection(Connection connection, std::string postfix, DataHandler& handler) {
    const bool service_channel = postfix == "_service";
    for (;;) {
        auto next = co_await connection.next();
        if (!next) {
            ZLOG_TRACE(kTarget, "ipc '{}' connection closed: {}", postfix, next.error().to_string());
            co_return;
        }
        if (!next->has_value()) {
            if (service_channel) {
                co_return;
            }
            continue;
        }
        Data& message = **next;
        if (service_channel && !is_sync_config(message)) {
            const auto peer_uid = macos_standin::process::system_process_info().peer_uid(connection.native_handle());
            ZLOG_WARN(kTarget,
                      "Rejected non-sync data on protected _service IPC channel: postfix={}, data_kind={}, peer_uid={}",
                      postfix, kind_text(message), optional_text(peer_uid));
            co_return;
        }
        co_await handler.handle_data(connection, std::move(message));
    }
}

Task<std::expected<void, Error>> start_server(std::string postfix, DataHandler& handler, ListenerOptions options) {
    auto listener = co_await new_listener(postfix, options);
    if (!listener) {
        co_return std::unexpected(listener.error());
    }
    const bool protected_endpoint = is_protected_postfix(postfix);
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
        auto [code, socket] = co_await listener->async_accept(asio::as_tuple(asio::use_awaitable));
        if (code) {
            ZLOG_ERROR(kTarget, "Couldn't get client: {}", error_from(code).detailed());
            if (is_resource_exhaustion(code)) {
                asio::steady_timer pause(executor, std::chrono::milliseconds(100));
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            }
            continue;
        }
        Connection connection(std::move(socket));
        if (protected_endpoint && !ipc_auth::authorize_peer(connection.native_handle(), postfix)) {
            continue;  // dropping the connection closes it; the peer gets no message
        }
        common::spawn_detached(executor, handle_connection(std::move(connection), postfix, handler));
    }
}

bool nat_test_applicable() {
    if (zun_common::config::get_socks().has_value()) {
        return false;
    }
    return zun_common::config::get_option("allow-websocket") != "Y";
}

std::expected<void, Error> run_server_blocking(std::string_view postfix, DataHandler& handler) {
    auto runtime = common::Runtime::build();
    if (!runtime) {
        common::panic_abort(runtime.error());
    }
    // The main thread serves the main queue too, between IPC tasks.
    auto main_queue = common::MainQueueBinding::bind_if_main_thread(**runtime);
    return (*runtime)->block_on(start_server(std::string(postfix), handler));
}

}  // namespace kestrova::ipc
