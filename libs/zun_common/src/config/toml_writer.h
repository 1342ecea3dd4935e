#pragma once

// Our TOML writer: the byte-exact layout of the record files. Keys come in the
// order they are added; arrays are spread one element per line (four blanks
// per level, a comma after every element); strings are literal wherever their
// text allows.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"

namespace zun_common::config {

class TomlWriter {
public:
    void string(std::string_view key, std::string_view value);
    void integer(std::string_view key, std::int64_t value);
    void boolean(std::string_view key, bool value);
    void bytes(std::string_view key, const Bytes& value);
    void bytes_pair(std::string_view key, const Bytes& first, const Bytes& second);
    void strings(std::string_view key, const std::vector<std::string>& value);
    void integers(std::string_view key, const std::vector<std::int64_t>& value);
    void value(std::string_view key, const TomlValue& value);

    // Starts a sub-table; every later key belongs to it. Plain keys must all
    // come before the first table.
    void table(std::string_view name);

    // Room for a text of about `size` bytes, so that a long one is not grown step by step.
    void reserve(std::size_t size) { out_.reserve(size); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void key(std::string_view name);
    std::string out_;
};

// Pieces of the layout, shared with tests.
std::string toml_key(std::string_view key);
std::string toml_string(std::string_view value);

}  // namespace zun_common::config
