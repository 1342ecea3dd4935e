#pragma once

// Argument encoders: each allocates a wire list through the core's allocator
// and fills it. A list handed to a call belongs to the core from then on.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QUuid>

#include "generated_bridge/kestrova_wire.h"
#include "generated_bridge/wire_abi.h"

namespace app::bridge {

class KestrovaPlatform {
public:
    explicit KestrovaPlatform(KestrovaWire& wire) : wire_(wire) {}

    template <class T>
    using Encoded = std::expected<T*, std::string>;

    Encoded<wire_uint_8_list> api2wire_String(std::string_view text);
    Encoded<wire_uint_8_list> api2wire_opt_String(std::optional<std::string_view> text);  // absent: null pointer
    Encoded<wire_uint_8_list> api2wire_Uuid(const QUuid& id);                              // the 16 bytes, RFC 4122 order
    Encoded<wire_uint_8_list> api2wire_uint_8_list(std::span<const uint8_t> bytes);
    Encoded<wire_int_32_list> api2wire_int_32_list(std::span<const int32_t> values);
    Encoded<wire_StringList> api2wire_StringList(std::span<const std::string> texts);

    KestrovaWire& wire() { return wire_; }

private:
    KestrovaWire& wire_;
};

}  // namespace app::bridge
