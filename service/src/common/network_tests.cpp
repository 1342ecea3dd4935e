#include "common/network_tests.h"

#include <thread>
#include <utility>

#include "clock/clock.h"
#include "common/latency_test.h"
#include "common/nat_test.h"
#include "common/public_ipv6.h"
#include "ipc/main_channel.h"
#include "log/log.h"
#include "socket_client/socket_client.h"

namespace kestrova::common {

namespace {

constexpr const char* kTarget = "libkestrova::common";

using zun_common::bytes_codec::IoError;
using zun_common::stream::Stream;

Task<std::expected<Stream, IoError>> connect_for_nat_test(std::string server,
                                                          std::optional<zun_common::tcp::Endpoint> local,
                                                          std::uint64_t timeout_ms) {
    auto framed = co_await zun_common::socket_client::connect_tcp_stream(std::move(server), local, timeout_ms);
    if (!framed) co_return std::unexpected(framed.error());
    co_return Stream(std::move(*framed));
}

// Each step gets a run time of its own so that nothing of one attempt
// outlives it.
template <typename T>
std::expected<T, std::string> on_fresh_runtime(Task<T> task) {
    auto runtime = Runtime::build();
    if (!runtime) return std::unexpected("failed to build a run time: " + runtime.error());
    if constexpr (std::is_void_v<T>) {
        (*runtime)->block_on(std::move(task));
        return {};
    } else {
        return (*runtime)->block_on(std::move(task));
    }
}

void nat_test_thread() {
    const auto fetch_settings = [] {
        auto fetched = on_fresh_runtime([]() -> Task<void> { co_await ipc::get_socks_ws_async(); }());
        if (!fetched) ZLOG_ERROR(kTarget, "test nat: {}", fetched.error());
    };
    const auto attempt = []() -> std::expected<bool, std::string> {
        auto measured = on_fresh_runtime(test_nat_type_once(connect_for_nat_test));
        if (!measured) return std::unexpected(measured.error());
        return *measured;
    };
    run_nat_test_loop(fetch_settings, attempt, zun_common::clock::system_clock());
}

Task<std::expected<void, std::string>> connect_and_drop(std::string address, std::uint64_t timeout_ms) {
    auto stream = co_await zun_common::socket_client::connect_stream(std::move(address), timeout_ms);
    if (!stream) co_return std::unexpected(stream.error().text());
    co_return std::expected<void, std::string>{};
}

}  // namespace

void test_nat_type(bool was_applicable) {
    if (is_direct() == was_applicable) return;
    std::thread(nat_test_thread).detach();
    std::thread(run_public_ipv6_detection).detach();
}

Task<void> test_rendezvous_servers() {
    LatencyProbe probe{
        .add_default_port = [](std::string_view server, std::uint16_t port) {
            return zun_common::socket_client::add_default_port(std::string(server), port);
        },
        .connect = connect_and_drop,
    };
    co_await test_rendezvous_servers(std::move(probe));
}

}  // namespace kestrova::common
