#pragma once

// The exchange both transport programs secure their stream with, in a small
// 0600 file the test writes: five lines of secret, client key and server key
// in hexadecimal, then the offered and the used version.

#include <fstream>
#include <span>
#include <optional>
#include <string>

#include "framed_server/framed_server.h"

namespace transport_e2e {

inline bool from_hex(const std::string& hex, std::span<std::uint8_t> out) {
    if (hex.size() != out.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return true;
}

inline std::optional<fixture::ExchangeSecret> read_exchange(const std::string& path) {
    std::ifstream in(path);
    std::string secret, client, server;
    fixture::ExchangeSecret out;
    if (!(in >> secret >> client >> server >> out.offered_version >> out.used_version)) {
        return std::nullopt;
    }
    if (!from_hex(secret, out.secret) || !from_hex(client, out.client_key) || !from_hex(server, out.server_key)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace transport_e2e
