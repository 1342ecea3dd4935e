#include "common/nat_test.h"

#include <array>
#include <atomic>
#include <chrono>
#include <charconv>
#include <regex>
#include <vector>

#include "config/options.h"
#include "config/server_settings.h"
#include "log/log.h"

namespace kestrova::common {

namespace protos = zun_common::protos;

namespace {

constexpr const char* kTarget = "libkestrova::common";
constexpr std::int32_t kSymmetric = 2;
constexpr std::int64_t kMaxPauseSeconds = 300;

std::atomic<bool>& running() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// The port as an i32; anything that does not read as one counts as 0.
std::int32_t port_of(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

std::string shifted(std::string_view host, std::string_view separator, std::int32_t offset) {
    const auto pieces = split(host, separator);
    if (pieces.size() != 2) return std::string(host);
    const std::int32_t port = port_of(pieces[1]);
    if (port <= 0) return std::string(host);
    return std::string(pieces[0]) + std::string(separator) +
           std::to_string(static_cast<std::int64_t>(port) + offset);
}

}  // namespace

bool is_ipv6_str(std::string_view text) {
    const std::regex pattern(
        R"(^((([a-fA-F0-9]{1,4}:{1,2})+[a-fA-F0-9]{1,4})|(\[([a-fA-F0-9]{1,4}:{1,2})+[a-fA-F0-9]{1,4}\]:\d+))$)");
    return std::regex_match(text.begin(), text.end(), pattern);
}

std::string increase_port(std::string_view host, std::int32_t offset) {
    if (is_ipv6_str(host)) {
        if (host.starts_with('[')) return shifted(host, "]:", offset);
        return std::string(host);
    }
    if (host.find(':') != std::string_view::npos) return shifted(host, ":", offset);
    return std::string(host);
}

Task<std::optional<protos::RendezvousMessage>> next_non_key_exchange_message(zun_common::stream::Stream& stream,
                                                                             std::optional<std::uint64_t> timeout_ms) {
    const std::uint64_t limit = timeout_ms.value_or(kNatReadTimeoutMs);
    for (int read = 0; read < 2; ++read) {
        auto frame = co_await stream.next_timeout(limit);
        if (!frame || !*frame) co_return std::nullopt;
        auto message = protos::RendezvousMessage::parse_from_bytes((*frame)->span());
        if (!message) co_return std::nullopt;
        if (!message->has<protos::KeyExchange>()) co_return std::move(*message);
    }
    co_return std::nullopt;
}

namespace {

std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    if (ms < 1000) return fmt::format("{:.3f}ms", ms);
    return fmt::format("{:.3f}s", ms / 1000);
}

}  // namespace

Task<std::expected<bool, std::string>> test_nat_type_once(NatConnector connect) {
    using Result = std::expected<bool, std::string>;
    ZLOG_INFO(kTarget, "Testing nat ...");
    const auto start = std::chrono::steady_clock::now();
    const std::string server1 = zun_common::config::get_rendezvous_server();
    const std::string server2 = increase_port(server1, -1);
    const protos::RendezvousMessage request(protos::TestNatRequest{.serial = zun_common::config::get_serial()});

    std::array<std::int32_t, 2> ports{0, 0};
    std::optional<zun_common::tcp::Endpoint> local;
    // The first stream stays open while the second leaves from its address.
    std::vector<zun_common::stream::Stream> streams;
    for (int i = 0; i < 2; ++i) {
        const std::string& server = i == 0 ? server1 : server2;
        auto connected = co_await connect(server, local, kNatConnectTimeoutMs);
        if (!connected) co_return Result(std::unexpected(connected.error().to_string()));
        streams.push_back(std::move(*connected));
        auto& stream = streams.back();
        if (i == 0) {
            local = std::visit([](const auto& transport) { return transport.local_addr(); }, stream.transport());
            zun_common::config::set_option("local-ip-addr", local->address().to_string());
        }
        auto sent = co_await stream.send(request);
        if (!sent) co_return Result(std::unexpected(sent.error().to_string()));
        auto answer = co_await next_non_key_exchange_message(stream);
        if (!answer) break;
        if (const auto* response = answer->get_if<protos::TestNatResponse>()) {
            ZLOG_DEBUG(kTarget, "Got nat response from {}: port={}", server, response->port);
            ports[static_cast<std::size_t>(i)] = response->port;
        }
    }
    if (ports[0] > 0 && ports[1] > 0) {
        const std::int32_t type = ports[0] == ports[1] ? 1 : 2;
        zun_common::config::set_nat_type(type);
        ZLOG_INFO(kTarget, "Tested nat type: {} in {}", protos::nat_type_name(type),
                  elapsed_text(std::chrono::steady_clock::now() - start));
        co_return Result(true);
    }
    co_return Result(false);
}

bool is_direct() {
    return !zun_common::config::get_socks().has_value() && zun_common::config::get_option("allow-websocket") != "Y";
}

void run_nat_test_loop(const std::function<void()>& fetch_settings, const NatAttempt& attempt,
                       zun_common::clock::Clock& clock) {
    bool expected = false;
    if (!running().compare_exchange_strong(expected, true)) return;
    struct Clear {
        ~Clear() { running() = false; }
    } clear;

    fetch_settings();
    if (!is_direct()) {
        zun_common::config::set_nat_type(kSymmetric);
        return;
    }
    std::int64_t pause = 0;
    for (;;) {
        auto measured = attempt();
        if (measured && *measured) return;
        if (!measured) ZLOG_ERROR(kTarget, "test nat: {}", measured.error());
        if (zun_common::config::get_nat_type() != 0) return;
        pause = std::min(pause * 2 + 1, kMaxPauseSeconds);
        clock.sleep_for(std::chrono::seconds(pause));
    }
}

}  // namespace kestrova::common
