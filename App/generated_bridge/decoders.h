#pragma once

// Result decoders, one per result type word. Each takes the value that
// followed action 0 (or the first item of a synchronous result) and fails
// with a sentence when the value has another shape. KestrovaImpl offers them
// under their wire names (_wire2api_String, ...).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "generated_bridge/bridge_types.h"
#include "generated_bridge/wire_value.h"

namespace app::bridge::decode {

template <class T>
using Decoded = std::expected<T, std::string>;

Decoded<void> unit(const WireValue& v);
Decoded<std::string> text(const WireValue& v);
Decoded<std::optional<std::string>> opt_text(const WireValue& v);
Decoded<bool> boolean(const WireValue& v);
Decoded<std::optional<bool>> opt_boolean(const WireValue& v);
Decoded<int32_t> i32(const WireValue& v);
Decoded<std::optional<int32_t>> opt_i32(const WireValue& v);
Decoded<int64_t> i64(const WireValue& v);
Decoded<uint64_t> usize(const WireValue& v);
Decoded<double> f64(const WireValue& v);
Decoded<std::vector<std::string>> text_list(const WireValue& v);
Decoded<std::optional<std::vector<int32_t>>> opt_i32_list(const WireValue& v);
Decoded<CursorShape> cursor_shape(const WireValue& v);
Decoded<std::optional<CursorShape>> opt_cursor_shape(const WireValue& v);
Decoded<EventToUI> event_to_ui(const WireValue& v);
Decoded<Bytes> bytes(const WireValue& v);

}  // namespace app::bridge::decode
