#include "ipc/message.h"

namespace kestrova::ipc {

std::optional<Data> read_message(std::string_view text) {
    auto message = Data::deserialize(text);
    if (!message) {
        return std::nullopt;
    }
    return std::move(*message);
}

std::string write_message(const Data& message) {
    return message.serialize();
}

std::size_t message_kind(const Data& message) {
    return message.index();
}

std::string kind_text(const Data& message) {
    return "Discriminant(" + std::to_string(message_kind(message)) + ")";
}

bool is_sync_config(const Data& message) {
    return message.get_if<data::SyncConfig>() != nullptr;
}

Data sync_config_query() {
    return Data(data::SyncConfig{});
}

bool answers_liveness_probe(const Data& message) {
    if (const auto* sync = message.get_if<data::SyncConfig>()) {
        return sync->value.has_value();
    }
    return message.get_if<data::SecurityConfigError>() != nullptr;
}

Data security_config_error(std::string text) {
    return Data(data::SecurityConfigError{std::move(text)});
}

Data socks_ws_query() {
    return Data(data::SocksWs{});
}

std::optional<std::pair<std::optional<zun_common::config::Socks5Server>, std::string>> socks_ws_answer(
    const Data& message) {
    const auto* answer = message.get_if<data::SocksWs>();
    if (answer == nullptr || !answer->value) {
        return std::nullopt;
    }
    const data::SocksWsPair& pair = **answer->value;
    return std::pair(std::get<0>(pair), std::get<1>(pair));
}

Data options_query() {
    return Data(data::Options{});
}

std::optional<std::map<std::string, std::string>> options_answer(const Data& message) {
    const auto* answer = message.get_if<data::Options>();
    if (answer == nullptr || !answer->value) {
        return std::nullopt;
    }
    return *answer->value;
}

}  // namespace kestrova::ipc
