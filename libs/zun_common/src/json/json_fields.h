#pragma once

// Reading one record whose fields have names: as an object with its keys in
// any order (unknown keys skipped with their values, any key given twice an
// error, required fields that never came an error), or where the record
// allows it as an array of its field values in declaration order (missing
// trailing optional fields keep their defaults, extra elements fail).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"

namespace kestrova::json {

struct Field {
    std::string_view name;
    bool required;
};

// Fails as invalid_type unless the next value is of `kind`; `what` names what was expected.
inline void expect_kind(Reader& r, Kind kind, std::string_view what) {
    if (r.peek() != kind) {
        r.fail(ErrorKind::invalid_type,
               "invalid type: " + std::string(kind_name(r.peek())) + ", expected " + std::string(what));
    }
}

// Walks one record and calls `read_field(index)` with the reader at each
// field's value. `what` names the record in errors ("struct CodecInfo").
template <std::size_t N, typename F>
void read_fields(Reader& r, const std::array<Field, N>& fields, bool allow_array, std::string_view what,
                 F&& read_field) {
    std::array<bool, N> seen{};
    const Kind kind = r.peek();
    if (kind == Kind::array && allow_array) {
        r.begin_array();
        for (std::size_t i = 0; i < N; ++i) {
            if (!r.next_element()) {
                for (std::size_t j = i; j < N; ++j) {
                    if (fields[j].required) {
                        r.fail(ErrorKind::invalid_length, "invalid length " + std::to_string(i) + ", expected " +
                                                              std::string(what) + " with " + std::to_string(N) +
                                                              " elements");
                    }
                }
                return;
            }
            read_field(i);
        }
        if (r.next_element()) {
            r.fail(ErrorKind::invalid_length, "trailing elements, expected " + std::string(what) + " with " +
                                                  std::to_string(N) + " elements");
        }
        return;
    }
    if (kind != Kind::object) {
        r.fail(ErrorKind::invalid_type,
               "invalid type: " + std::string(kind_name(kind)) + ", expected " + std::string(what));
    }
    r.begin_object();
    std::vector<std::string> keys;
    std::string_view key;
    while (r.next_key(key)) {
        for (const auto& k : keys) {
            if (k == key) {
                r.fail(ErrorKind::duplicate_field, "duplicate field `" + k + "`");
            }
        }
        keys.emplace_back(key);
        std::size_t index = N;
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].name == keys.back()) index = i;
        }
        if (index == N) {
            r.skip_value();
            continue;
        }
        seen[index] = true;
        read_field(index);
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].required && !seen[i]) {
            r.fail(ErrorKind::missing_field, "missing field `" + std::string(fields[i].name) + "`");
        }
    }
}

}  // namespace kestrova::json
