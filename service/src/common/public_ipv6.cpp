#include "common/public_ipv6.h"

#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <atomic>
#include <mutex>
#include <string_view>

#include "common/stun.h"
#include "log/log.h"

namespace kestrova::common {

namespace ip = boost::asio::ip;

namespace {

constexpr const char* kTarget = "libkestrova::common";
constexpr std::chrono::seconds kRateGate{60};
constexpr std::string_view kSoftware = "Kestrova";

// Public STUN servers reached over IPv6.
constexpr std::array<std::string_view, 4> kStunUrls = {
    "stun:stun1.kestrova.net:3478",
    "stun:stun2.kestrova.net:3478",
    "stun:stun3.kestrova.net:3478",
    "stun:stun4.kestrova.net:3478",
};

// A public DNS resolver: connecting a datagram socket to it sends nothing and
// makes the system pick the source address it would route from.
const ip::udp::endpoint kRouteProbeTarget{ip::make_address("2620:fe::fe"), 53};

struct Ipv6State {
    std::optional<ip::udp::endpoint> public_address;
    std::optional<std::chrono::steady_clock::time_point> last_check;
};

struct Settings {
    std::mutex mutex;
    std::optional<std::vector<std::string>> stun_servers;
    std::optional<ip::udp::endpoint> probe_target;
    zun_common::clock::Clock* clock = nullptr;
    StunLimits limits;
};

Settings& settings() {
    static Settings s;
    return s;
}

std::mutex& state_mutex() {
    static std::mutex m;
    return m;
}

Ipv6State& state() {
    static Ipv6State s;
    return s;
}

zun_common::clock::Clock& clock() {
    std::lock_guard lock(settings().mutex);
    return settings().clock ? *settings().clock : zun_common::clock::system_clock();
}

StunLimits limits() {
    std::lock_guard lock(settings().mutex);
    return settings().limits;
}

ip::udp::endpoint probe_target() {
    std::lock_guard lock(settings().mutex);
    return settings().probe_target.value_or(kRouteProbeTarget);
}

std::string bracketed(const ip::udp::endpoint& endpoint) {
    return "[" + endpoint.address().to_string() + "]:" + std::to_string(endpoint.port());
}

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
    return std::to_string(d.count()) + "ms";
}

void store(const ip::udp::endpoint& endpoint) {
    std::lock_guard lock(state_mutex());
    state().public_address = endpoint;
}

// "host:port" or "[v6]:port" into host and port texts.
std::optional<std::pair<std::string, std::string>> split_host_port(std::string_view text) {
    if (text.starts_with("[")) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        return std::pair{std::string(text.substr(1, close - 1)), std::string(text.substr(close + 2))};
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

}  // namespace

struct TaskHandle::State {
    explicit State(const boost::asio::any_io_executor& executor)
        : timer(executor, std::chrono::steady_clock::time_point::max()) {}
    boost::asio::steady_timer timer;
    bool done = false;
};

Task<void> TaskHandle::wait() const {
    while (!state_->done) {
        co_await state_->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
}

bool TaskHandle::finished() const { return state_->done; }

bool is_public_ipv6(const ip::address_v6& address) {
    const auto bytes = address.to_bytes();
    return !address.is_unspecified() && !address.is_loopback() && bytes[0] != 0xff && (bytes[0] & 0xE0) == 0x20;
}

std::vector<std::string> stun_servers() {
    {
        std::lock_guard lock(settings().mutex);
        if (settings().stun_servers) return *settings().stun_servers;
    }
    std::vector<std::string> out;
    for (std::string_view url : kStunUrls) {
        if (url.starts_with("stun:")) out.emplace_back(url.substr(5));
    }
    return out;
}

Task<std::optional<TaskHandle>> get_local_public_ipv6() {
    {
        std::lock_guard lock(state_mutex());
        const auto now = clock().steady_now();
        auto& last = state().last_check;
        if (last && (now < *last || now - *last < kRateGate)) co_return std::nullopt;
        last = now;
    }

    const auto executor = co_await boost::asio::this_coro::executor;
    {
        ip::udp::socket socket(executor);
        boost::system::error_code error;
        socket.open(ip::udp::v6(), error);
        if (!error) socket.bind(ip::udp::endpoint(ip::address_v6::any(), 0), error);
        if (!error) socket.connect(probe_target(), error);
        ip::udp::endpoint local;
        if (!error) local = socket.local_endpoint(error);
        if (error) {
            ZLOG_WARN(kTarget, "Failed to bind IPv6 socket: {}", error.message());
        } else if (local.address().is_v6() && is_public_ipv6(local.address().to_v6())) {
            const ip::udp::endpoint found(local.address(), 0);
            store(found);
            ZLOG_DEBUG(kTarget, "Found public IPv6 address locally: {}", bracketed(found));
        }
    }

    auto handle_state = std::make_shared<TaskHandle::State>(executor);
    boost::asio::co_spawn(executor, get_public_ipv6_via_stun(), [handle_state](std::exception_ptr error) {
        if (error) panic_on_exception(error);
        handle_state->done = true;
        handle_state->timer.cancel();
    });
    co_return TaskHandle(handle_state);
}

Task<void> get_public_ipv6_via_stun() {
    struct Race {
        explicit Race(const boost::asio::any_io_executor& executor)
            : timer(executor, std::chrono::steady_clock::time_point::max()) {}
        boost::asio::steady_timer timer;
        std::size_t pending = 0;
        std::optional<std::pair<std::string, ip::udp::endpoint>> winner;
        std::string last_error;
    };
    const auto executor = co_await boost::asio::this_coro::executor;
    const auto servers = stun_servers();
    const auto limit = limits().overall;
    auto race = std::make_shared<Race>(executor);
    race->pending = servers.size();
    for (const auto& server : servers) {
        // Queries still running when the race ends are dropped with the run time.
        boost::asio::co_spawn(
            executor,
            [race, server]() -> Task<void> {
                auto answer = co_await stun_query_ipv6(server);
                --race->pending;
                if (answer && !race->winner) {
                    race->winner = std::move(*answer);
                    race->timer.cancel();
                } else if (!answer) {
                    race->last_error = answer.error();
                    if (race->pending == 0) race->timer.cancel();
                }
            },
            [](std::exception_ptr error) {
                if (error) panic_on_exception(error);
            });
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    race->timer.expires_at(deadline);
    while (!race->winner && race->pending > 0 && std::chrono::steady_clock::now() < deadline) {
        co_await race->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    if (race->winner) {
        const ip::udp::endpoint found(race->winner->second.address(), 0);
        store(found);
        ZLOG_DEBUG(kTarget, "Found public IPv6 address via STUN server {}: {}", race->winner->first, bracketed(found));
    } else if (race->pending == 0) {
        ZLOG_ERROR(kTarget, "Failed to get public IPv6 address: {}", race->last_error);
    } else {
        ZLOG_WARN(kTarget, "No STUN server answered for IPv6 within {}", duration_text(limit));
    }
}

Task<std::expected<std::pair<std::string, ip::udp::endpoint>, std::string>> stun_query_ipv6(std::string server) {
    using Result = std::expected<std::pair<std::string, ip::udp::endpoint>, std::string>;
    const auto executor = co_await boost::asio::this_coro::executor;
    ip::udp::socket socket(executor);
    boost::system::error_code error;
    socket.open(ip::udp::v6(), error);
    if (!error) socket.bind(ip::udp::endpoint(ip::address_v6::any(), 0), error);
    if (error) co_return Result(std::unexpected(error.message()));

    const std::string unresolved = "Failed to resolve STUN ipv6 server address: " + server;
    const auto parts = split_host_port(server);
    if (!parts) co_return Result(std::unexpected(unresolved));
    ip::udp::resolver resolver(executor);
    auto [resolve_error, results] = co_await resolver.async_resolve(
        parts->first, parts->second, boost::asio::as_tuple(boost::asio::use_awaitable));
    std::optional<ip::udp::endpoint> target;
    if (!resolve_error) {
        for (const auto& entry : results) {
            if (entry.endpoint().address().is_v6()) {
                target = entry.endpoint();
                break;
            }
        }
    }
    if (!target) co_return Result(std::unexpected(unresolved));

    stun::TransactionId id{};
    randombytes_buf(id.data(), id.size());
    const auto request = stun::binding_request(id, kSoftware);
    const auto [overall, retransmit, give_up] = limits();
    (void)overall;
    const auto deadline = std::chrono::steady_clock::now() + give_up;
    std::array<std::uint8_t, stun::kMaxMessageLength + 1> buffer{};
    while (std::chrono::steady_clock::now() < deadline) {
        auto [send_error, sent] = co_await socket.async_send_to(boost::asio::buffer(request), *target,
                                                                boost::asio::as_tuple(boost::asio::use_awaitable));
        (void)sent;
        if (send_error) co_return Result(std::unexpected(send_error.message()));
        const auto wait = std::min<std::chrono::steady_clock::duration>(retransmit, deadline - std::chrono::steady_clock::now());
        ip::udp::endpoint from;
        auto received = co_await with_timeout(
            wait, socket.async_receive_from(boost::asio::buffer(buffer), from,
                                            boost::asio::as_tuple(boost::asio::use_awaitable)));
        if (!received) continue;  // no answer yet: send again
        auto [receive_error, size] = *received;
        if (receive_error) co_return Result(std::unexpected(receive_error.message()));
        auto mapped = stun::parse_binding_response(std::span(buffer.data(), size), id);
        if (!mapped) co_return Result(std::unexpected(mapped.error()));
        if (!mapped->address.is_v6()) {
            co_return Result(std::unexpected("STUN server returned non-IPv6 address: " +
                                             ip::udp::endpoint(mapped->address, mapped->port).address().to_string() +
                                             ":" + std::to_string(mapped->port)));
        }
        co_return Result(std::pair{server, ip::udp::endpoint(mapped->address, mapped->port)});
    }
    co_return Result(std::unexpected("STUN request to " + server + " timed out"));
}

void run_public_ipv6_detection() {
    auto runtime = Runtime::build();
    if (!runtime) {
        ZLOG_ERROR(kTarget, "Failed to build the IPv6 detection run time: {}", runtime.error());
        return;
    }
    (*runtime)->block_on([]() -> Task<void> {
        auto handle = co_await get_local_public_ipv6();
        if (handle) co_await handle->wait();
    }());
}

std::optional<ip::udp::endpoint> public_ipv6_address() {
    std::lock_guard lock(state_mutex());
    return state().public_address;
}

void set_stun_servers_for_testing(std::vector<std::string> servers) {
    std::lock_guard lock(settings().mutex);
    settings().stun_servers = std::move(servers);
}

void set_route_probe_target_for_testing(ip::udp::endpoint target) {
    std::lock_guard lock(settings().mutex);
    settings().probe_target = target;
}

void set_ipv6_clock_for_testing(zun_common::clock::Clock* clock) {
    std::lock_guard lock(settings().mutex);
    settings().clock = clock;
}

void set_stun_limits_for_testing(StunLimits limits) {
    std::lock_guard lock(settings().mutex);
    settings().limits = limits;
}

void reset_ipv6_state_for_testing() {
    std::lock_guard lock(state_mutex());
    state() = Ipv6State{};
}

}  // namespace kestrova::common
