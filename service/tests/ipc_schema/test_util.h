#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ipc/data.h"

namespace kestrova::ipc::testing {

// A whole message and how it must read: `error` empty means it must read.
struct Case {
    std::string text;
    std::optional<json::ErrorKind> error = std::nullopt;
};

inline constexpr std::optional<json::ErrorKind> reads = std::nullopt;

inline void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto d = Data::deserialize(c.text);
        if (!c.error) {
            EXPECT_TRUE(d) << c.text << ": " << d.error().to_string();
        } else if (d) {
            ADD_FAILURE() << c.text << " read as " << d->serialize();
        } else {
            EXPECT_EQ(d.error().kind, *c.error)
                << c.text << ": " << json::error_kind_name(d.error().kind) << ": " << d.error().to_string();
        }
    }
}

// Reads a message that must read.
inline Data must_read(const std::string& text) {
    auto d = Data::deserialize(text);
    EXPECT_TRUE(d) << text << ": " << (d ? "" : d.error().to_string());
    return d ? *d : Data{};
}

}  // namespace kestrova::ipc::testing
