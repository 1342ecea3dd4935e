#pragma once

// The few things the transport needs to know about messages, in one place:
// reading and writing a frame's text, a message's kind, and the questions and
// answers that the channel itself sends (liveness probe, main-channel queries).

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/records.h"
#include "ipc/data.h"

namespace kestrova::ipc {

// Reads one message from a frame's text; nothing when it is not one.
std::optional<Data> read_message(std::string_view text);
// The compact JSON text of a message.
std::string write_message(const Data& message);

// Position of the message's variant in the declaration order (SyncConfig is 18).
std::size_t message_kind(const Data& message);
// "Discriminant(7)".
std::string kind_text(const Data& message);
bool is_sync_config(const Data& message);

// The configuration question (SyncConfig without content).
Data sync_config_query();
// A live "_service" server answers the question with SyncConfig carrying
// content, or with SecurityConfigError.
bool answers_liveness_probe(const Data& message);
Data security_config_error(std::string text);

// SocksWs without content, and the pair a SocksWs answer carries.
Data socks_ws_query();
std::optional<std::pair<std::optional<zun_common::config::Socks5Server>, std::string>> socks_ws_answer(
    const Data& message);
// Options without content, and the map an Options answer carries.
Data options_query();
std::optional<std::map<std::string, std::string>> options_answer(const Data& message);

}  // namespace kestrova::ipc
