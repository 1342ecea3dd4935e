#pragma once

// App's own copy of a message object of the core (wire_abi.h). The post
// function builds it on the core's thread, so nothing of the core's tree is
// read after the post returns; external typed data is kept in place and
// released when the last copy referring to it goes.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "generated_bridge/wire_abi.h"

namespace app::bridge {

// A read-only byte buffer: either owned by App or the core's external data.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::vector<uint8_t> owned);
    // Takes over an external buffer: `release(length, peer)` runs once when
    // the last Bytes sharing it is dropped.
    static Bytes external(const uint8_t* data, size_t size, intptr_t length, void* peer, KwReleaseFn release);

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const uint8_t> span() const { return {data_, size_}; }
    std::vector<uint8_t> to_vector() const { return {data_, data_ + size_}; }
    bool is_external() const { return external_; }
    friend bool operator==(const Bytes& a, const Bytes& b);

private:
    std::shared_ptr<const void> keep_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool external_ = false;
};

struct WireValue;

struct TypedData {
    KwTypedDataKind type = KW_TYPED_UINT8;
    size_t length = 0;  // elements
    Bytes bytes;        // length * element size bytes
};

using WireArray = std::vector<WireValue>;

struct WireValue {
    // Alternatives follow KwMessageKind: null, bool, int32, int64, double, text, array, typed data.
    // External typed data becomes TypedData whose bytes are external.
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, WireArray, TypedData> v;

    WireValue() = default;
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, WireValue>)
    WireValue(T&& value) : v(std::forward<T>(value)) {}  // NOLINT: implicit on purpose

    bool is_null() const { return std::holds_alternative<std::monostate>(v); }
    const WireArray* array() const { return std::get_if<WireArray>(&v); }
    const std::string* text() const { return std::get_if<std::string>(&v); }
    // An integer of either width.
    std::optional<int64_t> integer() const;
};

size_t typed_element_size(int32_t type);  // 0 for an unknown type

// Limits on what the core may post; past them the message is refused, not copied.
inline constexpr int kMaxMessageDepth = 64;
inline constexpr int64_t kMaxMessageItems = 1 << 24;

// Copies a message object of the core. Fails with a sentence on a malformed
// message (null pointers, unknown kinds, invalid UTF-8, too deep or too big);
// external buffers met before the fault are still released exactly once.
std::expected<WireValue, std::string> copy_message(const KwMessage* message);

// The message as text: null, true, 5, 1.5, text as is, [a, b], typed data as [1, 2].
std::string describe(const WireValue& value);

// Short name of the value's kind for error texts ("text", "int32", "array", ...).
std::string_view kind_name(const WireValue& value);

// A double as its shortest exact text, always with a fraction or exponent ("5.0").
std::string number_text(double value);

}  // namespace app::bridge
