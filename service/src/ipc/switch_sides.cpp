#include "ipc/switch_sides.h"

#include <sodium.h>

#include <map>
#include <mutex>

#include "ipc/handler.h"
#include "zuns_http/sync.h"

namespace kestrova::connection {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

struct Request {
    TimePoint when;
    Uuid uuid;
};
struct Grant {
    TimePoint when;
    Uuid uuid;
    bool consumed = false;
};

struct Maps {
    std::mutex requests_lock;
    std::map<std::string, Request> requests;  // SWITCH_SIDES_REQUESTS
    std::mutex grants_lock;
    std::map<std::string, Grant> grants;  // SWITCH_SIDES_GRANTS
    std::atomic<zun_common::clock::Clock*> clock{nullptr};
};

Maps& maps() {
    static Maps m;
    return m;
}

TimePoint now() {
    auto* clock = maps().clock.load();
    return clock ? clock->steady_now() : zun_common::clock::system_clock().steady_now();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::chrono::seconds kGrantLifetime{10};

}  // namespace

Uuid new_uuid_v4() {
    Uuid u{};
    randombytes_buf(u.data(), u.size());
    u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x40);
    u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
    return u;
}

std::string uuid_text(const Uuid& uuid) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kDigits[uuid[i] >> 4];
        out += kDigits[uuid[i] & 0xF];
    }
    return out;
}

std::optional<Uuid> parse_uuid(std::string_view text) {
    if (text.starts_with("urn:uuid:")) {
        text.remove_prefix(9);
    } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    const bool hyphenated = text.size() == 36;
    if (!hyphenated && text.size() != 32) {
        return std::nullopt;
    }
    Uuid u{};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int v = hex_value(text[i]);
        if (v < 0) return std::nullopt;
        u[digit / 2] = static_cast<std::uint8_t>(u[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
        ++digit;
    }
    return u;
}

void insert_switch_sides_request(std::string peer_id, const Uuid& uuid) {
    auto& m = maps();
    std::lock_guard guard(m.requests_lock);
    m.requests.insert_or_assign(std::move(peer_id), Request{now(), uuid});
}

bool match_switch_grant(const Uuid& uuid, ipc::SwitchSidesUuidMode mode, const std::string& peer_id) {
    auto& m = maps();
    std::lock_guard guard(m.grants_lock);
    const TimePoint at = now();
    std::erase_if(m.grants, [&](const auto& entry) {
        // A time ahead of now has no age and stays.
        return entry.second.when <= at && at - entry.second.when >= kGrantLifetime;
    });
    auto it = m.grants.find(peer_id);
    const bool matched = it != m.grants.end() && it->second.uuid == uuid && !it->second.consumed;
    if (matched && mode == ipc::SwitchSidesUuidMode::Consume) {
        it->second.consumed = true;
    }
    return matched;
}

namespace testing {
void set_clock(zun_common::clock::Clock* clock) { maps().clock = clock; }
void add_grant(std::string peer_id, const Uuid& uuid, TimePoint when) {
    auto& m = maps();
    std::lock_guard guard(m.grants_lock);
    m.grants.insert_or_assign(std::move(peer_id), Grant{when, uuid, false});
}
std::optional<Uuid> request_of(const std::string& peer_id) {
    auto& m = maps();
    std::lock_guard guard(m.requests_lock);
    auto it = m.requests.find(peer_id);
    return it == m.requests.end() ? std::nullopt : std::optional<Uuid>(it->second.uuid);
}
std::size_t request_count() {
    auto& m = maps();
    std::lock_guard guard(m.requests_lock);
    return m.requests.size();
}
void reset() {
    auto& m = maps();
    {
        std::lock_guard guard(m.requests_lock);
        m.requests.clear();
    }
    std::lock_guard guard(m.grants_lock);
    m.grants.clear();
}
}  // namespace testing

}  // namespace kestrova::connection

namespace kestrova::ipc {

Task<void> handle_switch_sides_request(Connection& connection, const data::SwitchSidesRequest& message) {
    const auto uuid = connection::new_uuid_v4();
    connection::insert_switch_sides_request(message.value, uuid);
    std::string text = connection::uuid_text(uuid);
    auto executor = co_await boost::asio::this_coro::executor;
    common::spawn_detached(executor, zuns_http::sync::register_switch_grant(text));
    const Data answer(data::SwitchSidesRequest{std::move(text)});
    co_await send_answer(connection, answer);
}

Task<void> handle_switch_sides_uuid(Connection& connection, const data::SwitchSidesUuid& message) {
    const auto& [text, peer_id, mode, outcome] = message.value;
    if (outcome) {
        co_return;
    }
    const auto uuid = connection::parse_uuid(text);
    const bool matched = uuid && connection::match_switch_grant(*uuid, mode, peer_id);
    const Data answer(data::SwitchSidesUuid{{text, peer_id, mode, matched}});
    co_await send_answer(connection, answer);
}

}  // namespace kestrova::ipc
