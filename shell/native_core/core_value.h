#pragma once

// Values the stand-in core answers with, and their message objects.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "generated_bridge/wire_abi.h"

namespace native_core {

struct CoreValue;

struct TypedBytes {  // copied typed data
    KwTypedDataKind type = KW_TYPED_UINT8;
    std::vector<uint8_t> bytes;  // raw element bytes
};

struct ExternalBytes {  // external typed data of bytes; released by App
    std::vector<uint8_t> bytes;
};

struct BadKind {  // a message of an unknown kind, for fault tests
    int32_t kind = 99;
};

struct CoreValue {
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<CoreValue>, TypedBytes, ExternalBytes, BadKind> v;

    CoreValue() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, CoreValue>)
    CoreValue(T&& value) : v(std::forward<T>(value)) {}  // NOLINT: implicit on purpose
    CoreValue(const char* text) : v(std::string(text)) {}

    static CoreValue list(std::vector<CoreValue> items) { return CoreValue{std::move(items)}; }
    static CoreValue int32_list(const std::vector<int32_t>& values);
};

// Builds the message tree; free_message releases it (external buffers excepted,
// which belong to App once accepted).
KwMessage* to_message(const CoreValue& value);
void free_message(KwMessage* message);
// Releases the external buffers of a tree that App did not accept.
void release_externals(KwMessage* message);

// The release callback of external data the core hands out.
void release_external(intptr_t length, void* peer);

}  // namespace native_core
