#include "ipc/config_access.h"

#include <algorithm>
#include <mutex>

#include "common/maker_domain.h"
#include "common/network_tests.h"
#include "config/app_paths.h"
#include "config/config2.h"
#include "config/local_config.h"
#include "config/main_config.h"
#include "config/options.h"
#include "config/permanent_password.h"
#include "config/server_settings.h"
#include "ipc/handler.h"
#include "ipc/listener.h"
#include "ipc/option_effects.h"
#include "log/log.h"
#include "password_security/password_security.h"
#include "privacy_mode/privacy_mode.h"
#include "trusted_devices/authority.h"
#include "trusted_devices/sync.h"

namespace kestrova::ipc {

namespace zc = zun_common::config;
namespace ps = zun_common::password_security;

namespace {

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ',';
        out += item;
    }
    return out;
}

void log_updated(std::string_view name) {
    ZLOG_INFO(kTarget, "{} updated", name);
}

Task<void> write_salt(Connection& connection, std::string& value) {
    const bool changed = value != zc::get_permanent_password_storage().second;
    auto work = [salt = std::move(value), changed]() mutable {
        return trusted_devices::policy::apply_salt(std::move(salt), changed);
    };
    auto result = co_await common::spawn_blocking(std::move(work));
    if (!result) {
        const Data answer = security_config_error(result.error().text());
        co_await send_answer(connection, answer);
        co_return;
    }
    if (!*result) {
        // Refused or not written: the old salt is in force, and silence
        // would read as done.
        const Data answer = security_config_error(std::string(trusted_devices::errors::kSaltNotStored));
        co_await send_answer(connection, answer);
        co_return;
    }
    log_updated("salt");
}

Task<void> write_permanent_password(Connection& connection, std::string& value) {
    auto answer_with = [](bool stored) {
        return Data(data::Config{{std::string("permanent-password"), std::string(stored ? "Y" : "N")}});
    };
    if (zc::is_change_permanent_password_disabled()) {
        ZLOG_WARN(kTarget, "Changing permanent password is disabled");
        const Data answer = answer_with(false);
        co_await send_answer(connection, answer);
        co_return;
    }
    const bool changed = permanent_password_changes(value);
    auto work = [password = std::move(value), changed]() mutable {
        return trusted_devices::policy::apply_permanent_password(std::move(password), changed);
    };
    auto result = co_await common::spawn_blocking(std::move(work));
    if (!result) {
        ZLOG_ERROR(kTarget, "Password change rejected: {}", result.error().text());
        const Data answer = answer_with(false);
        co_await send_answer(connection, answer);
        co_return;
    }
    const Data answer = answer_with(*result);
    co_await send_answer(connection, answer);
    if (*result) {
        log_updated("permanent-password");
    }
}

}  // namespace

std::optional<std::string> read_config_item(std::string_view name) {
    if (name == "id") return zc::get_id();
    if (name == "salt") return zc::get_salt();
    if (name == "hide_cm") {
        if (config::sync_managed() || common::uses_custom_name()) {
            return std::string(ps::hide_cm() ? "true" : "false");
        }
        return std::nullopt;
    }
    if (name == "unlock-pin") return zc::get_unlock_pin();
    if (name == "fingerprint") {
        if (!zc::get_key_confirmed()) return std::nullopt;
        return key_fingerprint(zc::get_key_pair().public_key);
    }
    if (name == "permanent-password-set") return std::string(zc::is_permanent_password_set() ? "Y" : "N");
    if (name == "permanent-password-is-preset") return std::string(zc::is_permanent_password_preset() ? "Y" : "N");
    if (name == "permanent-password-storage-and-salt") {
        auto [stored, salt] = zc::get_permanent_password_storage();
        return stored + "\n" + salt;
    }
    if (name == "voice-call-input") return audio_service::current_voice_input();
    if (name == "rendezvous_server") return zc::get_rendezvous_server() + "," + join(zc::get_rendezvous_servers());
    if (name == "rendezvous_servers") return join(zc::get_rendezvous_servers());
    if (name == "temporary-password") return ps::temporary_password();
    return std::nullopt;
}

Task<void> handle_config(Connection& connection, data::Config& message) {
    auto& [name, value] = message.value;
    if (!value) {
        const Data answer(data::Config{{name, read_config_item(name)}});
        co_await send_answer(connection, answer);
        co_return;
    }
    std::string& text = *value;
    if (name == "id") {
        if (text.empty()) {
            ZLOG_WARN(kTarget, "Ignoring empty id write over IPC");
            co_return;
        }
        zc::set_key_confirmed(false);
        // "updated" only for a value the file holds: a refused or failed
        // write leaves the old value in force, and the log must say so.
        if (zc::set_id(std::move(text))) {
            log_updated(name);
        }
    } else if (name == "salt") {
        co_await write_salt(connection, text);
    } else if (name == "unlock-pin") {
        if (zc::set_unlock_pin(text)) {
            log_updated(name);
        }
    } else if (name == "temporary-password") {
        ps::update_temporary_password();  // the value sent is never used
        log_updated(name);
    } else if (name == "permanent-password") {
        co_await write_permanent_password(connection, text);
    } else if (name == "voice-call-input") {
        audio_service::select_voice_input(std::move(text), true);
        log_updated(name);
    }
}

