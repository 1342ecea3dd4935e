#include "config/server_settings.h"

#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "config/config2.h"
#include "config/options.h"
#include "config/store_or_keep.h"
#include "log/log.h"
#include "password_security/password_security.h"

namespace zun_common::config {
namespace {

constexpr const char* kTarget = "zun_common::config";

struct Latencies {
    std::mutex lock;
    std::map<std::string, std::int64_t, std::less<>> map;  // SERVER_LATENCIES
};

Latencies& latencies() {
    static Latencies l;
    return l;
}

std::string debug_map(const std::map<std::string, std::int64_t, std::less<>>& map) {
    std::string out = "{";
    for (const auto& [server, us] : map) {
        out += (out.size() > 1 ? ", \"" : "\"") + server + "\": " + std::to_string(us);
    }
    return out + "}";
}

struct RendezvousText {
    std::shared_mutex lock;
    std::string text;
};

RendezvousText& rendezvous_override() {
    static RendezvousText t;  // RENDEZVOUS_OVERRIDE
    return t;
}

RendezvousText& rendezvous_fallback() {
    static RendezvousText t;  // RENDEZVOUS_FALLBACK
    return t;
}

std::string read_text(RendezvousText& t) {
    std::shared_lock guard(t.lock);
    return t.text;
}

void write_text(RendezvousText& t, std::string text) {
    std::unique_lock guard(t.lock);
    t.text = std::move(text);
}

}  // namespace

std::string get_rendezvous_override() { return read_text(rendezvous_override()); }
void set_rendezvous_override(std::string server) { write_text(rendezvous_override(), std::move(server)); }
std::string get_rendezvous_fallback() { return read_text(rendezvous_fallback()); }
void set_rendezvous_fallback(std::string server) { write_text(rendezvous_fallback(), std::move(server)); }

std::string get_rendezvous_server() {
    auto server = get_rendezvous_override();
    if (server.empty()) {
        server = get_option("custom-rendezvous-server");
    }
    if (server.empty()) {
        server = get_rendezvous_fallback();
    }
    if (server.empty()) {
        server = with_config2_read([](const Config2& r) { return r.rendezvous_server; });
    }
    if (server.empty()) {
        server = get_rendezvous_servers().front();
    }
    if (server.find(':') == std::string::npos) {
        server.append(":").append(std::to_string(kRendezvousPort));
    }
    return server;
}

std::vector<std::string> get_rendezvous_servers() {
    if (auto fixed = get_rendezvous_override(); !fixed.empty()) {
        return {fixed};
    }
    auto custom = get_option("custom-rendezvous-server");
    if (!custom.empty()) {
        return {custom};
    }
    if (with_config2_read([](const Config2& r) { return r.serial; }) > 3) {
        std::vector<std::string> out;
        std::string_view list_text;
        auto list = get_option("rendezvous-servers");
        list_text = list;
        while (true) {
            auto comma = list_text.find(',');
            auto piece = list_text.substr(0, comma);
            if (piece.find('.') != std::string_view::npos) {
                out.emplace_back(piece);
            }
            if (comma == std::string_view::npos) break;
            list_text.remove_prefix(comma + 1);
        }
        if (!out.empty()) {
            return out;
        }
    }
    return {std::string(kDefaultRendezvousServer)};
}

void clear_server_latencies() {
    auto& l = latencies();
    std::lock_guard guard(l.lock);
    l.map.clear();
}

std::map<std::string, std::int64_t, std::less<>> server_latencies() {
    auto& l = latencies();
    std::lock_guard guard(l.lock);
    return l.map;
}

void update_server_latency(std::string_view server, std::int64_t latency) {
    auto& l = latencies();
    {
        std::lock_guard guard(l.lock);
        l.map.insert_or_assign(std::string(server), latency);
    }
    std::optional<std::string> fastest;
    {
        std::lock_guard guard(l.lock);
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (const auto& [name, ms] : l.map) {
            if (ms > 0 && ms < best) {
                best = ms;
                fastest = name;
            }
        }
    }
    if (!fastest) {
        return;
    }
    with_config2_write([&](Config2& held) {
        if (held.rendezvous_server == *fastest) {
            return;
        }
        ZLOG_DEBUG(kTarget, "Update rendezvous_server in config to {}", *fastest);
        {
            std::lock_guard guard(l.lock);
            ZLOG_DEBUG(kTarget, "{}", debug_map(l.map));
        }
        store_or_keep(held, held.rendezvous_server, std::move(*fastest));
    });
}

bool set_nat_type(std::int32_t code) {
    return with_config2_write(
        [&](Config2& held) { return held.nat_type == code || store_or_keep(held, held.nat_type, code); });
}

std::int32_t get_nat_type() {
    return with_config2_read([](const Config2& r) { return r.nat_type; });
}

std::int32_t get_serial() {
    auto serial = with_config2_read([](const Config2& r) { return r.serial; });
    return serial > 3 ? serial : 3;
}

std::optional<Socks5Server> socks_from_settings(const SettingsMap& table) {
    auto url = table.find("proxy-url");
    if (url == table.end()) {
        return std::nullopt;
    }
    auto value = [&](std::string_view key) {
        auto it = table.find(key);
        return it != table.end() ? it->second : std::string();
    };
    return Socks5Server{url->second, value("proxy-username"), value("proxy-password")};
}

std::optional<Socks5Server> get_socks() {
    if (auto fixed = socks_from_settings(copy_settings(SettingsTable::override_settings))) {
        return fixed;
    }
    if (auto stored = with_config2_read([](const Config2& r) { return r.socks; })) {
        return stored;
    }
    return socks_from_settings(copy_settings(SettingsTable::default_settings));
}

bool is_default_value(std::string_view key, std::string_view value) {
    auto fallback = get_setting(SettingsTable::default_settings, key);
    return fallback && *fallback == value;
}

bool set_socks(std::optional<Socks5Server> socks) {
    if (has_setting(SettingsTable::override_settings, "proxy-url")) {
        return false;
    }
    if (socks && password_security::char_count(socks->password) > password_security::kMaxSealedChars) {
        ZLOG_ERROR(kTarget, "The proxy password is longer than {} characters and cannot be stored; the proxy setting is left unchanged",
                   password_security::kMaxSealedChars);
        return false;
    }
    bool defaults_match = socks && has_setting(SettingsTable::default_settings, "proxy-url") &&
                          is_default_value("proxy-url", socks->proxy) &&
                          is_default_value("proxy-username", socks->username) &&
                          is_default_value("proxy-password", socks->password);
    return with_config2_write([&](Config2& held) {
        if (held.socks == socks) {
            return true;
        }
        if (!held.socks && defaults_match) {
            return true;  // the defaults already give these values
        }
        return store_or_keep(held, held.socks, std::move(socks));
    });
}

}  // namespace zun_common::config
