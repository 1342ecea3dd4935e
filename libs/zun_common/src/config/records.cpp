#include "config/records.h"

#include <sodium.h>

#include <toml++/toml.h>

#include <sstream>

namespace zun_common::config {

KeyPair::~KeyPair() {
    if (!secret_key.empty()) {
        sodium_memzero(secret_key.data(), secret_key.size());
    }
}

bool operator==(const TomlValue& a, const TomlValue& b) { return a.value == b.value; }

std::optional<TomlDatetime> parse_toml_datetime(std::string_view text) {
    // Parsed as the value of a one-key document so the TOML library decides the syntax.
    std::string document = "v = ";
    document += text;
    toml::table table;
    try {
        table = toml::parse(document);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
    if (table.size() != 1) {
        return std::nullopt;
    }
    const toml::node* node = table.get("v");
    if (node == nullptr) {
        return std::nullopt;
    }
    std::ostringstream out;
    if (auto* dt = node->as_date_time()) {
        out << *dt;
    } else if (auto* d = node->as_date()) {
        out << *d;
    } else if (auto* t = node->as_time()) {
        out << *t;
    } else {
        return std::nullopt;
    }
    return TomlDatetime{out.str()};
}

}  // namespace zun_common::config