Task<void> handle_options(Connection& connection, data::Options& message) {
    if (!message.value) {
        const Data answer(data::Options{zc::get_options()});
        co_await send_answer(connection, answer);
        co_return;
    }
    auto options = std::move(*message.value);
    WatchedOptions before = snapshot_watched_options();
    const bool nat_before = nat_test_applicable();
    if (auto key = options.find("privacy-mode-impl-key"); key != options.end()) {
        privacy_mode::select_impl(key->second);
    }
    auto stored = co_await trusted_devices::config::set_options(std::move(options));
    const Data answer = stored ? Data(data::Options{}) : security_config_error(stored.error().text());
    co_await send_answer(connection, answer);
    common::test_nat_type(nat_before);
    apply_option_changes(std::move(before));
}

Task<void> handle_socks(Connection& connection, data::Socks& message) {
    if (!message.value) {
        const Data answer(data::Socks{zc::get_socks()});
        co_await send_answer(connection, answer);
        co_return;
    }
    const bool nat_before = nat_test_applicable();
    const bool stored =
        message.value->proxy.empty() ? zc::set_socks(std::nullopt) : zc::set_socks(std::move(message.value));
    rendezvous_mediator::request_restart();
    if (stored) {
        ZLOG_INFO(kTarget, "socks updated");
    }
    common::test_nat_type(nat_before);
}

Task<void> handle_socks_ws(Connection& connection, const data::SocksWs& message) {
    if (message.value) {
        co_return;
    }
    const Data answer(data::SocksWs{Box<data::SocksWsPair>(data::SocksWsPair{zc::get_socks(),
                                                                             zc::get_option("allow-websocket")})});
    co_await send_answer(connection, answer);
}

Task<void> handle_wayland_token(Connection& connection, const data::WaylandScreencastRestoreToken& message) {
    const auto& [key, value] = message.value;
    if (value == "clear") {
        zc::set_local_option(key, "");
        const Data answer(data::WaylandScreencastRestoreToken{{key, std::string()}});
        co_await send_answer(connection, answer);
    } else if (value == "get") {
        const Data answer(data::WaylandScreencastRestoreToken{{key, config::get_local_option_with_defaults(key)}});
        co_await send_answer(connection, answer);
    }
}

Task<void> handle_online_status(Connection& connection) {
    const Data answer(data::OnlineStatus{std::tuple{config::online_status_value(), zc::get_key_confirmed()}});
    co_await send_answer(connection, answer);
}

Task<void> handle_nat_type(Connection& connection) {
    const Data answer(data::NatType{zc::get_nat_type()});
    co_await send_answer(connection, answer);
}

Task<void> handle_confirmed_key(Connection& connection, const data::ConfirmedKey& message) {
    if (message.value) {
        co_return;
    }
    data::ConfirmedKey content;
    if (zc::get_key_confirmed()) {
        auto pair = zc::get_key_pair();
        content.value = std::tuple{pair.secret_key, pair.public_key};
    }
    const Data answer(std::move(content));
    co_await send_answer(connection, answer);
}

std::string key_fingerprint(std::span<const std::uint8_t> public_key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(public_key.size() * 2 + public_key.size() / 2);
    std::size_t digit = 0;
    for (std::uint8_t byte : public_key) {
        for (char c : {kDigits[byte >> 4], kDigits[byte & 0xF]}) {
            if (digit != 0 && digit % 4 == 0) {
                out += ' ';
            }
            out += c;
            ++digit;
        }
    }
    return out;
}

bool permanent_password_changes(std::string_view new_password) {
    return trusted_devices::authority::permanent_password_changes(new_password);
}

std::expected<zc::Config2, std::string> config2_with_disk_trust_fields() {
    return zc::with_config2_read([](const zc::Config2& held) -> std::expected<zc::Config2, std::string> {
        auto file = zc::load_config2_from(zc::config_file_path("2"));
        if (!file) {
            return std::unexpected(file.error());
        }
        zc::Config2 copy = held;
        copy.trusted_devices = std::move(file->trusted_devices);
        copy.trusted_devices_v2 = std::move(file->trusted_devices_v2);
        return copy;
    });
}

}  // namespace kestrova::ipc

namespace kestrova::config {

std::int64_t online_status_value() {
    // The largest measured latency, 0 before any measurement.
    const auto latencies = zun_common::config::server_latencies();
    if (latencies.empty()) return 0;
    std::int64_t largest = latencies.begin()->second;
    for (const auto& entry : latencies) largest = std::max(largest, entry.second);
    return largest;
}

std::string get_local_option_with_defaults(std::string_view key) {
    std::string value = zun_common::config::get_local_option(key);
    if (key == "lang" && (value == "pt" || value == "br")) {
        return "pt-br";
    }
    if ((key == "enable-webrtc" || key == "enable-udp-punch" || key == "enable-ipv6-punch") && value.empty()) {
        if (!common::on_maker_domain(zun_common::config::get_rendezvous_server())) {
            return "N";
        }
    }
    return value;
}

namespace {
struct SyncManaged {
    std::mutex lock;
    bool value = false;
};
SyncManaged& sync_managed_flag() {
    static SyncManaged flag;
    return flag;
}
}  // namespace

bool sync_managed() {
    auto& flag = sync_managed_flag();
    std::lock_guard guard(flag.lock);
    return flag.value;
}

}  // namespace kestrova::config

namespace kestrova::common {

bool uses_custom_name() {
    return zun_common::config::app_name() != "Kestrova";
}

}  // namespace kestrova::common
